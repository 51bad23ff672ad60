#pragma once
// Golden byte fixtures of the channel protocol, shared by the session shell's tests and the
// plug-in's tests (link vek_protocol_fixtures). Each fixture is a text file in fixtures/, built
// into the library at configure time:
//   s2c_<CODE>[.variant]    a whole packet from the session to the client (header and payload)
//   c2s_<CODE>[.variant]    a whole packet from the client to the session
//   record_<Type>.variant   a payload record without a header (NotifyIconImage)
// Text format: hexadecimal bytes in wire order, in groups separated by blanks; "hex*n" repeats
// the group n times; "#" starts a comment that runs to the end of the line.

#include <cstdint>
#include <string>
#include <vector>

// Every fixture name, sorted.
std::vector<std::string> ProtocolFixtureNames();
// The fixture's bytes; false when there is no fixture of that name or its text is malformed.
bool LoadProtocolFixture(const std::string& name, std::vector<uint8_t>* bytes);
// The text parser (exposed for its own test): false on a malformed group.
bool ParseFixtureText(const std::string& text, std::vector<uint8_t>* bytes);
