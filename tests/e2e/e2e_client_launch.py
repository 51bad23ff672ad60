"""Signed launches through the real client (see e2e_client.py for the installation): the program
the session starts is the program the client verified, whatever becomes of the file the user
named, and whichever reader reads it.

  replaced-after-check  "vekclient.exe app.rdp" with a validly signed file. The server is held back
                        (connections that send nothing stand in the queue before the client's) until
                        the client has checked the signature and asked the control to connect; then
                        the file is replaced by one that names another program, and the server is let
                        go. The signed program starts; the other one never does.
  big-endian-handover   a second "vekclient.exe other.rdp" for the same server with a validly signed
                        file re-encoded as UTF-16 big-endian, followed by bytes that read,
                        little-endian, as one more line "remoteapplicationprogram:s:C:\\evil.exe"
                        (a C:\\evil.exe exists in the session, so a start would be seen): the
                        second client hands its launch over and exits 0, the signed program starts
                        in the running session and C:\\evil.exe never does
  handover-copy-gone    the copy the second client handed over is gone once the serving client's
                        plug-in has read it
  copies-left           after the session, no copy of a connection file is left in the client's
                        temporary folder

usage: e2e_client_launch.py --bin DIR --driver DIR --artifacts DIR [--screenshots DIR]
"""

import glob
import os
import re
import shutil
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_client  # noqa: E402
import e2e_session as base  # noqa: E402
import rdp_signing  # noqa: E402

# Connections held at the server ahead of the client's (one being waited for, the rest queued).
HELD_AHEAD = 4
START_S = 120
EVIL_LINE = "\nremoteapplicationprogram:s:C:\\evil.exe\r\n"
COPY_NAME = re.compile(r"^[0-9a-f]{32}\.rdp$")


class LaunchScenario(e2e_client.ClientScenario):
    def start(self):
        bed = self.bed
        self.prepare_machines()
        # The program the appended line names exists in the session: started, it would show.
        shutil.copy2(os.path.join(bed.bin_dir, "VekSessionApp.exe"), os.path.join(bed.session.prefix, "drive_c", "evil.exe"))
        with open(self.events_script, "w") as f:
            f.write("connect Connecting\nconnect Connected\nconnect LoginComplete\n")
        bed.start_server("--frame-ms", "0")
        bed.start_shell_hook_relay()

    def temp_copies(self):
        folders = glob.glob(os.path.join(self.bed.client.prefix, "drive_c", "users", "*", "Temp")) + \
            glob.glob(os.path.join(self.bed.client.prefix, "drive_c", "users", "*", "AppData", "Local", "Temp"))
        return sorted(p for folder in folders for p in glob.glob(os.path.join(folder, "*.rdp"))
                      if COPY_NAME.match(os.path.basename(p)))

    def evil_started(self):
        return [cmdline for _, cmdline in self.bed.prefix_processes() if "evil.exe" in cmdline.lower()]

    def control_connects(self):
        return [l for l in self.tb.read_text(self.control_log).splitlines()
                if l.startswith("call ") and l.endswith(" Connect")]

    def replaced_after_check(self):
        bed, tb = self.bed, self.tb
        a = base.App(bed, tb, "AppA", 1, [(120, 140, 420, 300)], tray=False)
        other = base.App(bed, tb, "Other", 1, [(560, 140, 300, 200)], tray=False)
        self.apps += [a, other]
        self.sign(a)
        # Connections that send nothing, queued at the server ahead of the client's: the server
        # waits for each one's first message (10 s) before it takes the next, so the client is
        # served only once they have gone. Kept topped up (the listen queue is short) until the
        # client has asked its control to connect.
        held = []

        def dropped():
            return sum(1 for l in bed.server_events() if "connection without a session request" in l)

        def hold():
            while len(held) - dropped() < HELD_AHEAD:
                held.append(socket.create_connection(("127.0.0.1", bed.port), timeout=30))
        try:
            hold()
            bed.host = self.start_client(a.rdp, "client.out")
            deadline = time.monotonic() + START_S
            while time.monotonic() < deadline and not self.control_connects() and bed.host.poll() is None:
                hold()
                time.sleep(0.2)
            asked = bool(self.control_connects())
            self.results.append(("connect-asked", asked, "the control was asked to connect" if asked
                                 else "no Connect in the control's log (client exit %s)" % bed.host.poll()))
            # The check is over and the launch request is in the ring: the user's file changes.
            with open(a.rdp, "w", newline="") as f:
                f.write("".join(line + "\r\n" for line in other.lines + ["remoteapplicationmode:i:1"]))
            attached = any("link: client attached" in l for l in bed.server_events())
            self.results.append(("server-held", asked and not attached,
                                 "the server served the client before the file changed" if attached
                                 else "the file changed before the server served the client"))
        finally:
            for s in held:
                s.close()

        def started():
            done = a.has("ready ") or other.has("ready ")
            return (done and a.has("ready ") and not other.has("ready "),
                    "signed program ready: %s; the replacing program ready: %s"
                    % (a.has("ready "), other.has("ready ")))
        self.check("replaced-after-check", started, START_S)
        return a

    def big_endian_handover(self):
        bed, tb = self.bed, self.tb
        b = base.App(bed, tb, "AppB", 1, [(380, 80, 380, 260)], tray=False)
        self.apps.append(b)
        self.sign(b)
        with open(b.rdp, "rb") as f:
            text = f.read().decode("utf-16")
        with open(b.rdp, "wb") as f:
            f.write(b"\xfe\xff" + text.encode("utf-16-be") + EVIL_LINE.encode("utf-16-le"))
        before = self.temp_copies()
        second = self.start_client(b.rdp, "client-second.out")

        def exited():
            code = second.poll()
            return code == 0, "second client exit code %s" % code
        self.check("handover", exited, e2e_client.HANDOVER_EXIT_S)

        def started():
            evil = self.evil_started()
            return (b.has("ready ") and not evil,
                    "signed program ready: %s; C:\\evil.exe running: %s" % (b.has("ready "), evil or "no"))
        self.check("big-endian-handover", started, START_S)
        self.check("handover-copy-gone", lambda: (self.temp_copies() == before,
                                                  "copies %s (before the hand-over: %s)" % (self.temp_copies(), before)),
                   30)
        return b

    def run(self):
        a = self.replaced_after_check()
        b = self.big_endian_handover()
        if self.evil_started() or any(app.tag == "Other" and app.has("ready ") for app in self.apps):
            self.results.append(("session-end", False, "a program that was never verified runs"))
            return
        b.send("close 0")
        self.check("close-program", lambda: (b.has("exit code=0"), "second program exited: %s" % b.has("exit code=0")),
                   30)
        a.send("close 0")
        self.session_end(a)
        self.results.append(("copies-left", not self.temp_copies(), "%s" % (self.temp_copies() or "none")))


if __name__ == "__main__":
    sys.exit(base.main(LaunchScenario, "e2e-client-launch"))
