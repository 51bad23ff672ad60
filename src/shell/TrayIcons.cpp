/*
 * Turns the WM_COPYDATA blocks that programs send to the tray window into packets for the client,
 * then waits for the client's answers. OnTrayCopyData checks the block's header, classifies the
 * NOTIFYICONDATA by its cbSize, checks it against the client's notify-icon version, and lets the
 * VekWinShellTray methods send a packet. Each command opens an entry in a wait list keyed by
 * window word, icon ID and GUID before sending. The read thread fills that entry through
 * OnTrayResult or OnTrayGetRectAnswer while the task thread polls it, so the program's SendMessage
 * returns only with the client's answer or after the wait runs out.
 */
#include "TrayIcons.h"

#include "HandleWord.h"
#include "ShellConnection.h"
#include "ShellState.h"
#include "ShellTray.h"
#include "TrayWaitList.h"
#include "VekWinShellTray.h"
#include "WindowIcons.h"

#include <libcommon/CodePage.h>
#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/ProcessUtils.h>
#include <libcommon/StructDump.h>
#include <libcommon/TrayPackets.h>
#include <libcommon/VersionUtils.h>
#include <libcommon/WireGuidConvert.h>

#include <cstdlib>
#include <cstring>
#include <shellapi.h>
#include <string>

namespace {

// Bit of GetDebugFlags that turns on DumpNotifyIconData for each command.
constexpr uint32_t kDebugTrayData = 0x1000;

// Shell_NotifyIcon's commands, word 1 of the block.
enum TrayCommand : uint32_t {
    kNimAdd = 0,
    kNimModify = 1,
    kNimDelete = 2,
    kNimSetFocus = 3,
    kNimSetVersion = 4,
};

// Copies rather than casts, so words at any alignment can be read; the caller checks that offset
// plus four bytes lies inside the block.
uint32_t ReadBlockWord(const uint8_t* bytes, size_t offset)
{
    uint32_t value;
    memcpy(&value, bytes + offset, sizeof value);
    return value;
}

std::string Narrow(const std::u16string& text)
{
    // Each UTF-16 unit becomes one wchar_t, the same encoding where wchar_t is 16 bits as on
    // Windows; ConvertedText then gives the ANSI form, and a failed conversion yields an empty
    // string.
    const std::wstring wide(text.begin(), text.end());
    const ConvertedText converted(wide.c_str());
    return converted.Ansi() ? converted.Ansi() : std::string();
}

// The key the client echoes in its answers: the low 32 bits of the window, widened again.
HWND WaitKeyWindow(HWND window) { return HandleFromWord(HandleWord(window)); }

// The wait-list answer of a command: the client's result word tells whether it succeeded.
uint32_t CommandResult(const NIWAITINFO& entry)
{
    // A nonzero result means success and maps to 0. A failure without an error code becomes
    // ERROR_GEN_FAILURE so it never reads as success: result 0 with errorCode 0 gives
    // ERROR_GEN_FAILURE.
    if (entry.result)
        return 0;
    return entry.errorCode ? entry.errorCode : ERROR_GEN_FAILURE;
}

uint32_t WaitTrayResult(HWND window, uint32_t id, const WireGuid& guid)
{
    TrayWaitList& waits = TrayResultWaits();
    // Polls up to kTrayWaitChecks times, kTrayWaitStepMs apart; the lock is held only for each
    // check, so the read thread can store the answer in between.
    for (int check = 0; check < kTrayWaitChecks; ++check) {
        {
            MutexLock lock(waits.Lock());
            NIWAITINFO* entry = waits.Find(window, id, guid);
            // count > 0 means OnTrayResult stored an answer; taking it empties the entry, which is
            // then released.
            if (entry && entry->count > 0) {
                --entry->count;
                VEK_LOG("NIWAITINFO2: %u/%u\n", static_cast<unsigned>(entry->result),
                        static_cast<unsigned>(entry->errorCode));
                const uint32_t result = CommandResult(*entry);
                waits.Release(entry);
                return result;
            }
        }
        // Alertable: the completions of the packets this thread wrote run here.
        SleepEx(kTrayWaitStepMs, TRUE);
    }
    {
        MutexLock lock(waits.Lock());
        // On timeout the entry is released, so an answer that comes late finds no entry and
        // OnTrayResult drops it.
        if (NIWAITINFO* entry = waits.Find(window, id, guid))
            waits.Release(entry);
    }
    VEK_LOG("NIWAITINFO2 - timed out\n");
    return kTrayResultTimedOut;
}

// Two signed 16-bit values, as Shell_NotifyIconGetRect's caller reads them.
uint32_t PackShorts(int32_t low, int32_t high)
{
    // Each value is cut to its low 16 bits, e.g. low -5 and high 20 give 0xFFFB | 0x0014 << 16 =
    // 0x0014FFFB.
    return static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(low))) |
           (static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(high))) << 16);
}

void LogFlagNames(const char* field, uint32_t value, const std::pair<uint32_t, const char*>* names, size_t count)
{
    std::string text;
    // Names of the set bits are joined with '|'; set bits that have no name show only in the hex
    // value.
    for (size_t i = 0; i < count; ++i) {
        if (value & names[i].first) {
            if (!text.empty())
                text += '|';
            text += names[i].second;
        }
    }
    VEK_LOG("%s = 0x%x (%s)\n", field, static_cast<unsigned>(value), text.c_str());
}

void DumpNotifyIconData(const NotifyIconDataView& data)
{
    static const std::pair<uint32_t, const char*> kFlagNames[] = {
        {kNifMessage, "NIF_MESSAGE"}, {kNifIcon, "NIF_ICON"},       {kNifTip, "NIF_TIP"},
        {kNifState, "NIF_STATE"},     {kNifInfo, "NIF_INFO"},       {kNifGuid, "NIF_GUID"},
        {kNifRealtime, "NIF_REALTIME"}, {kNifShowTip, "NIF_SHOWTIP"},
    };
    static const std::pair<uint32_t, const char*> kInfoFlagNames[] = {
        {kNiifNoSound, "NIIF_NOSOUND"}, {kNiifLargeIcon, "NIIF_LARGE_ICON"},
        {kNiifRespectQuietTime, "NIIF_RESPECT_QUIET_TIME"},
    };
    VEK_LOG("---start\n");
    VEK_LOG("cbSize = %u\n", static_cast<unsigned>(data.CbSize()));
    VEK_LOG("hWnd = 0x%lx\n", HandleText(data.Window()));
    VEK_LOG("uID = %u\n", static_cast<unsigned>(data.Id()));
    LogFlagNames("uFlags", data.Flags(), kFlagNames, sizeof kFlagNames / sizeof kFlagNames[0]);
    VEK_LOG("uCallbackMessage = 0x%x\n", static_cast<unsigned>(data.CallbackMessage()));
    VEK_LOG("hIcon = 0x%lx\n", HandleText(data.Icon()));
    VEK_LOG("szTip = %s\n", Narrow(data.Tip()).c_str());
    VEK_LOG("dwState = 0x%x\n", static_cast<unsigned>(data.State()));
    VEK_LOG("dwStateMask = 0x%x\n", static_cast<unsigned>(data.StateMask()));
    VEK_LOG("szInfo = %s\n", Narrow(data.Info()).c_str());
    VEK_LOG("uTimeout/uVersion = %u\n", static_cast<unsigned>(data.TimeoutOrVersion()));
    VEK_LOG("szInfoTitle = %s\n", Narrow(data.InfoTitle()).c_str());
    LogFlagNames("dwInfoFlags", data.InfoFlags(), kInfoFlagNames, sizeof kInfoFlagNames / sizeof kInfoFlagNames[0]);
    const WireGuid guid = data.GuidItem();
    // Only the first three GUID fields are logged.
    VEK_LOG("guidItem = %08x-%04x-%04x-...\n", static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
            static_cast<unsigned>(guid.data3));
    VEK_LOG("hBalloonIcon = 0x%lx\n", HandleText(data.BalloonIcon()));
    VEK_LOG("---end\n");
}

uint32_t RunCommand(uint32_t command, const NotifyIconDataView& data)
{
    VekWinShellTray& tray = TheShellTray();
    // Returns 0 when the client carried the command out and an error code otherwise; OnIconCommand
    // turns 0 into the answer 1.
    switch (command) {
    case kNimAdd:
        VEK_LOG("NIM_ADD system tray command!\n");
        return tray.AddIcon(data);
    case kNimModify:
        VEK_LOG("NIM_MODIFY system tray command!\n");
        return tray.ModifyIcon(data);
    case kNimDelete:
        VEK_LOG("NIM_DELETE system tray command!\n");
        return tray.DeleteIcon(data);
    case kNimSetFocus:
        VEK_LOG("NIM_SETFOCUS system tray command!\n");
        return tray.SetIconFocus(data);
    case kNimSetVersion:
        VEK_LOG("NIM_SETVERSION system tray command!\n");
        return tray.SetIconVersion(data);
    default:
        // Nothing was done: the program must not be told that it was.
        VEK_LOG("Unknown system tray command 0x%x!\n", static_cast<unsigned>(command));
        return ERROR_INVALID_PARAMETER;
    }
}

LRESULT OnIconCommand(const COPYDATASTRUCT& copyData)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(copyData.lpData);
    // A null pointer counts as an empty block, so it fails the length check below.
    const size_t size = copyData.lpData ? copyData.cbData : 0;
    // Signature, command and cbSize before anything is looked at.
    if (size < kTrayCopyDataHeaderBytes + sizeof(uint32_t)) {
        VEK_LOG("Icon command block too short (%u bytes) - ignoring\n", static_cast<unsigned>(size));
        return 0;
    }
    if (ReadBlockWord(bytes, 0) != kTrayCopyDataSignature) {
        VEK_LOG("Signature not matching\n");
        return 0;
    }
    // The block is a header (signature at offset 0, command at offset 4) followed by the
    // NOTIFYICONDATA, whose first word is its cbSize.
    const uint32_t command = ReadBlockWord(bytes, 4);
    const uint32_t cbSize = ReadBlockWord(bytes, kTrayCopyDataHeaderBytes);
    TrayCommandClass commandClass;
    // cbSize alone decides the layout: structure version, ANSI or wide text, and 32- or 64-bit;
    // sizes it does not know are refused.
    if (!ClassifyNotifyIconData(cbSize, &commandClass)) {
        VEK_LOG("Unknown NOTIFYICONDATA size or too old version - ignoring\n");
        return 0;
    }
    NotifyIconDataView data;
    if (!data.Init(bytes + kTrayCopyDataHeaderBytes, size - kTrayCopyDataHeaderBytes, commandClass)) {
        VEK_LOG("NOTIFYICONDATA of %u bytes in a block of %u - ignoring\n", static_cast<unsigned>(cbSize),
                static_cast<unsigned>(size));
        return 0;
    }
    ShellState& shell = Shell();
    VEK_LOG("Classified as v%d, ascii=%d, 32bit=%d (client supports at most version %d, win7=%d)\n",
            static_cast<int>(commandClass.version), commandClass.ansi ? 1 : 0, commandClass.is32Bit ? 1 : 0,
            static_cast<int>(shell.notifyIconVersion.load()), shell.clientIsWindows7 ? 1 : 0);
    if (GetDebugFlags() & kDebugTrayData)
        DumpNotifyIconData(data);
    // Besides refusing, this records on the view the adjustments the client's version needs, which
    // FillNotifyIconData later applies.
    if (!CheckClientCompatibility(command, &data)) {
        VEK_LOG("Client compatibility not given - ignoring\n");
        return 0;
    }
    return RunCommand(command, data) == 0 ? 1 : 0;
}

LRESULT OnRectRequest(const COPYDATASTRUCT& copyData)
{
    DumpCopyDataStruct(copyData);
    const uint8_t* bytes = static_cast<const uint8_t*>(copyData.lpData);
    const size_t size = copyData.lpData ? copyData.cbData : 0;
    // Only the header is needed here; the identifier's own length is checked by
    // ReadNotifyIconIdentifier and its cbSize below.
    if (size < kTrayCopyDataHeaderBytes) {
        VEK_LOG("Icon rectangle block too short (%u bytes) - ignoring\n", static_cast<unsigned>(size));
        return 0;
    }
    if (ReadBlockWord(bytes, 0) != kTrayCopyDataSignature) {
        VEK_LOG("Signature not matching\n");
        return 0;
    }
    NotifyIconIdentifier identifier;
    const bool complete =
        ReadNotifyIconIdentifier(bytes + kTrayCopyDataHeaderBytes, size - kTrayCopyDataHeaderBytes, &identifier);
    // Word 1 is only logged; a rectangle request carries no command.
    VEK_LOG("Got Shell_NotifyIconGetRect unknown=%d size=%d\n", static_cast<int>(ReadBlockWord(bytes, 4)),
            complete ? static_cast<int>(identifier.cbSize) : -1);
    // cbSize must equal the identifier size exactly; no other layout is accepted.
    if (!complete || identifier.cbSize != kNotifyIconIdentifierBytes) {
        VEK_LOG("Unknown NOTIFYICONIDENTIFIER size - ignoring\n");
        return 0;
    }
    VEK_LOG("Classified successfully\n");
    // The answer is the packed value GetIconRect returns: the size on the first request of a pair,
    // the position on the second, 0 on failure.
    return TheShellTray().GetIconRect(identifier);
}

} // namespace

bool OnTrayCopyData(WPARAM, const COPYDATASTRUCT* copyData, LRESULT* answer)
{
    // False sends the message on to the default processing.
    if (!copyData)
        return false;
    if (copyData->dwData == kTrayCopyDataIconCommand) {
        *answer = OnIconCommand(*copyData);
        return true;
    }
    if (copyData->dwData == kTrayCopyDataIconRect) {
        *answer = OnRectRequest(*copyData);
        return true;
    }
    return false;
}

bool CheckClientCompatibility(uint32_t, NotifyIconDataView* data)
{
    const TrayCommandClass& commandClass = data->Class();
    // Structure versions up to 2 are refused outright.
    if (commandClass.version <= 2) {
        VEK_LOG("Client compatibility: too old version\n");
        return false;
    }
    uint32_t adjustments = 0;
    ShellState& shell = Shell();
    const uint32_t clientVersion = shell.notifyIconVersion;
    // A client at notify-icon version 3 or 4 needs the GUID check and adjustment 1 unless both
    // this system and the client are Windows 7 or later; other client versions skip this step.
    if ((clientVersion == 3 || clientVersion == 4) && !(IsWindows7OrLater() && shell.clientIsWindows7)) {
        // Before Windows 7 the client's taskbar knows no icon GUIDs.
        if ((data->Flags() & kNifGuid) || !IsZeroGuid(data->GuidItem())) {
            VEK_LOG("Client compatibility: NIF_GUID set or GUID not zero\n");
            return false;
        }
        adjustments |= kTrayAdjustment1;
        VEK_LOG("Using Adjustment 1\n");
    }
    // A structure newer than version 3 sent to a version 3 client also takes adjustment 2; e.g. a
    // version 4 command with no GUID, for a version 3 client before Windows 7, gets adjustments 1
    // and 2.
    if (clientVersion == 3 && commandClass.version > 3) {
        adjustments |= kTrayAdjustment2;
        VEK_LOG("Using Adjustment 2\n");
    }
    data->SetAdjustments(adjustments);
    return true;
}

bool IsSystemProcess(DWORD processId)
{
    // Empty names in the list are skipped; the first module that matches decides.
    for (const std::wstring& name : Shell().sysProcs) {
        if (!name.empty() && IsProcessOfModule(processId, name.c_str()))
            return true;
    }
    return false;
}

NotifyIconImage FillNotifyIconData(const NotifyIconDataView& data)
{
    VEK_LOG("FillNotifyIconData\n");
    const TrayCommandClass& commandClass = data.Class();
    NotifyIconImage image = NotifyIconImageFromFields(data);
    VEK_LOG("|%s/%s/%s|\n", Narrow(image.tip).c_str(), Narrow(image.info).c_str(), Narrow(image.infoTitle).c_str());

    uint32_t bytes = 0;
    // An icon counts as shared only when NIS_SHAREDICON is set in both state and stateMask; then
    // no image is converted.
    const bool sharedIcon = (image.state & image.stateMask & kNisSharedIcon) != 0;
    if ((image.flags & kNifIcon) && !sharedIcon)
        image.hasIconImage = IconTo16x16(data.Icon(), &bytes, &image.iconColor, &image.iconMask);
    // Balloon icons are converted for version 4 structures only.
    if (commandClass.version == 4 && data.BalloonIcon())
        image.hasBalloonImage = IconTo16x16(data.BalloonIcon(), &bytes, &image.balloonColor, &image.balloonMask);
    // Adjustments run after the images are filled, on the finished record.
    ApplyTrayAdjustments(&image, commandClass.adjustments);

    VEK_LOG("Creating packet of size %d (%d,%d,%d)\n", static_cast<int>(PayloadWords(image)),
            static_cast<int>(image.tip.size()), static_cast<int>(image.info.size()),
            static_cast<int>(image.infoTitle.size()));
    DWORD processId = 0;
    // The owner's process and thread are only logged.
    const DWORD threadId = GetWindowThreadProcessId(data.Window(), &processId);
    VEK_LOG("HWND 0x%lx created by pid=%d, tid=%d\n", HandleText(data.Window()), static_cast<int>(processId),
            static_cast<int>(threadId));
    return image;
}

uint32_t VekWinShellTray::RunIconCommand(uint32_t packetCode, const NotifyIconDataView& data, const char* sendLog)
{
    // With the taskbar gone nothing is sent and nothing is waited for.
    if (!Shell().taskbarAlive)
        return kTrayResultTaskbarGone;
    // Normalised through the 32-bit word so that this key equals the one rebuilt from the client's
    // answer in OnTrayResult.
    const HWND window = WaitKeyWindow(data.Window());
    const uint32_t id = data.Id();
    const WireGuid guid = data.GuidItem();

    uint32_t systemProcess = 0;
    // Only an add tells the client whether the icon's window belongs to a listed system process; a
    // window whose process cannot be found counts as not.
    if (packetCode == PKT_TRAY_ADD) {
        DWORD processId = 0;
        GetWindowThreadProcessId(data.Window(), &processId);
        systemProcess = processId && IsSystemProcess(processId) ? 1 : 0;
    }

    TrayWaitList& waits = TrayResultWaits();
    {
        MutexLock lock(waits.Lock());
        LogWaitKey(window, id, guid);
        // The entry is opened with count 0 before the packet goes out, so an answer that arrives
        // at once on the read thread already finds it; an answer left over from an earlier command
        // on the same key is discarded.
        NIWAITINFO* entry = waits.FindWaitInfo(window, id, guid);
        entry->count = 0;
        entry->open = true;
    }

    const NotifyIconImage image = FillNotifyIconData(data);
    int sent;
    if (packetCode == PKT_TRAY_ADD) {
        VEK_LOG("SendNewTrayIcon %d\n", static_cast<int>(systemProcess));
        VEK_LOG("%s", sendLog);
        sent = SendPayloadToClient(PKT_TRAY_ADD, TrayAdd{systemProcess, image});
    } else {
        VEK_LOG("%s", sendLog);
        sent = SendPayloadToClient(packetCode, image);
    }
    if (!sent) {
        // A command the client never received gets no answer: no point in waiting for one.
        MutexLock lock(waits.Lock());
        if (NIWAITINFO* entry = waits.Find(window, id, guid))
            waits.Release(entry);
        VEK_LOG("Tray command not sent\n");
        return kTrayResultTimedOut;
    }
    return WaitTrayResult(window, id, guid);
}

uint32_t VekWinShellTray::AddIcon(const NotifyIconDataView& data)
{
    return RunIconCommand(PKT_TRAY_ADD, data, "Really sending now..N\n");
}

uint32_t VekWinShellTray::ModifyIcon(const NotifyIconDataView& data)
{
    return RunIconCommand(PKT_TRAY_MODIFY, data, "Really sending now..M\n");
}

uint32_t VekWinShellTray::DeleteIcon(const NotifyIconDataView& data)
{
    return RunIconCommand(PKT_TRAY_DELETE, data, "Really sending now..R\n");
}

uint32_t VekWinShellTray::SetIconVersion(const NotifyIconDataView& data)
{
    return RunIconCommand(PKT_TRAY_SETVERSION, data, "Really sending now..SV\n");
}

uint32_t VekWinShellTray::SetIconFocus(const NotifyIconDataView& data)
{
    return RunIconCommand(PKT_TRAY_SETFOCUS, data, "Really sending now..SF\n");
}

uint32_t VekWinShellTray::GetIconRect(const NotifyIconIdentifier& identifier)
{
    // The identifier holds the window as a 32-bit word, widened here the same way the answer's key
    // is.
    const HWND window = HandleFromWord(identifier.window);
    const uint32_t id = identifier.id;
    const WireGuid& guid = identifier.guid;
    TrayWaitList& waits = TrayRectWaits();
    {
        MutexLock lock(waits.Lock());
        NIWAITINFO* entry = waits.Find(window, id, guid);
        // An entry closed by an answer and still holding count 1 was left by a first request that
        // already returned the size.
        if (entry && !entry->open && entry->count > 0) {
            // The second request of a pair: the position from the same answer.
            const uint32_t result = PackShorts(entry->left, entry->top);
            VEK_LOG("NIWAITINFO(2): %d/%d\n", static_cast<int>(entry->left), static_cast<int>(entry->top));
            --entry->count;
            waits.Release(entry);
            return result;
        }
    }

    // This structure only feeds the log.
    NOTIFYICONIDENTIFIER logged = {};
    logged.cbSize = identifier.cbSize;
    logged.hWnd = window;
    logged.uID = id;
    logged.guidItem = ToGuid(guid);
    DumpNotifyIconIdentifier(logged);
    LogWaitKey(window, id, guid);
    {
        MutexLock lock(waits.Lock());
        // Opened with count 0 before sending, as in RunIconCommand, so OnTrayGetRectAnswer can
        // store the rectangle.
        NIWAITINFO* entry = waits.FindWaitInfo(window, id, guid);
        entry->count = 0;
        entry->open = true;
    }
    VEK_LOG("FillNotifyIconIdentifier\n");
    VEK_LOG("Creating packet of size %d\n", static_cast<int>(kTrayGetRectRequestWords));
    VEK_LOG("Really sending now..GR\n");
    TrayGetRectRequest request;
    request.key.window = HandleWord(window);
    request.key.id = id;
    request.key.guid = guid;
    if (!SendPayloadToClient(PKT_TRAY_GETRECT, request)) {
        MutexLock lock(waits.Lock());
        if (NIWAITINFO* entry = waits.Find(window, id, guid))
            waits.Release(entry);
        VEK_LOG("Tray rectangle request not sent\n");
        return 0;
    }

    // Polls like WaitTrayResult but keeps the entry: count drops from 2 to 1, so the next request
    // for the same icon takes the position from it.
    for (int check = 0; check < kTrayWaitChecks; ++check) {
        {
            MutexLock lock(waits.Lock());
            NIWAITINFO* entry = waits.Find(window, id, guid);
            if (entry && entry->count > 0) {
                entry->count = 1;
                VEK_LOG("NIWAITINFO(1): %d/%d\n", static_cast<int>(entry->right - entry->left),
                        static_cast<int>(entry->bottom - entry->top));
                // Width and height are packed low and high; e.g. (10,20)-(26,36) gives 16 | 16 <<
                // 16 = 0x00100010, and the second request then gets 10 | 20 << 16 = 0x0014000A.
                return PackShorts(std::abs(entry->right - entry->left), std::abs(entry->bottom - entry->top));
            }
        }
        SleepEx(kTrayWaitStepMs, TRUE);
    }
    {
        MutexLock lock(waits.Lock());
        if (NIWAITINFO* entry = waits.Find(window, id, guid))
            waits.Release(entry);
    }
    VEK_LOG("NIWAITINFO - timed out\n");
    return 0;
}

void OnTrayResult(const TrayResult& result)
{
    const HWND window = HandleFromWord(result.key.window);
    bool stored = false;
    TrayWaitList& waits = TrayResultWaits();
    {
        MutexLock lock(waits.Lock());
        LogWaitKey(window, result.key.id, result.key.guid);
        NIWAITINFO* entry = waits.Find(window, result.key.id, result.key.guid);
        // Only an open entry without an answer takes one; duplicate or late answers, and answers
        // for keys nobody waits on, are dropped.
        if (entry && entry->open && entry->count == 0) {
            entry->result = result.result;
            entry->errorCode = result.errorCode;
            // count 1 together with open false marks a stored answer for WaitTrayResult.
            entry->count = 1;
            entry->open = false;
            stored = true;
        }
    }
    VEK_LOG("PKT_TRAY_RESULT: ret=%d/lastError=%d\n", static_cast<int>(result.result),
            static_cast<int>(result.errorCode));
    if (!stored)
        VEK_LOG("PKT_TRAY_RESULT dropped: no command waits for it\n");
}

void OnTrayGetRectAnswer(const TrayGetRectAnswer& answer)
{
    const HWND window = HandleFromWord(answer.key.window);
    bool stored = false;
    TrayWaitList& waits = TrayRectWaits();
    {
        MutexLock lock(waits.Lock());
        LogWaitKey(window, answer.key.id, answer.key.guid);
        NIWAITINFO* entry = waits.Find(window, answer.key.id, answer.key.guid);
        if (entry && entry->open && entry->count == 0) {
            entry->left = answer.left;
            entry->top = answer.top;
            entry->right = answer.right;
            entry->bottom = answer.bottom;
            // count 2 lets the rectangle serve both requests of a Shell_NotifyIconGetRect pair.
            entry->count = 2;
            entry->open = false;
            stored = true;
        }
    }
    VEK_LOG("PKT_TRAY_GETRECT: (%d/%d)-(%d/%d)\n", static_cast<int>(answer.left), static_cast<int>(answer.top),
            static_cast<int>(answer.right), static_cast<int>(answer.bottom));
    if (!stored)
        VEK_LOG("PKT_TRAY_GETRECT dropped: no request waits for it\n");
}
