/*
 * Each operator compares two payload records field by field and returns true only when every
 * listed field matches. Most of them put the fields of both records into std::tie tuples of
 * references, so nothing is copied, and tuple equality compares the fields pairwise with each
 * field type's own ==. The records that hold another record reuse the operator for it: TrayAdd
 * uses NotifyIconImage's, and the tray rect and result records use TrayIconKey's. So those inner
 * operators must be declared before the records that use them.
 */
#pragma once
// Field-by-field equality of the payload records of the channel (tests and fuzz harnesses only:
// the product never compares records).

#include <libcommon/HelloPackets.h>
#include <libcommon/NotifyIconImage.h>
#include <libcommon/PayloadCodec.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/TrayPackets.h>
#include <libcommon/WindowPackets.h>
#include <libcommon/WorkAreaPackets.h>

#include <tuple>

// EmptyPayload carries no fields, so any two are equal.
inline bool operator==(const EmptyPayload&, const EmptyPayload&) { return true; }
inline bool operator==(const ShellHello& a, const ShellHello& b)
{
    return a.sessionGuid == b.sessionGuid && a.graceTime == b.graceTime && a.startOptions == b.startOptions;
}
inline bool operator==(const ClientHello& a, const ClientHello& b)
{
    // Both tie lists must name the same fields in the same order; a field left out of them, or not
    // added when the record grows, is never compared.
    return std::tie(a.echo, a.startOptions, a.notifyIconVersion, a.windows7) ==
           std::tie(b.echo, b.startOptions, b.notifyIconVersion, b.windows7);
}
inline bool operator==(const WindowChanged& a, const WindowChanged& b)
{
    return std::tie(a.window, a.left, a.top, a.right, a.bottom, a.exStyle, a.state, a.iconic, a.visible) ==
           std::tie(b.window, b.left, b.top, b.right, b.bottom, b.exStyle, b.state, b.iconic, b.visible);
}
inline bool operator==(const WindowNew& a, const WindowNew& b)
{
    return std::tie(a.window, a.known, a.modulePath) == std::tie(b.window, b.known, b.modulePath);
}
inline bool operator==(const WindowTitle& a, const WindowTitle& b)
{
    return std::tie(a.window, a.title) == std::tie(b.window, b.title);
}
inline bool operator==(const WindowIcon& a, const WindowIcon& b)
{
    // The icon pixel fields are compared with their own types' ==, so two icons are equal only
    // when all four pixel fields match as well as the window.
    return std::tie(a.window, a.smallColor, a.smallMask, a.bigColor, a.bigMask) ==
           std::tie(b.window, b.smallColor, b.smallMask, b.bigColor, b.bigMask);
}
inline bool operator==(const WindowTarget& a, const WindowTarget& b) { return a.window == b.window; }
inline bool operator==(const WindowMinimize& a, const WindowMinimize& b)
{
    return std::tie(a.window, a.code) == std::tie(b.window, b.code);
}
inline bool operator==(const PopupSystemMenu& a, const PopupSystemMenu& b)
{
    return std::tie(a.window, a.x, a.y) == std::tie(b.window, b.x, b.y);
}
inline bool operator==(const WorkAreaRequest& a, const WorkAreaRequest& b) { return a.backgroundColor == b.backgroundColor; }
inline bool operator==(const WorkArea& a, const WorkArea& b)
{
    return std::tie(a.left, a.top, a.right, a.bottom) == std::tie(b.left, b.top, b.right, b.bottom);
}
inline bool operator==(const BackgroundColor& a, const BackgroundColor& b) { return a.color == b.color; }
inline bool operator==(const DisconnectRequest& a, const DisconnectRequest& b) { return a.graceTimeMs == b.graceTimeMs; }
inline bool operator==(const TaskbarCreated& a, const TaskbarCreated& b) { return a.alive == b.alive; }
inline bool operator==(const ExecuteRequest& a, const ExecuteRequest& b) { return a.appStruct == b.appStruct; }
inline bool operator==(const NotifyIconImage& a, const NotifyIconImage& b)
{
    // Every stored field of the notify icon, the image flags and their pixel data included, is in
    // both lists at the same position, so records that differ in any one of them compare unequal.
    return std::tie(a.version, a.window, a.id, a.flags, a.callbackMessage, a.icon, a.state, a.stateMask,
                    a.timeoutOrVersion, a.infoFlags, a.guidItem, a.balloonIcon, a.tip, a.info, a.infoTitle,
                    a.hasIconImage, a.iconColor, a.iconMask, a.hasBalloonImage, a.balloonColor, a.balloonMask) ==
           std::tie(b.version, b.window, b.id, b.flags, b.callbackMessage, b.icon, b.state, b.stateMask,
                    b.timeoutOrVersion, b.infoFlags, b.guidItem, b.balloonIcon, b.tip, b.info, b.infoTitle,
                    b.hasIconImage, b.iconColor, b.iconMask, b.hasBalloonImage, b.balloonColor, b.balloonMask);
}
// Uses the NotifyIconImage operator declared above, so the whole icon image takes part in the
// comparison.
inline bool operator==(const TrayAdd& a, const TrayAdd& b) { return a.systemProcess == b.systemProcess && a.image == b.image; }
inline bool operator==(const TrayMessage& a, const TrayMessage& b)
{
    return std::tie(a.window, a.callbackMessage, a.notifyVersion, a.wParam, a.lParam, a.x, a.y) ==
           std::tie(b.window, b.callbackMessage, b.notifyVersion, b.wParam, b.lParam, b.x, b.y);
}
inline bool operator==(const TrayIconKey& a, const TrayIconKey& b)
{
    // Window, id and guid must all match; this key operator is reused by the three tray records
    // below.
    return a.window == b.window && a.id == b.id && a.guid == b.guid;
}
inline bool operator==(const TrayGetRectRequest& a, const TrayGetRectRequest& b) { return a.key == b.key; }
inline bool operator==(const TrayGetRectAnswer& a, const TrayGetRectAnswer& b)
{
    // The rect fields keep their own top, left, bottom, right order on both sides, and the key is
    // compared apart with TrayIconKey's operator.
    return std::tie(a.top, a.left, a.bottom, a.right) == std::tie(b.top, b.left, b.bottom, b.right) && a.key == b.key;
}
inline bool operator==(const TrayResult& a, const TrayResult& b)
{
    return a.result == b.result && a.errorCode == b.errorCode && a.key == b.key;
}
