/*
 * Turns the event-script file into dispatch calls. ReadScript decodes the file as UTF-8 and splits
 * each useful line into trigger, event name and raw argument text. BuildEvent then looks the event
 * up in kEvents and converts the arguments, one kind letter at a time, into VARIANTs. By-reference
 * VARIANTs point into the EventCall's own vectors, so an EventCall must stay in place while its
 * arguments are in use, which is why it cannot be copied.
 */
#include "EventScript.h"

#include "StandInLog.h"

#include "app/control/RdpControlInterfaces.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace standin {
namespace {

struct EventSpec {
    const wchar_t* name;
    DISPID id;
    // Each letter is one argument in declaration order, so the letter count is the number of
    // VARIANTs built; for example "llL" gives three.
    const char* kinds; // l LONG, u ULONG, s BSTR, b VARIANT_BOOL, B VARIANT_BOOL*, L LONG*
};

// The lookup matches names exactly and case-sensitively; an unknown name makes BuildEvent return
// false.
const EventSpec kEvents[] = {
    {L"Connecting", rdpevents::kConnecting, ""},
    {L"Connected", rdpevents::kConnected, ""},
    {L"LoginComplete", rdpevents::kLoginComplete, ""},
    {L"Disconnected", rdpevents::kDisconnected, "l"},
    {L"EnterFullScreenMode", rdpevents::kEnterFullScreen, ""},
    {L"LeaveFullScreenMode", rdpevents::kLeaveFullScreen, ""},
    {L"ChannelReceivedData", rdpevents::kChannelReceivedData, "ss"},
    {L"RequestGoFullScreen", rdpevents::kRequestGoFullScreen, ""},
    {L"RequestLeaveFullScreen", rdpevents::kRequestLeaveFullScreen, ""},
    {L"FatalError", rdpevents::kFatalError, "l"},
    {L"Warning", rdpevents::kWarning, "l"},
    {L"RemoteDesktopSizeChange", rdpevents::kRemoteDesktopSizeChange, "ll"},
    {L"IdleTimeoutNotification", rdpevents::kIdleTimeoutNotification, ""},
    {L"RequestContainerMinimize", rdpevents::kRequestContainerMinimize, ""},
    {L"ConfirmClose", rdpevents::kConfirmClose, "B"},
    {L"ReceivedTSPublicKey", rdpevents::kReceivedTSPublicKey, "sB"},
    {L"AutoReconnecting", rdpevents::kAutoReconnecting, "llL"},
    {L"AuthenticationWarningDisplayed", rdpevents::kAuthenticationWarningDisplayed, ""},
    {L"AuthenticationWarningDismissed", rdpevents::kAuthenticationWarningDismissed, ""},
    {L"RemoteProgramResult", rdpevents::kRemoteProgramResult, "slb"},
    {L"RemoteProgramDisplayed", rdpevents::kRemoteProgramDisplayed, "bu"},
    {L"LogonError", rdpevents::kLogonError, "l"},
    {L"FocusReleased", rdpevents::kFocusReleased, "l"},
    {L"UserNameAcquired", rdpevents::kUserNameAcquired, "s"},
    {L"MouseInputModeChanged", rdpevents::kMouseInputModeChanged, "b"},
    {L"ServiceMessageReceived", rdpevents::kServiceMessageReceived, "s"},
};

// Splits off the first blank-separated word of rest.
std::wstring TakeWord(std::wstring& rest) {
    // Only spaces separate words, so a tab stays inside a word. Leading spaces are skipped: "  12
    // 34" gives "12" and leaves "34".
    size_t start = rest.find_first_not_of(L' ');
    if (start == std::wstring::npos) { rest.clear(); return std::wstring(); }
    size_t end = rest.find(L' ', start);
    std::wstring word = rest.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    rest = end == std::wstring::npos ? std::wstring() : rest.substr(end + 1);
    return word;
}

std::wstring Trimmed(const std::wstring& text) {
    // Strips CR as well, because getline splits on LF only and CRLF files would otherwise keep a
    // trailing CR in the last word.
    size_t a = text.find_first_not_of(L" \t\r\n");
    if (a == std::wstring::npos) return std::wstring();
    size_t b = text.find_last_not_of(L" \t\r\n");
    return text.substr(a, b - a + 1);
}

} // namespace

EventCall::~EventCall() {
    // Frees the BSTR arguments. By-reference entries point into outBools/outLongs, which are
    // released with the vectors.
    for (VARIANT& v : args) VariantClear(&v);
}

std::wstring EventCall::OutText() const {
    std::wstring text;
    // Bools are listed before longs, and VARIANT_TRUE prints as -1, so an allowed ConfirmClose
    // shows " out=-1".
    for (VARIANT_BOOL b : outBools) text += L" out=" + std::to_wstring(b);
    for (LONG l : outLongs) text += L" out=" + std::to_wstring(l);
    return text;
}

std::vector<ScriptLine> ReadScript(const std::wstring& path) {
    std::vector<ScriptLine> lines;
    // An empty path or a file that cannot be opened yields no lines, so every trigger plays
    // nothing.
    if (path.empty()) return lines;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got) bytes.append(buffer, got);
    CloseHandle(file);
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], n);
    std::wistringstream in(text);
    std::wstring raw;
    while (std::getline(in, raw)) {
        std::wstring rest = Trimmed(raw);
        // The '#' is checked after trimming, so indented comment lines are skipped too.
        if (rest.empty() || rest[0] == L'#') continue;
        ScriptLine line;
        line.trigger = TakeWord(rest);
        line.event = TakeWord(rest);
        line.arguments = Trimmed(rest);
        lines.push_back(line);
    }
    return lines;
}

bool BuildEvent(const ScriptLine& line, EventCall& call) {
    const EventSpec* found = nullptr;
    for (const EventSpec& candidate : kEvents)
        if (line.event == candidate.name) found = &candidate;
    if (!found) return false;
    call.id = found->id;
    call.name = found->name;
    const size_t count = strlen(found->kinds);
    // Out parameters point into these vectors: size them before taking addresses.
    call.outBools.reserve(count);
    call.outLongs.reserve(count);
    // Sized once up front, so the reference v into args stays valid through the loop.
    call.args.resize(count);
    std::wstring rest = line.arguments;
    for (size_t i = 0; i < count; ++i) {
        VARIANT& v = call.args[i];
        VariantInit(&v);
        const char kind = found->kinds[i];
        // Only a trailing text argument takes the rest of the line: ChannelReceivedData with "chan
        // hello world" gets "chan" and "hello world".
        const bool lastText = kind == 's' && i + 1 == count;
        std::wstring word = lastText ? Trimmed(rest) : TakeWord(rest);
        switch (kind) {
        // A missing number fails the line, but non-numeric text converts to 0.
        case 'l': if (word.empty()) return false; v.vt = VT_I4; v.lVal = wcstol(word.c_str(), nullptr, 10); break;
        case 'u': if (word.empty()) return false; v.vt = VT_UI4; v.ulVal = wcstoul(word.c_str(), nullptr, 10); break;
        // Any word other than "0", such as "yes", counts as true.
        case 'b': if (word.empty()) return false; v.vt = VT_BOOL; v.boolVal = word == L"0" ? VARIANT_FALSE : VARIANT_TRUE; break;
        case 's': v.vt = VT_BSTR; v.bstrVal = SysAllocString(word.c_str()); break;
        case 'B':
            // With no initial word the out value starts true, so a bare ConfirmClose offers to
            // allow the close.
            call.outBools.push_back(word == L"0" ? VARIANT_FALSE : VARIANT_TRUE);
            v.vt = VT_BYREF | VT_BOOL;
            v.pboolVal = &call.outBools.back();
            break;
        case 'L':
            // With no initial state the out value defaults to autoReconnectContinueAutomatic.
            call.outLongs.push_back(word.empty() ? autoReconnectContinueAutomatic : wcstol(word.c_str(), nullptr, 10));
            v.vt = VT_BYREF | VT_I4;
            v.plVal = &call.outLongs.back();
            break;
        // When BuildEvent returns false partway, the arguments already filled are cleared by the
        // destructor.
        default: return false;
        }
    }
    // Disconnected's optional extended reason is the word left after its reason: "2 2" gives
    // reason 2 and extendedReason "2".
    if (found->id == rdpevents::kDisconnected) call.extendedReason = TakeWord(rest);
    return true;
}

} // namespace standin
