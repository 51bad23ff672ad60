/*
 * Maps each packet code to its printable name and to the side of the link that may send it, using
 * one constant table searched linearly. PacketCodeName and IsPacketCodeSentBy share that lookup,
 * and both treat an unknown code as having no name and no sender.
 */
#include <libcommon/PacketCodes.h>

namespace {

struct CodeInfo {
    uint32_t code;
    const char* name;
    // True when the code may travel from session to client; clientSends covers the other
    // direction, and five codes set both.
    bool sessionSends;
    bool clientSends;
};

constexpr CodeInfo kCodes[] = {
    {PKT_NULL, "PKT_NULL", true, false},
    {PKT_UPDATE_BEGIN, "PKT_UPDATE_BEGIN", true, false},
    {PKT_UPDATE_END, "PKT_UPDATE_END", true, false},
    {PKT_WINDOW_CHANGED, "PKT_WINDOW_CHANGED", true, false},
    {PKT_WINDOW_NEW, "PKT_WINDOW_NEW", true, false},
    {PKT_WINDOW_CLOSE, "PKT_WINDOW_CLOSE", true, true},
    {PKT_WINDOW_TITLE, "PKT_WINDOW_TITLE", true, false},
    {PKT_WINDOW_ICON, "PKT_WINDOW_ICON", true, false},
    {PKT_WINDOW_ACTIVATE, "PKT_WINDOW_ACTIVATE", true, true},
    {PKT_GETWORKAREA, "PKT_GETWORKAREA", true, false},
    {PKT_WORKAREA, "PKT_WORKAREA", false, true},
    {PKT_DISCONNECT, "PKT_DISCONNECT", true, true},
    {PKT_EXECUTE, "PKT_EXECUTE", false, true},
    {PKT_POPUPSYSTEMMENU, "PKT_POPUPSYSTEMMENU", false, true},
    {PKT_HELLO, "PKT_HELLO", true, true},
    {PKT_TRAY_ADD, "PKT_TRAY_ADD", true, false},
    {PKT_TRAY_DELETE, "PKT_TRAY_DELETE", true, false},
    {PKT_TRAY_MODIFY, "PKT_TRAY_MODIFY", true, false},
    {PKT_TRAY_MESSAGE, "PKT_TRAY_MESSAGE", false, true},
    {PKT_DODISCONNECT, "PKT_DODISCONNECT", false, true},
    {PKT_BACKGROUND_COLOR, "PKT_BACKGROUND_COLOR", false, true},
    {PKT_TRAY_SETVERSION, "PKT_TRAY_SETVERSION", true, false},
    {PKT_TRAY_SETFOCUS, "PKT_TRAY_SETFOCUS", true, false},
    {PKT_TRAY_GETRECT, "PKT_TRAY_GETRECT", true, true},
    {PKT_WINDOW_MINIMIZE, "PKT_WINDOW_MINIMIZE", false, true},
    {PKT_TASKBAR_CREATED, "PKT_TASKBAR_CREATED", false, true},
    {PKT_TRAY_RESULT, "PKT_TRAY_RESULT", false, true},
    {PKT_APPSTARTFAILED, "PKT_APPSTARTFAILED", true, false},
    {PKT_ENDSESSION, "PKT_ENDSESSION", true, false},
};

// Returns the first entry with the code, pointing into the static table so the pointer stays
// valid; a repeated code would hide its later entries.
const CodeInfo* Find(uint32_t code)
{
    for (const CodeInfo& info : kCodes) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

} // namespace

const char* PacketCodeName(uint32_t code)
{
    const CodeInfo* info = Find(code);
    return info ? info->name : nullptr;
}

bool IsPacketCodeSentBy(uint32_t code, PacketDirection direction)
{
    const CodeInfo* info = Find(code);
    if (!info)
        return false;
    // For example, PKT_WORKAREA gives false from the session and true from the client.
    return direction == PacketDirection::SessionToClient ? info->sessionSends : info->clientSends;
}
