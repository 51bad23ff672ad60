/*
 * Writes a NOTIFYICONDATAW to the debug log as readable text: the names of its uFlags bits first,
 * then the tip, the state with its mask, and the balloon info, text and title, each only when its
 * flag bit is set. NameList turns a bit value into "|"-joined names from fixed tables into a
 * caller's buffer of kNameListChars. AnsiField turns a fixed-size wide field, which may lack a
 * terminator, into ANSI text.
 */
#include "NotifyIconDump.h"

#include <libcommon/CodePage.h>
#include <libcommon/DebugLog.h>

#include <shellapi.h>

#include <cstring>
#include <memory>

namespace {

constexpr size_t kNameListChars = 4096;

struct FlagName {
    const char* name;
    DWORD value;
};

// Each entry is tested as a whole bit pattern.
const FlagName kFlags[] = {
    {"NIF_MESSAGE", 0x1}, {"NIF_ICON", 0x2}, {"NIF_TIP", 0x4}, {"NIF_STATE", 0x8},
    {"NIF_INFO", 0x10}, {"NIF_GUID", 0x20}, {"NIF_REALTIME", 0x40}, {"NIF_SHOWTIP", 0x80},
};
const FlagName kStates[] = {{"NIS_HIDDEN", 0x1}, {"NIS_SHAREDICON", 0x2}};
// A multi-bit entry matches only when all its bits are set, and its one-bit parts match as well:
// dwInfoFlags 0x3 lists NIIF_INFO|NIIF_WARNING|NIIF_ERROR.
const FlagName kInfoFlags[] = {
    {"NIIF_INFO", 0x1}, {"NIIF_WARNING", 0x2}, {"NIIF_ERROR", 0x3}, {"NIIF_USER", 0x4},
    {"NIIF_NOSOUND", 0x10}, {"NIIF_LARGE_ICON", 0x20}, {"NIIF_RESPECT_QUIET_TIME", 0x80}, {"NIIF_ICON_MASK", 0xf},
};

// The names whose bits are all set in value, joined by "|"; "<NONE>" for none.
template <size_t N>
void NameList(const FlagName (&names)[N], DWORD value, char* out)
{
    out[0] = '\0';
    size_t used = 0;
    for (const FlagName& flag : names) {
        if ((value & flag.value) != flag.value)
            continue;
        const size_t length = strlen(flag.name);
        const size_t separator = used ? 1 : 0;
        // The room needed counts the separator and the terminator; a name that would not fit ends
        // the list, and the output stays terminated.
        if (used + separator + length + 1 > kNameListChars)
            break;
        if (separator)
            out[used++] = '|';
        memcpy(out + used, flag.name, length + 1);
        used += length;
    }
    // Also covers a value with no matching bits, such as 0.
    if (!used)
        strcpy(out, "<NONE>");
}

// The field as ANSI text; the field need not be terminated.
template <size_t N>
std::unique_ptr<char[]> AnsiField(const wchar_t (&field)[N])
{
    // One extra character, so a field that fills all N characters still gets a terminator.
    wchar_t copy[N + 1];
    memcpy(copy, field, sizeof(field));
    copy[N] = L'\0';
    char* text = WideToAnsi(copy);
    // A failed conversion gives an empty string, so the log format never gets a null pointer.
    if (!text) {
        text = new char[1];
        text[0] = '\0';
    }
    return std::unique_ptr<char[]>(text);
}

} // namespace

void DumpNotifyIconData(const NOTIFYICONDATAW& data)
{
    // Two buffers, because the state and its mask are printed in the same log line.
    std::unique_ptr<char[]> list(new char[kNameListChars]);
    std::unique_ptr<char[]> mask(new char[kNameListChars]);
    VEK_LOG("\n\nNOTIFYICONDATA (UNICODE)\n");
    NameList(kFlags, data.uFlags, list.get());
    VEK_LOG("%s\n", list.get());
    if (data.uFlags & NIF_TIP)
        VEK_LOG("Tip: %s\n", AnsiField(data.szTip).get());
    if (data.uFlags & NIF_STATE) {
        NameList(kStates, data.dwState, list.get());
        NameList(kStates, data.dwStateMask, mask.get());
        VEK_LOG("State: %s (Mask: %s)\n", list.get(), mask.get());
    }
    if (data.uFlags & NIF_INFO) {
        NameList(kInfoFlags, data.dwInfoFlags, list.get());
        VEK_LOG("Info:  %s\nText:  %s\nTitle: %s\n", list.get(), AnsiField(data.szInfo).get(),
                AnsiField(data.szInfoTitle).get());
    }
    VEK_LOG("\n\n");
}
