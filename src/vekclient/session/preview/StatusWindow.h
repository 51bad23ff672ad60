#pragma once
// The connection preview of a RemoteApp connection: the status panel at the top (logo, activity
// bar, waiting text, the program's icon and name), the session window's control host scaled into
// the middle so that it shows the part of the remote desktop where the program will appear, and
// the button bar (CCtrlWindow) at the bottom. The session window decides when to enter and leave
// the preview; this window places the parts (PreviewGeometry.h) and restores the host at the end.
// Log lines carry the category RemoteAppPreview.
#include "session/host/WindowImpl.h"
#include "session/preview/CtrlWindow.h"
#include "session/preview/PreviewGeometry.h"

#include <QRect>
#include <QString>

class FLogo;
class NativeParentWidget;
class QGroupBox;
class QLabel;
class QPixmap;

class CStatusWindow : public vekhost::WindowImpl<CStatusWindow, PreviewChildTraits> {
public:
    CStatusWindow();
    ~CStatusWindow() override;

    static vekhost::WindowClassInfo GetWndClassInfo();

    VEK_BEGIN_MSG_MAP(CStatusWindow)
        VEK_MESSAGE_HANDLER(WM_CREATE, OnCreate)
        VEK_MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        VEK_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    VEK_END_MSG_MAP()

    // Keeps both windows; creates the status window and the button bar as children of the parent
    // (once); desktop rectangle = the union of all screens moved to start at 0,0, visible
    // rectangle = the primary screen relative to that union; focuses the host. False when a child
    // window cannot be created.
    bool attach(HWND parent, HWND host);
    // Desktop and visible rectangle = the primary screen ("SetSingleMonitor()").
    void setSingleMonitor();
    // Desktop and visible rectangle = the span work area ("SetSpanMode()").
    void setSpanMode();
    // The waiting text of the own seamless mode ("SetVEKRemoteAppMode()").
    void setVEKRemoteAppMode();
    // Places the three parts in the parent's client area.
    void layout();
    // Ends the preview: title back, host region removed (when one was set), children hidden, the
    // host moved to 0,0 with the client size.
    void leave();
    // Saves the parent's current title (when not empty) and sets text.
    void setParentTitle(const QString& text);
    void setGroupTitle(const QString& text);
    void setAppText(const QString& text);
    void setAppIcon(const QPixmap& pixmap);

    CCtrlWindow& ctrlWindow() { return m_ctrl; }
    HWND parentWindow() const { return m_parent; }
    HWND hostWindow() const { return m_host; }
    QRect desktopRect() const { return m_desktop; }
    QRect visibleRect() const { return m_visible; }
    bool hasRegion() const { return m_regionSet; }
    QString savedTitle() const { return m_savedTitle; }
    NativeParentWidget* content() const { return m_content; }
    FLogo* logo() const { return m_logo; }
    QGroupBox* groupBox() const { return m_group; }
    QLabel* appText() const { return m_appText; }
    QLabel* appIcon() const { return m_appIcon; }

private:
    LRESULT OnCreate(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnEraseBackground(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    // The Qt content goes with its native parent, before the window handle dies under it.
    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    void destroyContent();

    HWND m_parent = nullptr;
    HWND m_host = nullptr;
    CCtrlWindow m_ctrl;
    QRect m_desktop = QRect(QPoint(0, 0), QPoint(-1, -1));
    QRect m_visible = QRect(QPoint(0, 0), QPoint(-1, -1));
    bool m_regionSet = false; // the host window owns the region once it is set
    QString m_savedTitle;
    NativeParentWidget* m_content = nullptr; // owned
    FLogo* m_logo = nullptr;
    QGroupBox* m_group = nullptr;
    QLabel* m_appIcon = nullptr;
    QLabel* m_appText = nullptr;
};
