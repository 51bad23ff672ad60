#include "TrayIconTable.h"

#include "ActivationState.h"
#include "ChannelConnection.h"
#include "ClipHelper.h"
#include "NotifyIconDump.h"
#include "SessionWindow.h"
#include "SystrayIcon.h"
#include "TaskbarSeam.h"
#include "TrackState.h"

#include <libcommon/DebugLog.h>
#include <libcommon/Hash.h>
#include <libcommon/Mutex.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/TrayPackets.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <rpc.h>
#include <vector>

namespace {

constexpr uint32_t kDebugTray = 0x1;
constexpr uint32_t kTrayBuckets = 64;
constexpr int kNotifyTries = 3;
constexpr DWORD kNotifyRetryMs = 100;
// The answer to a command for an icon that is not mirrored.
constexpr uint32_t kErrorNotMirrored = 23;
constexpr wchar_t kRemoteSuffix[] = L" (Remote)";
constexpr size_t kRemoteSuffixChars = sizeof(kRemoteSuffix) / sizeof(wchar_t) - 1;

// Field sizes of NOTIFYICONDATAW (terminator included).
constexpr size_t kTipChars = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t);
static_assert(kTipChars == kNotifyTipChars && sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) == kNotifyInfoChars &&
                  sizeof(NOTIFYICONDATAW::szInfoTitle) / sizeof(wchar_t) == kNotifyInfoTitleChars,
              "the record's text limits are the fields of this structure");
// The structure of this build: the 32-bit build's are 956 and, for version 3, 952 bytes.
constexpr DWORD kNotifyIconDataBytes = sizeof(NOTIFYICONDATAW);
constexpr DWORD kNotifyIconDataV3Bytes = NOTIFYICONDATAW_V3_SIZE;

bool TrayDebug()
{
    return (GetDebugFlags() & kDebugTray) != 0;
}

Mutex g_trayMutex; // the table and the probe flag
Hash<DWORDKEY, SystrayIcon*> g_table(kTrayBuckets);
bool g_probeAdded = false;
std::atomic<bool> g_taskbarAlive{true};
std::atomic<int32_t> g_nextKey{1};
std::atomic<UINT> g_systrayMessage{0};
std::atomic<HWND> g_sessionWindow{nullptr};
// Tick count by which the icons expected back after "TaskbarCreated" must be there; 0: none.
std::atomic<DWORD> g_reAddDeadline{0};
std::atomic<bool> g_reAddPending{false};
std::atomic<DWORD> g_reAddWaitMs{kTrayReAddWaitMs};

GUID ToGuid(const WireGuid& wire)
{
    GUID guid;
    guid.Data1 = wire.data1;
    guid.Data2 = wire.data2;
    guid.Data3 = wire.data3;
    memcpy(guid.Data4, wire.data4, sizeof guid.Data4);
    return guid;
}

bool SameGuid(const GUID& a, const GUID& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

HWND SessionWindowForTray()
{
    if (HWND window = FindSessionWindow()) {
        g_sessionWindow = window;
        return window;
    }
    return g_sessionWindow;
}

// What a command needs of a record, copied under the tray mutex.
struct IconSnapshot {
    int32_t localKey = 0;
    uint32_t remoteIcon = 0;
    SharedIcon localIcon;
    bool hasGuid = false;
    GUID localGuid = {};
    bool systemProcess = false;
};

IconSnapshot SnapshotOf(const SystrayIcon& icon)
{
    IconSnapshot snapshot;
    snapshot.localKey = icon.localKey;
    snapshot.remoteIcon = icon.remoteIcon;
    snapshot.localIcon = icon.localIcon;
    snapshot.hasGuid = icon.hasGuid;
    snapshot.localGuid = icon.localGuid;
    snapshot.systemProcess = icon.systemProcess;
    return snapshot;
}

// Under the tray mutex.
SystrayIcon* FindByKey(int32_t key)
{
    if (key <= 0)
        return nullptr;
    HashItem<DWORDKEY, SystrayIcon*>* item = g_table.Find(DWORDKEY(static_cast<DWORD>(key)));
    return item ? item->value : nullptr;
}

// Under the tray mutex. FindSystrayIcon.
SystrayIcon* FindIcon(uint32_t flags, const GUID& guid, uint32_t window, uint32_t id)
{
    for (HashItem<DWORDKEY, SystrayIcon*>* it = g_table.First(); it; it = g_table.Next(it)) {
        SystrayIcon* icon = it->value;
        if (flags & NIF_GUID) {
            if (icon->hasGuid && SameGuid(icon->remoteGuid, guid))
                return icon;
        } else if (icon->remoteWindow == window && icon->remoteId == id) {
            return icon;
        }
    }
    return nullptr;
}

// Takes every record out of the table (under the tray mutex), in table order.
std::vector<std::unique_ptr<SystrayIcon>> TakeAllLocked()
{
    std::vector<std::unique_ptr<SystrayIcon>> taken;
    while (HashItem<DWORDKEY, SystrayIcon*>* item = g_table.First()) {
        taken.emplace_back(item->value);
        g_table.Remove(item);
        delete item;
    }
    return taken;
}

// A text into its fixed field, never past the field's last character.
template <size_t N>
void CopyField(wchar_t (&field)[N], const std::u16string& text)
{
    const size_t count = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t i = 0; i < count; ++i)
        field[i] = static_cast<wchar_t>(text[i]);
    field[count] = L'\0';
}

// The record of a tray packet, read with bounds; its icons made only once the record is known good.
struct TrayRecord {
    NotifyIconImage image;
    bool systemProcess = false;
};

enum class ReadResult { kOk, kRefused, kUnreadable };

// A record is refused when it does not fill the packet exactly or carries a text that no
// NOTIFYICONDATA field could have held: such a record did not come from the session's shell
// intact. When its fixed words could be read, *key names the icon so the refusal can be answered.
ReadResult ReadTrayRecord(Packet& packet, bool withSystemWord, TrayRecord* record, TrayIconKey* key)
{
    PacketReader reader = packet.Reader();
    bool ok;
    if (withSystemWord) {
        TrayAdd add;
        ok = ReadPayload(reader, &add);
        record->image = add.image;
        record->systemProcess = add.systemProcess != 0;
    } else {
        ok = ReadPayload(reader, &record->image);
    }
    // The decoder refuses texts longer than their fields hold and a balloon block outside version 4.
    if (ok && reader.Remaining() == 0)
        return ReadResult::kOk;

    // The key words alone, for the answer.
    PacketReader head = packet.Reader();
    uint32_t skip = 0;
    uint32_t words[16] = {};
    if (withSystemWord && !head.ReadWord(&skip))
        return ReadResult::kUnreadable;
    for (int i = 0; i < 10; ++i) {
        if (!head.ReadWord(&words[i]))
            return ReadResult::kUnreadable;
    }
    WireGuid guid;
    if (!ReadGuid(head, &guid))
        return ReadResult::kUnreadable;
    key->window = words[1];
    key->id = words[2];
    key->guid = guid;
    return ReadResult::kRefused;
}

// ReadNotifyIconImage: the NOTIFYICONDATAW of the record (hIcon still the remote value), with
// its icon and balloon icon made from the record's pixels.
void BuildNotifyIconData(const NotifyIconImage& image, NOTIFYICONDATAW* data, UniqueIcon* icon, UniqueIcon* balloon)
{
    memset(data, 0, sizeof *data);
    data->cbSize = kNotifyIconDataBytes;
    data->hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(image.window));
    data->uID = image.id;
    data->uFlags = image.flags;
    data->uCallbackMessage = image.callbackMessage;
    data->hIcon = reinterpret_cast<HICON>(static_cast<uintptr_t>(image.icon));
    data->dwState = image.state;
    data->dwStateMask = image.stateMask;
    data->uTimeout = image.timeoutOrVersion;
    // Only a 16 x 16 balloon icon travels.
    data->dwInfoFlags = image.infoFlags & ~static_cast<DWORD>(NIIF_LARGE_ICON);
    data->guidItem = ToGuid(image.guidItem);
    CopyField(data->szTip, image.tip);
    CopyField(data->szInfo, image.info);
    CopyField(data->szInfoTitle, image.infoTitle);
    const bool shared = (image.state & image.stateMask & NIS_SHAREDICON) != 0;
    if (image.hasIconImage && !shared)
        *icon = MakeSmallIcon(image.iconColor, image.iconMask);
    if (image.CarriesBalloonImage())
        *balloon = MakeSmallIcon(image.balloonColor, image.balloonMask);
    data->hBalloonIcon = balloon->get();
    if (TrayDebug())
        DumpNotifyIconData(*data);
    if (image.version == 3) {
        data->cbSize = kNotifyIconDataV3Bytes;
        if (TrayDebug())
            VEK_LOG("Got version 3 - correcting cbSize\n");
    }
}

// AppendRemoteSuffix. A tip that leaves no room for the suffix is shortened so that the suffix
// still shows (never splitting a surrogate pair).
void AppendRemoteSuffix(NOTIFYICONDATAW* data)
{
    size_t length = wcsnlen(data->szTip, kTipChars);
    if (length == 0)
        return;
    const size_t room = kTipChars - 1 - kRemoteSuffixChars;
    if (length > room) {
        length = room;
        if (IS_HIGH_SURROGATE(data->szTip[length - 1]))
            --length;
    }
    memcpy(data->szTip + length, kRemoteSuffix, (kRemoteSuffixChars + 1) * sizeof(wchar_t));
}

void MirrorData(NOTIFYICONDATAW* data, const IconSnapshot& icon, bool keepCallback)
{
    data->hWnd = SessionWindowForTray();
    data->uID = static_cast<UINT>(icon.localKey);
    if (!keepCallback)
        data->uCallbackMessage = SystrayMessage();
}

// MyShell_NotifyIcon. *error: 0, or GetLastError of the failure.
bool MyShellNotifyIcon(DWORD message, NOTIFYICONDATAW* data, const IconSnapshot& icon, DWORD* error)
{
    if ((data->uFlags & NIF_GUID) && icon.hasGuid) {
        data->guidItem = icon.localGuid;
        if (TrayDebug())
            VEK_LOG("Using local GUID.\n");
    }
    SharedIcon hold = icon.localIcon;
    if ((data->dwState & NIS_SHAREDICON) && (data->dwStateMask & NIS_SHAREDICON)) {
        hold.reset();
        MutexLock lock(g_trayMutex);
        for (HashItem<DWORDKEY, SystrayIcon*>* it = g_table.First(); it; it = g_table.Next(it)) {
            if (it->value->remoteIcon == icon.remoteIcon && it->value->localIcon) {
                hold = it->value->localIcon;
                break;
            }
        }
    }
    data->hIcon = hold.get();
    *error = 0;
    for (int attempt = 1; attempt <= kNotifyTries; ++attempt) {
        if (TrayDebug())
            VEK_LOG("UID=%d\n", static_cast<int>(data->uID));
        if (CurrentTaskbarSeam().NotifyIcon(message, data)) {
            *error = 0; // an earlier try's time-out is not this call's result
            return true;
        }
        *error = GetLastError();
        if (*error != ERROR_TIMEOUT)
            return false;
        if (attempt < kNotifyTries)
            Sleep(kNotifyRetryMs);
    }
    VEK_LOG("MyShell_NotifyIcon (UNICODE): failed after %d tries\n", kNotifyTries);
    return false;
}

void SendTrayResult(const TrayIconKey& key, bool result, uint32_t error)
{
    TrayResult answer;
    answer.result = result ? 1 : 0;
    answer.errorCode = error;
    answer.key = key;
    SendChannelPayload(PKT_TRAY_RESULT, answer);
}

TrayIconKey KeyOf(const NotifyIconImage& image)
{
    TrayIconKey key;
    key.window = image.window;
    key.id = image.id;
    key.guid = image.guidItem;
    return key;
}

void LogIfFailed(bool ok, DWORD error)
{
    if (!ok)
        VEK_LOG("Shell_NotifyIcon (UNICODE) failed (%u)\n", static_cast<unsigned>(error));
}

void AddTrayIcon(const TrayRecord& record)
{
    const NotifyIconImage& image = record.image;
    NOTIFYICONDATAW data;
    UniqueIcon icon, balloon;
    BuildNotifyIconData(image, &data, &icon, &balloon);
    AppendRemoteSuffix(&data);

    IconSnapshot snapshot;
    bool found = false;
    {
        MutexLock lock(g_trayMutex);
        if (SystrayIcon* existing = FindIcon(data.uFlags, data.guidItem, image.window, image.id)) {
            found = true;
            snapshot = SnapshotOf(*existing);
        } else {
            std::unique_ptr<SystrayIcon> created(new SystrayIcon());
            created->localKey = g_nextKey++;
            if (TrayDebug())
                VEK_LOG("New systray icon, key=%d (version %d)\n", static_cast<int>(created->localKey),
                        static_cast<int>(image.version));
            created->remoteWindow = image.window;
            created->remoteId = image.id;
            created->remoteIcon = image.icon;
            created->callbackMessage = image.callbackMessage;
            created->localIcon = ShareIcon(std::move(icon));
            created->systemProcess = record.systemProcess;
            if (data.uFlags & NIF_GUID) {
                created->hasGuid = true;
                created->remoteGuid = data.guidItem;
                if (UuidCreate(&created->localGuid) != RPC_S_OK)
                    VEK_LOG("Failed to create local GUID\n");
            }
            snapshot = SnapshotOf(*created);
            g_table.Add(DWORDKEY(static_cast<DWORD>(created->localKey)), created.get());
            created.release();
            // Order tray -> track state.
            if (!record.systemProcess)
                TrackState::Instance().AddIcon();
        }
    }
    if (found) {
        VEK_LOG("Add system tray icon as modify\n");
        // The icon of the first add stays; this one is not used.
        icon.reset();
    }
    MirrorData(&data, snapshot, false);
    DWORD error = 0;
    const bool ok = MyShellNotifyIcon(found ? NIM_MODIFY : NIM_ADD, &data, snapshot, &error);
    LogIfFailed(ok, error);
    // The shell has its own copies: ours go before the answer.
    balloon.reset();
    snapshot.localIcon.reset();
    SendTrayResult(KeyOf(image), ok, error);
}

void DeleteTrayIcon(const TrayRecord& record)
{
    const NotifyIconImage& image = record.image;
    NOTIFYICONDATAW data;
    UniqueIcon icon, balloon;
    BuildNotifyIconData(image, &data, &icon, &balloon);
    icon.reset(); // a delete shows nothing
    IconSnapshot snapshot;
    {
        MutexLock lock(g_trayMutex);
        SystrayIcon* existing = FindIcon(data.uFlags, data.guidItem, image.window, image.id);
        if (existing)
            snapshot = SnapshotOf(*existing);
    }
    if (!snapshot.localKey) {
        VEK_LOG("Remove system tray icon - not found\n");
        SendTrayResult(KeyOf(image), false, kErrorNotMirrored);
        return;
    }
    if (TrayDebug())
        VEK_LOG("Remove system tray icon - found\n");
    MirrorData(&data, snapshot, true);
    DWORD error = 0;
    const bool ok = MyShellNotifyIcon(NIM_DELETE, &data, snapshot, &error);
    LogIfFailed(ok, error);

    // Forgotten before the answer goes out: whoever sees the answer finds the icon gone.
    std::unique_ptr<SystrayIcon> removed;
    {
        MutexLock lock(g_trayMutex);
        // "TaskbarCreated" on the session window's thread may have taken it meanwhile.
        HashItem<DWORDKEY, SystrayIcon*>* item = g_table.Find(DWORDKEY(static_cast<DWORD>(snapshot.localKey)));
        if (item) {
            removed.reset(item->value);
            g_table.Remove(item);
            delete item;
            if (!removed->systemProcess)
                TrackState::Instance().RemoveIcon();
        }
    }
    const bool tracked = removed && !removed->systemProcess;
    removed.reset();
    balloon.reset();
    snapshot.localIcon.reset();
    SendTrayResult(KeyOf(image), ok, error);
    if (tracked)
        CheckTrackState();
}

void ModifyTrayIcon(const TrayRecord& record)
{
    const NotifyIconImage& image = record.image;
    NOTIFYICONDATAW data;
    UniqueIcon icon, balloon;
    BuildNotifyIconData(image, &data, &icon, &balloon);
    IconSnapshot snapshot;
    SharedIcon old;
    {
        MutexLock lock(g_trayMutex);
        if (SystrayIcon* existing = FindIcon(data.uFlags, data.guidItem, image.window, image.id)) {
            // A modify that does not set the icon (a new tip, a balloon) keeps the record's icon:
            // a later shared-icon look-up or add-as-modify still needs it.
            if (image.flags & NIF_ICON) {
                old = std::move(existing->localIcon);
                existing->remoteIcon = image.icon;
                existing->localIcon = ShareIcon(std::move(icon));
            }
            snapshot = SnapshotOf(*existing);
        }
    }
    if (!snapshot.localKey) {
        VEK_LOG("Modify system tray icon - not found.\n");
        SendTrayResult(KeyOf(image), false, kErrorNotMirrored);
        return;
    }
    if (TrayDebug())
        VEK_LOG("Modify system tray icon - found.\n");
    AppendRemoteSuffix(&data);
    MirrorData(&data, snapshot, false);
    DWORD error = 0;
    const bool ok = MyShellNotifyIcon(NIM_MODIFY, &data, snapshot, &error);
    LogIfFailed(ok, error);
    // The old icon, once no call uses it any more, and the balloon icon go before the answer.
    old.reset();
    balloon.reset();
    snapshot.localIcon.reset();
    SendTrayResult(KeyOf(image), ok, error);
}

// SetTrayIconVersion and SetTrayIconFocus.
void SimpleTrayCommand(const TrayRecord& record, DWORD message, const char* name)
{
    const NotifyIconImage& image = record.image;
    NOTIFYICONDATAW data;
    UniqueIcon icon, balloon;
    BuildNotifyIconData(image, &data, &icon, &balloon);
    icon.reset();
    IconSnapshot snapshot;
    {
        MutexLock lock(g_trayMutex);
        if (SystrayIcon* existing = FindIcon(data.uFlags, data.guidItem, image.window, image.id))
            snapshot = SnapshotOf(*existing);
    }
    if (!snapshot.localKey) {
        VEK_LOG("%s system tray icon - not found.\n", name);
        SendTrayResult(KeyOf(image), false, kErrorNotMirrored);
        return;
    }
    if (TrayDebug())
        VEK_LOG("%s system tray icon - found.\n", name);
    AppendRemoteSuffix(&data);
    MirrorData(&data, snapshot, false);
    DWORD error = 0;
    const bool ok = MyShellNotifyIcon(message, &data, snapshot, &error);
    LogIfFailed(ok, error);
    balloon.reset();
    snapshot.localIcon.reset();
    SendTrayResult(KeyOf(image), ok, error);
    if (message == NIM_SETVERSION && TrayDebug())
        VEK_LOG("SETVERSION: %d (KEY=%d)\n", static_cast<int>(data.uVersion), static_cast<int>(snapshot.localKey));
}

void GetRectSystemTrayIcon(Packet& packet)
{
    TrayGetRectRequest request;
    PacketReader reader = packet.Reader();
    if (!ReadPayload(reader, &request) || reader.Remaining() != 0) {
        VEK_LOG("Dropped a malformed PKT_TRAY_GETRECT of %u bytes\n", packet.Size());
        return;
    }
    NOTIFYICONIDENTIFIER identifier = {};
    identifier.cbSize = sizeof identifier;
    identifier.hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.key.window));
    identifier.uID = request.key.id;
    identifier.guidItem = ToGuid(request.key.guid);
    const GUID& g = identifier.guidItem;
    VEK_LOG("NOTIFYICONIDENTIFIER (%d):\n", static_cast<int>(identifier.cbSize));
    VEK_LOG("cbSize   = %d\n", static_cast<int>(identifier.cbSize));
    VEK_LOG("hWnd     = 0x%lx\n", static_cast<unsigned long>(request.key.window));
    VEK_LOG("uID      = %d\n", static_cast<int>(identifier.uID));
    VEK_LOG("guidItem = %08x-%04x-%04x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x\n", static_cast<unsigned>(g.Data1),
            g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
            g.Data4[7]);
    VEK_LOG("-eod-\n");

    const bool byGuid = !IsZeroGuid(request.key.guid);
    IconSnapshot snapshot;
    {
        MutexLock lock(g_trayMutex);
        if (SystrayIcon* icon = FindIcon(byGuid ? NIF_GUID : 0, identifier.guidItem, request.key.window, request.key.id))
            snapshot = SnapshotOf(*icon);
    }
    if (!snapshot.localKey) {
        VEK_LOG("GetRectSystemTrayIcon - not found.\n");
        return;
    }
    identifier.hWnd = SessionWindowForTray();
    identifier.uID = static_cast<UINT>(snapshot.localKey);
    if (byGuid) {
        identifier.guidItem = snapshot.localGuid;
        VEK_LOG("Using local GUID.\n");
    }
    RECT rect = {};
    const HRESULT result = CurrentTaskbarSeam().NotifyIconGetRect(&identifier, &rect);
    if (FAILED(result)) {
        VEK_LOG("Shell_NotifyIconGetRect failed with code 0x%lx (%d)\n", static_cast<unsigned long>(result),
                static_cast<int>(result));
        return;
    }
    VEK_LOG("GetRectSystemTrayIcon: (%d/%d)-(%d/%d)\n", static_cast<int>(rect.left), static_cast<int>(rect.top),
            static_cast<int>(rect.right), static_cast<int>(rect.bottom));
    TrayGetRectAnswer answer;
    answer.top = rect.top;
    answer.left = rect.left;
    answer.bottom = rect.bottom;
    answer.right = rect.right;
    answer.key = request.key;
    SendChannelPayload(PKT_TRAY_GETRECT, answer);
}

// Forwards one event on a mirrored icon to its remote owner.
bool ForwardTrayEvent(int32_t key, bool version4, WPARAM wParam, UINT event)
{
    POINT cursor = {};
    GetCursorPos(&cursor);
    uint32_t remoteWindow = 0, callbackMessage = 0, remoteId = 0;
    {
        MutexLock lock(g_trayMutex);
        SystrayIcon* icon = FindByKey(key);
        if (!icon)
            return false;
        if (event == WM_MOUSEMOVE && icon->lastCursorX == cursor.x && icon->lastCursorY == cursor.y)
            return true;
        icon->lastCursorX = cursor.x;
        icon->lastCursorY = cursor.y;
        remoteWindow = icon->remoteWindow;
        callbackMessage = icon->callbackMessage;
        remoteId = icon->remoteId;
    }
    if (event == WM_RBUTTONDOWN)
        ActivationState::OnTrayRightButtonDown();
    if (TrayDebug())
        VEK_LOG(version4 ? "Sending systray v4 0x%lx (KEY=%d)\n" : "Sending systray 0x%lx (KEY=%d)\n",
                static_cast<unsigned long>(version4 ? wParam : event), static_cast<int>(key));
    // The remote program opens its menu now: the session window must come to the front for it.
    if (event == (version4 ? static_cast<UINT>(WM_CONTEXTMENU) : static_cast<UINT>(WM_RBUTTONUP))) {
        ClipHelper::Instance().ResetTick();
        if (HWND window = SessionWindowForTray())
            PostMessageW(window, WM_PLUGIN_FOREGROUND, 0, 0);
    }
    TrayMessage message;
    message.window = remoteWindow;
    message.callbackMessage = callbackMessage;
    message.x = cursor.x;
    message.y = cursor.y;
    if (version4) {
        message.notifyVersion = 4;
        message.wParam = static_cast<uint32_t>(wParam);
        message.lParam = ((remoteId & 0xFFFFu) << 16) | (event & 0xFFFFu);
    } else {
        message.notifyVersion = 0;
        message.wParam = remoteId;
        message.lParam = event;
    }
    SendChannelPayload(PKT_TRAY_MESSAGE, message);
    return true;
}

void LogEvent(WPARAM wParam, LPARAM lParam)
{
    const unsigned long l = static_cast<unsigned long>(lParam), w = static_cast<unsigned long>(wParam);
    VEK_LOG("LPARAM = 0x%lx, HI = 0x%lx, LO = 0x%lx\n", l, (l >> 16) & 0xFFFF, l & 0xFFFF);
    VEK_LOG("WPARAM = 0x%lx, HI = 0x%lx, LO = 0x%lx\n", w, (w >> 16) & 0xFFFF, w & 0xFFFF);
}

} // namespace

UINT SystrayMessage()
{
    UINT message = g_systrayMessage;
    if (!message) {
        message = RegisterWindowMessageW(L"SYSTRAYMESSAGE");
        g_systrayMessage = message;
    }
    return message;
}

void OnTrayPacket(Packet& packet)
{
    const uint32_t type = packet.Type();
    if (type == PKT_TRAY_GETRECT) {
        GetRectSystemTrayIcon(packet);
        return;
    }
    TrayRecord record;
    TrayIconKey key;
    const ReadResult read = ReadTrayRecord(packet, type == PKT_TRAY_ADD, &record, &key);
    if (read != ReadResult::kOk) {
        const char* name = PacketCodeName(type);
        VEK_LOG("Refused a malformed %s of %u bytes\n", name ? name : "tray packet", packet.Size());
        // The program's call in the session waits for an answer: fail it now.
        if (read == ReadResult::kRefused)
            SendTrayResult(key, false, ERROR_INVALID_DATA);
        return;
    }
    switch (type) {
    case PKT_TRAY_ADD:
        AddTrayIcon(record);
        break;
    case PKT_TRAY_DELETE:
        DeleteTrayIcon(record);
        break;
    case PKT_TRAY_MODIFY:
        ModifyTrayIcon(record);
        break;
    case PKT_TRAY_SETVERSION:
        SimpleTrayCommand(record, NIM_SETVERSION, "SetVersion");
        break;
    case PKT_TRAY_SETFOCUS:
        SimpleTrayCommand(record, NIM_SETFOCUS, "SetFocus");
        break;
    default:
        break;
    }
}

bool OnSystrayMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const UINT systray = g_systrayMessage;
    if (!systray || message != systray)
        return false;
    // A version-4 icon puts its uID in the high word of lParam (the event in the low word, the
    // anchor point in wParam); an older one has the uID in wParam and the event in lParam, whose
    // high word is then 0. Local keys start at 1, so the high word tells the forms apart: trying
    // wParam first would take a version-4 anchor point for another icon's key.
    const int32_t keyV4 = static_cast<int32_t>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF);
    const UINT eventV4 = static_cast<UINT>(lParam & 0xFFFF);
    bool known = false;
    {
        MutexLock lock(g_trayMutex);
        known = keyV4 != 0 && FindByKey(keyV4) != nullptr;
    }
    if (known) {
        if (TrayDebug() && eventV4 != WM_MOUSEMOVE)
            LogEvent(wParam, lParam);
        ForwardTrayEvent(keyV4, true, wParam, eventV4);
        return true;
    }
    if (static_cast<uintptr_t>(lParam) <= 0xFFFF && wParam <= 0x7FFFFFFF) {
        if (TrayDebug() && static_cast<UINT>(lParam) != WM_MOUSEMOVE)
            LogEvent(wParam, lParam);
        ForwardTrayEvent(static_cast<int32_t>(wParam), false, wParam, static_cast<UINT>(lParam));
    }
    return true;
}

void TaskbarAlive(HWND sessionWindow)
{
    if (g_reAddPending && static_cast<LONG>(GetTickCount() - g_reAddDeadline) >= 0) {
        g_reAddPending = false;
        const uint32_t missing = TrackState::Instance().ExpireExpected();
        if (missing) {
            VEK_LOG("%u tray icons not added again after TaskbarCreated: no longer waited for\n",
                    static_cast<unsigned>(missing));
            CheckTrackState();
        }
    }
    if (!g_taskbarAlive)
        return;
    NOTIFYICONDATAW probe = {};
    probe.cbSize = kNotifyIconDataV3Bytes;
    probe.hWnd = sessionWindow;
    probe.uID = kTaskbarProbeId;
    probe.uFlags = NIF_STATE;
    probe.dwState = NIS_HIDDEN;
    probe.dwStateMask = NIS_HIDDEN;
    bool added;
    {
        MutexLock lock(g_trayMutex);
        added = g_probeAdded;
    }
    if (CurrentTaskbarSeam().NotifyIcon(added ? NIM_MODIFY : NIM_ADD, &probe)) {
        MutexLock lock(g_trayMutex);
        g_probeAdded = true;
        return;
    }
    VEK_LOG("TaskbarAlive: %u\n", static_cast<unsigned>(GetLastError()));
    {
        MutexLock lock(g_trayMutex);
        g_probeAdded = false;
    }
    VEK_LOG("Marking taskbar dead..\n");
    g_taskbarAlive = false;
    SendChannelPayload(PKT_TASKBAR_CREATED, TaskbarCreated{0});
}

void MarkTaskbarAlive()
{
    {
        // The new taskbar does not hold the probe either: the next probe adds it again instead
        // of failing to modify it and declaring the new taskbar dead.
        MutexLock lock(g_trayMutex);
        g_probeAdded = false;
    }
    g_taskbarAlive = true;
}

void RemoveTrayIconsAfterTaskbarCreated()
{
    std::vector<std::unique_ptr<SystrayIcon>> taken;
    {
        MutexLock lock(g_trayMutex);
        taken = TakeAllLocked();
    }
    for (const std::unique_ptr<SystrayIcon>& icon : taken)
        VEK_LOG("Removing 0x%lx (%d)\n", static_cast<unsigned long>(icon->remoteWindow), static_cast<int>(icon->localKey));
    // The records and their icons go with the vector. The programs are asked to add their icons
    // again; those that do not are given up after the wait (TaskbarAlive).
    g_reAddDeadline = GetTickCount() + g_reAddWaitMs;
    g_reAddPending = true;
}

void RemoveAllTrayIcons()
{
    std::vector<std::unique_ptr<SystrayIcon>> taken;
    bool probeAdded;
    {
        MutexLock lock(g_trayMutex);
        taken = TakeAllLocked();
        probeAdded = g_probeAdded;
        g_probeAdded = false;
    }
    const HWND window = SessionWindowForTray();
    for (const std::unique_ptr<SystrayIcon>& icon : taken) {
        NOTIFYICONDATAW data = {};
        data.cbSize = kNotifyIconDataBytes;
        IconSnapshot snapshot = SnapshotOf(*icon);
        snapshot.localIcon.reset();
        if (icon->hasGuid) {
            data.uFlags = NIF_GUID;
        } else {
            data.hWnd = window;
            data.uID = static_cast<UINT>(icon->localKey);
        }
        DWORD error = 0;
        if (!MyShellNotifyIcon(NIM_DELETE, &data, snapshot, &error))
            VEK_LOG("Shell_NotifyIcon (UNICODE) failed (%d)\n", static_cast<int>(error));
    }
    if (probeAdded && window) {
        NOTIFYICONDATAW probe = {};
        probe.cbSize = kNotifyIconDataV3Bytes;
        probe.hWnd = window;
        probe.uID = kTaskbarProbeId;
        CurrentTaskbarSeam().NotifyIcon(NIM_DELETE, &probe);
    }
}

size_t TrayIconCount()
{
    MutexLock lock(g_trayMutex);
    return g_table.Count();
}

bool IsTaskbarMarkedAlive()
{
    return g_taskbarAlive;
}

void SetTrayReAddWaitMs(DWORD ms)
{
    g_reAddWaitMs = ms;
}
