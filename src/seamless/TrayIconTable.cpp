/*
 * Mirrors the remote session's notification-area icons into the local notification area, each
 * under the session window and a local key taken from Tray().nextKey. Packets arrive at
 * OnTrayPacket, which decodes a record and finds or creates the SystrayIcon in the shared hash
 * table under the tray mutex. It copies what the command needs into an IconSnapshot, calls the
 * shell through the taskbar seam outside the lock, then answers with PKT_TRAY_RESULT. Clicks on
 * the local icons come back as the registered systray message, are mapped by key to the remote
 * window, id and callback, and go out as PKT_TRAY_MESSAGE. Records of non-system processes are
 * counted in the track state, with the tray mutex taken before the track-state one.
 */
#include "TrayIconTable.h"

#include "ActivationState.h"
#include "ChannelConnection.h"
#include "PluginSession.h"
#include "SessionWindow.h"
#include "SystrayIcon.h"
#include "TaskbarProbe.h"
#include "TaskbarSeam.h"
#include "TrayRecord.h"

#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/TrayPackets.h>
#include <libcommon/WireGuidConvert.h>

#include <cstring>
#include <memory>
#include <rpc.h>
#include <vector>

namespace {

// Shell_NotifyIconW is tried up to three times, 100 ms apart, but only while it fails with
// ERROR_TIMEOUT; any other error ends the loop at once.
constexpr int kNotifyTries = 3;
constexpr DWORD kNotifyRetryMs = 100;
// The answer to a command for an icon that is not mirrored.
constexpr uint32_t kErrorNotMirrored = 23;

TrayState& Tray()
{
    return PluginSession::Get().Tray();
}

bool SameGuid(const GUID& a, const GUID& b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// Prefers a freshly found session window and remembers it in the tray state, so a later call that
// cannot find one still gets the last window seen (null if none was ever found).
HWND SessionWindowForTray()
{
    if (HWND window = FindSessionWindow()) {
        Tray().sessionWindow = window;
        return window;
    }
    return Tray().sessionWindow;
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

// The snapshot holds its own reference to localIcon, so the icon stays usable during the shell
// call even if another thread replaces or removes the record.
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
    // Local keys start at 1, so 0 and negative values, such as an old-form wParam that is no key,
    // never reach the table.
    if (key <= 0)
        return nullptr;
    HashItem<DWORDKEY, SystrayIcon*>* item = Tray().table.Find(DWORDKEY(static_cast<DWORD>(key)));
    return item ? item->value : nullptr;
}

// Under the tray mutex. FindSystrayIcon.
SystrayIcon* FindIcon(uint32_t flags, const GUID& guid, uint32_t window, uint32_t id)
{
    Hash<DWORDKEY, SystrayIcon*>& table = Tray().table;
    for (HashItem<DWORDKEY, SystrayIcon*>* it = table.First(); it; it = table.Next(it)) {
        SystrayIcon* icon = it->value;
        // A GUID command matches only records created with a GUID, by their remote GUID; any other
        // command matches by remote window and id. The search walks the whole table.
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
    Hash<DWORDKEY, SystrayIcon*>& table = Tray().table;
    // Takes the current first item each time because Remove changes the table; each record's
    // ownership moves to the vector and only the hash item is deleted here.
    while (HashItem<DWORDKEY, SystrayIcon*>* item = table.First()) {
        taken.emplace_back(item->value);
        table.Remove(item);
        delete item;
    }
    return taken;
}

void MirrorData(NOTIFYICONDATAW* data, const IconSnapshot& icon, bool keepCallback)
{
    data->hWnd = SessionWindowForTray();
    data->uID = static_cast<UINT>(icon.localKey);
    // Delete passes keepCallback true and keeps the decoded callback message; the other commands
    // point the local icon's callbacks at the registered systray message.
    if (!keepCallback)
        data->uCallbackMessage = SystrayMessage();
}

// MyShell_NotifyIcon. *error: 0, or GetLastError of the failure.
bool MyShellNotifyIcon(DWORD message, NOTIFYICONDATAW* data, const IconSnapshot& icon, DWORD* error)
{
    // With NIF_GUID and a record that has a local GUID, the local GUID made at add time replaces
    // the remote one in the call.
    if ((data->uFlags & NIF_GUID) && icon.hasGuid) {
        data->guidItem = icon.localGuid;
        if (TrayDebug())
            VEK_LOG("Using local GUID.\n");
    }
    SharedIcon hold = icon.localIcon;
    // A shared icon (state and mask both carry NIS_SHAREDICON) has no image of its own: it borrows
    // the local icon of the first record mirroring the same remote icon handle, or gets none.
    if ((data->dwState & NIS_SHAREDICON) && (data->dwStateMask & NIS_SHAREDICON)) {
        hold.reset();
        TrayState& tray = Tray();
        MutexLock lock(tray.mutex);
        for (HashItem<DWORDKEY, SystrayIcon*>* it = tray.table.First(); it; it = tray.table.Next(it)) {
            if (it->value->remoteIcon == icon.remoteIcon && it->value->localIcon) {
                hold = it->value->localIcon;
                break;
            }
        }
    }
    // hold keeps the own or borrowed icon referenced until the function returns, across every try.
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
        // GetLastError is read straight after the failed call, before logging or sleeping can
        // change it.
        if (*error != ERROR_TIMEOUT)
            return false;
        if (attempt < kNotifyTries)
            Sleep(kNotifyRetryMs);
    }
    VEK_LOG("MyShell_NotifyIcon (UNICODE): failed after %d tries\n", kNotifyTries);
    return false;
}

// NIM_DELETE of a mirrored icon by its local name: its local GUID, or the session window and key.
bool DeleteByLocalName(const IconSnapshot& icon, HWND sessionWindow, DWORD* error)
{
    // A GUID icon is named by its local GUID alone (MyShellNotifyIcon fills it in), any other by
    // session window and local key, the same names the add used.
    NOTIFYICONDATAW data = {};
    data.cbSize = kNotifyIconDataBytes;
    if (icon.hasGuid) {
        data.uFlags = NIF_GUID;
    } else {
        data.hWnd = sessionWindow;
        data.uID = static_cast<UINT>(icon.localKey);
    }
    return MyShellNotifyIcon(NIM_DELETE, &data, icon, error);
}

bool IsMirrored(int32_t key)
{
    MutexLock lock(Tray().mutex);
    return FindByKey(key) != nullptr;
}

// Each decoded add, delete, modify, set-version and set-focus command sends exactly one of these,
// echoing the remote key so the waiting call in the session can be matched.
void SendTrayResult(const TrayIconKey& key, bool result, uint32_t error)
{
    TrayResult answer;
    answer.result = result ? 1 : 0;
    answer.errorCode = error;
    answer.key = key;
    SendChannelPayload(PKT_TRAY_RESULT, answer);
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
    // The built data still names the remote window, id and icon; MirrorData later puts the local
    // window and key in their place.
    BuildNotifyIconData(image, &data, &icon, &balloon);
    AppendRemoteSuffix(&data);

    IconSnapshot snapshot;
    bool found = false;
    {
        MutexLock lock(Tray().mutex);
        // A second add for an icon already mirrored goes to the shell as NIM_MODIFY on the
        // existing record, which keeps its key, GUID and first icon.
        if (SystrayIcon* existing = FindIcon(data.uFlags, data.guidItem, image.window, image.id)) {
            found = true;
            snapshot = SnapshotOf(*existing);
        } else {
            std::unique_ptr<SystrayIcon> created(new SystrayIcon());
            // Keys are taken from nextKey and incremented under the tray mutex, so concurrent adds
            // get distinct keys; a localKey of 0 means "not found" elsewhere.
            created->localKey = Tray().nextKey++;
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
            // The table owns the record from Add on, so the unique_ptr lets go only after the hash
            // item holds it.
            Tray().table.Add(DWORDKEY(static_cast<DWORD>(created->localKey)), created.get());
            created.release();
            // Order tray -> track state.
            if (!record.systemProcess)
                PluginSession::Get().Track().AddIcon();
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
    if (ok && !found && !IsMirrored(snapshot.localKey)) {
        // Leaving the channel or "TaskbarCreated" (the session window's thread) took the record
        // between the table and the add, and its delete came too early: without this one the
        // icon would stay, with nothing behind it, beside the one the program adds again.
        VEK_LOG("Systray icon %d dropped while it was added\n", static_cast<int>(snapshot.localKey));
        DWORD removeError = 0;
        LogIfFailed(DeleteByLocalName(snapshot, data.hWnd, &removeError), removeError);
    }
    // The shell has its own copies: ours go before the answer.
    balloon.reset();
    snapshot.localIcon.reset();
    SendTrayResult(TrayKeyOf(image), ok, error);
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
        MutexLock lock(Tray().mutex);
        SystrayIcon* existing = FindIcon(data.uFlags, data.guidItem, image.window, image.id);
        if (existing)
            snapshot = SnapshotOf(*existing);
    }
    // localKey stays 0 when no record matched, since real keys start at 1; the remote call is then
    // failed with kErrorNotMirrored and the shell is not called.
    if (!snapshot.localKey) {
        VEK_LOG("Remove system tray icon - not found\n");
        SendTrayResult(TrayKeyOf(image), false, kErrorNotMirrored);
        return;
    }
    if (TrayDebug())
        VEK_LOG("Remove system tray icon - found\n");
    MirrorData(&data, snapshot, true);
    DWORD error = 0;
    // The shell delete runs before the record leaves the table; a failed delete still removes the
    // record, and the remote is told the shell's error.
    const bool ok = MyShellNotifyIcon(NIM_DELETE, &data, snapshot, &error);
    LogIfFailed(ok, error);

    // Forgotten before the answer goes out: whoever sees the answer finds the icon gone.
    std::unique_ptr<SystrayIcon> removed;
    {
        TrayState& tray = Tray();
        MutexLock lock(tray.mutex);
        // "TaskbarCreated" on the session window's thread may have taken it meanwhile.
        HashItem<DWORDKEY, SystrayIcon*>* item = tray.table.Find(DWORDKEY(static_cast<DWORD>(snapshot.localKey)));
        // Looked up again by key rather than through the earlier pointer, which TakeAllLocked on
        // another thread may have freed; when the record is gone no counter changes.
        if (item) {
            removed.reset(item->value);
            tray.table.Remove(item);
            delete item;
            if (!removed->systemProcess)
                PluginSession::Get().Track().RemoveIcon();
        }
    }
    // tracked is read before the record is freed; the idle check then runs after the answer, with
    // no tray lock held.
    const bool tracked = removed && !removed->systemProcess;
    removed.reset();
    balloon.reset();
    snapshot.localIcon.reset();
    SendTrayResult(TrayKeyOf(image), ok, error);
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
        MutexLock lock(Tray().mutex);
        if (SystrayIcon* existing = FindIcon(data.uFlags, data.guidItem, image.window, image.id)) {
            // A modify that does not set the icon (a new tip, a balloon) keeps the record's icon:
            // a later shared-icon look-up or add-as-modify still needs it.
            if (image.flags & NIF_ICON) {
                // Moved out under the lock but freed only after NIM_MODIFY, so the shell is
                // switched to the new icon before the old handle goes.
                old = std::move(existing->localIcon);
                existing->remoteIcon = image.icon;
                existing->localIcon = ShareIcon(std::move(icon));
            }
            snapshot = SnapshotOf(*existing);
        }
    }
    if (!snapshot.localKey) {
        VEK_LOG("Modify system tray icon - not found.\n");
        SendTrayResult(TrayKeyOf(image), false, kErrorNotMirrored);
        return;
    }
    if (TrayDebug())
        VEK_LOG("Modify system tray icon - found.\n");
    AppendRemoteSuffix(&data);
    // Modify points the callbacks at the systray message again, as the add did, since the decoded
    // data carries the remote program's callback message.
    MirrorData(&data, snapshot, false);
    DWORD error = 0;
    const bool ok = MyShellNotifyIcon(NIM_MODIFY, &data, snapshot, &error);
    LogIfFailed(ok, error);
    // The old icon, once no call uses it any more, and the balloon icon go before the answer.
    old.reset();
    balloon.reset();
    snapshot.localIcon.reset();
    SendTrayResult(TrayKeyOf(image), ok, error);
}

// SetTrayIconVersion and SetTrayIconFocus.
void SimpleTrayCommand(const TrayRecord& record, DWORD message, const char* name)
{
    const NotifyIconImage& image = record.image;
    NOTIFYICONDATAW data;
    UniqueIcon icon, balloon;
    BuildNotifyIconData(image, &data, &icon, &balloon);
    // Set-version and set-focus draw nothing, so any decoded icon is freed before the call.
    icon.reset();
    IconSnapshot snapshot;
    {
        MutexLock lock(Tray().mutex);
        if (SystrayIcon* existing = FindIcon(data.uFlags, data.guidItem, image.window, image.id))
            snapshot = SnapshotOf(*existing);
    }
    if (!snapshot.localKey) {
        VEK_LOG("%s system tray icon - not found.\n", name);
        SendTrayResult(TrayKeyOf(image), false, kErrorNotMirrored);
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
    SendTrayResult(TrayKeyOf(image), ok, error);
    // uVersion shares storage with uTimeout in NOTIFYICONDATAW, so this logs the value
    // BuildNotifyIconData copied from timeoutOrVersion.
    if (message == NIM_SETVERSION && TrayDebug())
        VEK_LOG("SETVERSION: %d (KEY=%d)\n", static_cast<int>(data.uVersion), static_cast<int>(snapshot.localKey));
}

void GetRectSystemTrayIcon(Packet& packet)
{
    TrayGetRectRequest request;
    PacketReader reader = packet.Reader();
    // A payload that is too short or has bytes left over is dropped without any answer.
    if (!ReadPayload(reader, &request) || reader.Remaining() != 0) {
        VEK_LOG("Dropped a malformed PKT_TRAY_GETRECT of %u bytes\n", packet.Size());
        return;
    }
    NOTIFYICONIDENTIFIER identifier = {};
    identifier.cbSize = sizeof identifier;
    // The remote window travels as a 32-bit word and is widened back to a handle; these remote
    // values are only logged and used to find the record.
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

    // A request carrying a GUID (IsZeroGuid false) is looked up by remote GUID, otherwise by
    // remote window and id, the same rule FindIcon applies to NIF_GUID.
    const bool byGuid = !IsZeroGuid(request.key.guid);
    IconSnapshot snapshot;
    {
        MutexLock lock(Tray().mutex);
        if (SystrayIcon* icon = FindIcon(byGuid ? NIF_GUID : 0, identifier.guidItem, request.key.window, request.key.id))
            snapshot = SnapshotOf(*icon);
    }
    if (!snapshot.localKey) {
        VEK_LOG("GetRectSystemTrayIcon - not found.\n");
        return;
    }
    // The identifier is then switched to the local icon's names: session window and key, plus the
    // local GUID when searching by GUID.
    identifier.hWnd = SessionWindowForTray();
    identifier.uID = static_cast<UINT>(snapshot.localKey);
    if (byGuid) {
        identifier.guidItem = snapshot.localGuid;
        VEK_LOG("Using local GUID.\n");
    }
    RECT rect = {};
    // Not-found and a failing shell call send no PKT_TRAY_GETRECT answer; only a success answers,
    // with the rectangle and the request's own key.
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
    // The cursor is read once, before the lock, and serves both the mouse-move filter and the
    // coordinates sent.
    POINT cursor = {};
    GetCursorPos(&cursor);
    uint32_t remoteWindow = 0, callbackMessage = 0, remoteId = 0;
    {
        MutexLock lock(Tray().mutex);
        SystrayIcon* icon = FindByKey(key);
        // False for an unknown key; OnSystrayMessage does not use the result.
        if (!icon)
            return false;
        // A WM_MOUSEMOVE at the stored cursor position is swallowed yet counts as handled; other
        // events are sent and update the stored position.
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
        // The clip tick is reset for this event even when no session window is found.
        PluginSession::Get().Clip().ResetTick();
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
        // Rebuilt in the version-4 shape from the remote id: remote id 7 and WM_CONTEXTMENU (0x7B)
        // give 0x0007007B, and wParam keeps the local anchor point.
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
    // Registered on first use and cached in the tray state; RegisterWindowMessageW returns the
    // same value for the same name system-wide, and its 0 on failure leaves the cache empty so the
    // next call tries again.
    UINT message = Tray().systrayMessage;
    if (!message) {
        message = RegisterWindowMessageW(L"SYSTRAYMESSAGE");
        Tray().systrayMessage = message;
    }
    return message;
}

void OnTrayPacket(Packet& packet)
{
    const uint32_t type = packet.Type();
    // GETRECT has its own request layout and is handled before the record decoder.
    if (type == PKT_TRAY_GETRECT) {
        GetRectSystemTrayIcon(packet);
        return;
    }
    TrayRecord record;
    TrayIconKey key;
    // Only an add carries the leading system-process word.
    const TrayReadResult read = ReadTrayRecord(packet, type == PKT_TRAY_ADD, &record, &key);
    // kRefused means the key could still be read, so the remote call is failed; kUnreadable sends
    // nothing because there is no key to answer with.
    if (read != TrayReadResult::kOk) {
        const char* name = PacketCodeName(type);
        VEK_LOG("Refused a malformed %s of %u bytes\n", name ? name : "tray packet", packet.Size());
        // The program's call in the session waits for an answer: fail it now.
        if (read == TrayReadResult::kRefused)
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
    // Any other type is ignored after decoding.
    default:
        break;
    }
}

bool OnSystrayMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message is not registered here, so until SystrayMessage has run no message matches.
    const UINT systray = Tray().systrayMessage;
    if (!systray || message != systray)
        return false;
    // A version-4 icon puts its uID in the high word of lParam (the event in the low word, the
    // anchor point in wParam); an older one has the uID in wParam and the event in lParam, whose
    // high word is then 0. Local keys start at 1, so the high word tells the forms apart: trying
    // wParam first would take a version-4 anchor point for another icon's key.
    const int32_t keyV4 = static_cast<int32_t>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF);
    // Example: lParam 0x00030205 gives key 3 and event 0x205; if key 3 is mirrored, it is
    // forwarded as version 4 with wParam as the anchor.
    const UINT eventV4 = static_cast<UINT>(lParam & 0xFFFF);
    bool known = false;
    {
        MutexLock lock(Tray().mutex);
        known = keyV4 != 0 && FindByKey(keyV4) != nullptr;
    }
    if (known) {
        if (TrayDebug() && eventV4 != WM_MOUSEMOVE)
            LogEvent(wParam, lParam);
        ForwardTrayEvent(keyV4, true, wParam, eventV4);
        return true;
    }
    // The old form is taken only when lParam has no high word and wParam fits a non-negative
    // int32; a wParam that names no mirrored key is dropped by ForwardTrayEvent. A message of the
    // registered type counts as handled even when nothing was forwarded.
    if (static_cast<uintptr_t>(lParam) <= 0xFFFF && wParam <= 0x7FFFFFFF) {
        if (TrayDebug() && static_cast<UINT>(lParam) != WM_MOUSEMOVE)
            LogEvent(wParam, lParam);
        ForwardTrayEvent(static_cast<int32_t>(wParam), false, wParam, static_cast<UINT>(lParam));
    }
    return true;
}

void RemoveTrayIconsAfterTaskbarCreated()
{
    std::vector<std::unique_ptr<SystrayIcon>> taken;
    {
        MutexLock lock(Tray().mutex);
        // The records leave the table under the lock, but no NIM_DELETE is sent because the
        // restarted taskbar holds none of them; an add or delete in flight then finds its key gone
        // (see the checks in AddTrayIcon and DeleteTrayIcon).
        taken = TakeAllLocked();
    }
    for (const std::unique_ptr<SystrayIcon>& icon : taken)
        VEK_LOG("Removing 0x%lx (%d)\n", static_cast<unsigned long>(icon->remoteWindow), static_cast<int>(icon->localKey));
    // The records and their icons go with the vector. The programs are asked to add their icons
    // again; those that do not are given up after the wait (TaskbarAlive).
    StartTrayReAddWait();
}

void RemoveAllTrayIcons()
{
    std::vector<std::unique_ptr<SystrayIcon>> taken;
    bool probeAdded;
    {
        TrayState& tray = Tray();
        MutexLock lock(tray.mutex);
        // Records and the probe flag are taken in one lock, so a second call finds an empty table
        // and passes false for the probe.
        taken = TakeAllLocked();
        probeAdded = tray.probeAdded;
        tray.probeAdded = false;
    }
    // The shell deletes run outside the lock, under each record's local name; failures are only
    // logged, and the records are freed when the vector goes.
    const HWND window = SessionWindowForTray();
    for (const std::unique_ptr<SystrayIcon>& icon : taken) {
        IconSnapshot snapshot = SnapshotOf(*icon);
        snapshot.localIcon.reset();
        DWORD error = 0;
        if (!DeleteByLocalName(snapshot, window, &error))
            VEK_LOG("Shell_NotifyIcon (UNICODE) failed (%d)\n", static_cast<int>(error));
    }
    DeleteTaskbarProbe(window, probeAdded);
}

size_t TrayIconCount()
{
    TrayState& tray = Tray();
    MutexLock lock(tray.mutex);
    return tray.table.Count();
}
