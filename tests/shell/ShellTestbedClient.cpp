// The scripted client of the end-to-end session test (runs in the client machine's prefix): plays
// the client's side of the testbed link against VekTestServer, which starts the real VekShell as
// the session's alternate shell in the session machine's prefix.
//
//   shell_testbed_client.exe --port N --cwd-file PATH [--grace MS]
//
// Steps, each printed as "ok <step>" or "error <step>: <detail>": the channel connects; the shell
// sends PKT_NULL and then PKT_HELLO; the client's hello reply brings PKT_GETWORKAREA; the client
// sends its work area and background colour, then PKT_EXECUTE (an app struct made by FillAppStruct)
// for shell_test_helper.exe, which writes its working folder to the cwd file (it must be the
// helper's folder); PKT_DISCONNECT with a grace time is answered and the session ends (log-off).
// Exit code 0 when every step passed.
#include "ServerHarness.h"

#include <libcommon/HelloPackets.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/PayloadCodec.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/WorkAreaPackets.h>

#include <verify/VekVerify.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int g_failures = 0;

bool Step(bool ok, const char* step, const std::string& detail = std::string())
{
    if (ok) {
        printf("ok %s\n", step);
    } else {
        printf("error %s: %s\n", step, detail.c_str());
        ++g_failures;
    }
    fflush(stdout);
    return ok;
}

template <class T>
Bytes PacketOf(uint32_t code, const T& value)
{
    Bytes payload;
    EncodePayload(value, &payload);
    return EncodePacketBytes(code, payload);
}

template <class T>
bool PayloadOf(const Bytes& packet, T* value)
{
    return packet.size() >= kPacketHeaderBytes &&
           DecodePayload(packet.data() + kPacketHeaderBytes, packet.size() - kPacketHeaderBytes, value);
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring ReadWideFile(const std::wstring& path)
{
    const std::string bytes = harness::ReadText(path);
    std::wstring text(bytes.size() / 2, L'\0');
    memcpy(&text[0], bytes.data(), text.size() * 2);
    return text;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = towlower(c);
    return text;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    uint16_t port = 0;
    std::wstring cwdFile;
    uint32_t grace = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--port")
            port = static_cast<uint16_t>(wcstoul(argv[i + 1], nullptr, 10));
        else if (option == L"--cwd-file")
            cwdFile = argv[i + 1];
        else if (option == L"--grace")
            grace = static_cast<uint32_t>(wcstoul(argv[i + 1], nullptr, 10));
    }
    if (!port || cwdFile.empty()) {
        printf("usage: shell_testbed_client --port N --cwd-file PATH [--grace MS]\n");
        return 2;
    }
    testbed::StartWinsock();
    harness::TestClient client;
    if (!Step(client.Connect(port), "link") || !Step(client.RequestSession(L"VekShell.exe"), "session request"))
        return 1;
    if (!Step(client.WaitEvents(1, 30000) && client.Events()[0] == 1, "channel connected"))
        return 1;

    Bytes packet;
    if (!Step(client.NextPacket(&packet, 30000) && packet == EncodePacketBytes(PKT_NULL, {}), "PKT_NULL first",
              "type " + std::to_string(harness::TypeOf(packet))))
        return 1;
    ShellHello hello;
    if (!Step(client.NextPacket(&packet, 30000) && harness::TypeOf(packet) == PKT_HELLO && PayloadOf(packet, &hello),
              "PKT_HELLO next", "type " + std::to_string(harness::TypeOf(packet))))
        return 1;
    Step(hello.graceTime == 20 && hello.startOptions == 0, "hello values",
         std::to_string(hello.graceTime) + "/" + std::to_string(hello.startOptions));

    ClientHello reply;
    reply.echo = HelloEcho(hello);
    reply.notifyIconVersion = 4;
    reply.windows7 = 1;
    client.SendPacket(PacketOf(PKT_HELLO, reply));
    WorkAreaRequest request;
    if (!Step(client.WaitPacket(PKT_GETWORKAREA, &packet, 30000) && PayloadOf(packet, &request), "PKT_GETWORKAREA"))
        return 1;
    Step(request.backgroundColor == 0xff00ff, "background colour of the request", std::to_string(request.backgroundColor));
    client.SendPacket(PacketOf(PKT_WORKAREA, WorkArea{0, 0, 1024, 700}));
    client.SendPacket(PacketOf(PKT_BACKGROUND_COLOR, BackgroundColor{0x336699}));

    // The helper beside this program: both machines see the build folder under the same name.
    const std::wstring helperFolder = harness::BinFolder();
    const std::wstring helper = helperFolder + L"shell_test_helper.exe";
    DeleteFileW(cwdFile.c_str());
    const std::string rdp = "remoteapplicationprogram:s:" + Narrow(helper) + "\r\nremoteapplicationcmdline:s:cwd " +
                            Narrow(cwdFile) + "\r\n";
    AppStruct* appStruct = FillAppStruct(rdp.data(), static_cast<uint32_t>(rdp.size()));
    if (!Step(appStruct != nullptr, "FillAppStruct"))
        return 1;
    ExecuteRequest execute;
    execute.appStruct.assign(reinterpret_cast<const uint8_t*>(appStruct),
                             reinterpret_cast<const uint8_t*>(appStruct) + appStruct->size);
    FreeAppstruct(appStruct);
    client.SendPacket(PacketOf(PKT_EXECUTE, execute));
    std::wstring cwd;
    for (int i = 0; i < 600 && cwd.empty(); ++i) {
        cwd = ReadWideFile(cwdFile);
        if (cwd.empty())
            Sleep(50);
    }
    std::wstring expected = helperFolder;
    if (expected.size() > 3 && expected.back() == L'\\')
        expected.pop_back();
    Step(!cwd.empty() && Lower(cwd) == Lower(expected), "the launched program's working folder",
         "\"" + Narrow(cwd) + "\" instead of \"" + Narrow(expected) + "\"");

    client.SendPacket(PacketOf(PKT_DISCONNECT, DisconnectRequest{grace}));
    Step(client.WaitPacket(PKT_DISCONNECT, &packet, 30000) && packet == EncodePacketBytes(PKT_DISCONNECT, {}),
         "PKT_DISCONNECT answered");
    uint32_t flags = 0xFFFFFFFF;
    Step(client.WaitSessionEnd(&flags, 60000) && flags == 0, "session ended", std::to_string(flags));
    const std::vector<uint32_t> events = client.Events();
    Step(events.size() >= 3 && events[events.size() - 2] == 3 && events.back() == 4, "DISCONNECTED, TERMINATED");
    Step(client.ChunkFaults().empty(), "chunks", client.ChunkFaults());
    client.Close();
    printf("%s\n", g_failures ? "FAILED" : "passed");
    return g_failures ? 1 : 0;
}
