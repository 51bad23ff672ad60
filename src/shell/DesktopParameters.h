#pragma once
// Desktop settings a seamless session needs: full-window drag (the client follows moves as they
// happen), no screen saver, no foreground lock time-out (activation requests from the client must
// succeed) and minimized windows hidden instead of arranged on the session's desktop. Nothing is
// written to the user profile. Runs at start-up and on every client hello reply.
void SetDesktopParameters();
