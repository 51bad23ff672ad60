/*
 * Builds and places the preview's status panel and its two sibling windows. OnCreate fills the
 * native child window with a Qt widget tree: a logo frame above a status frame whose group box
 * holds the program's icon and name. attach creates that window and the button bar as children of
 * the session window and records the desktop and visible rectangles. layout asks layoutPreview
 * where each part goes and applies the result to all three windows, and leave hides the children
 * and gives the host the whole client area again. The rectangle setters only store values, so they
 * take effect at the next layout.
 */
#include "session/preview/StatusWindow.h"

#include "app/log/LogCategory.h"
#include "app/util/Screens.h"
#include "dialogs/branding/FLogo.h"
#include "session/preview/NativeParentWidget.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const char kWaitingText[] =
    "<font size=2 color=#10e>Waiting for RemoteApp programs to start...<br>For more information, please press the "
    "Details-button below.</font>";
const char kOwnModeWaitingText[] =
    "<font size=2 color=#10e>Waiting for <font color=#f00><b>VEK</b> </font>RemoteApp programs to start...<br>For "
    "more information, please press the Details-button below.</font>";
constexpr int kStatusIndent = 70;
// Longest parent title setParentTitle keeps; the buffer has one more place for the terminating
// NUL, and GetWindowTextW cuts longer titles to fit.
constexpr int kTitleChars = 260;

// Writes the outputs only on success; a null window or a failed GetClientRect returns false, and
// layout then does nothing while leave stops after hiding the children.
bool clientSize(HWND window, int* width, int* height)
{
    RECT client;
    if (!window || !GetClientRect(window, &client))
        return false;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
    return true;
}

} // namespace

CStatusWindow::CStatusWindow() = default;

CStatusWindow::~CStatusWindow()
{
    // The base destroys the window after this; the Qt content must go first.
    destroyContent();
}

// CS_HREDRAW and CS_VREDRAW repaint the whole window on each resize, which layout causes every
// time it runs.
vekhost::WindowClassInfo CStatusWindow::GetWndClassInfo()
{
    return {L"VekPreviewStatus", CS_HREDRAW | CS_VREDRAW, nullptr, IDC_ARROW};
}

// Every widget member is created here, on WM_CREATE, so until then they are null, which is why
// each setter checks its pointer first.
LRESULT CStatusWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    m_content = new NativeParentWidget(m_hWnd);
    auto* verticalLayout = new QVBoxLayout(m_content);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(0);

    auto* logoContainer = new QFrame(m_content);
    logoContainer->setObjectName(QStringLiteral("frLogoContainer"));
    // Equal minimum and maximum heights fix the logo frame at 64 pixels; 16777215 is Qt's maximum
    // widget size, so the width stays free.
    logoContainer->setMinimumSize(0, 64);
    logoContainer->setMaximumSize(16777215, 64);
    logoContainer->setFrameShape(QFrame::StyledPanel);
    logoContainer->setFrameShadow(QFrame::Raised);
    verticalLayout->addWidget(logoContainer);

    auto* status = new QFrame(m_content);
    status->setObjectName(QStringLiteral("frStatus"));
    status->setMinimumHeight(84);
    status->setFrameShape(QFrame::StyledPanel);
    status->setFrameShadow(QFrame::Raised);
    verticalLayout->addWidget(status);

    auto* horizontalLayout = new QHBoxLayout(status);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_group = new QGroupBox(status);
    m_group->setObjectName(QStringLiteral("gbStatus"));
    m_group->setMinimumHeight(64);
    horizontalLayout->addWidget(m_group);

    auto* horizontalLayout2 = new QHBoxLayout(m_group);
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout2"));
    // The fixed 40-pixel spacer indents the icon, and stretch 1 gives the text label all remaining
    // width.
    horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_appIcon = new QLabel(m_group);
    m_appIcon->setObjectName(QStringLiteral("icApp"));
    horizontalLayout2->addWidget(m_appIcon);
    m_appText = new QLabel(m_group);
    m_appText->setObjectName(QStringLiteral("laApp"));
    horizontalLayout2->addWidget(m_appText, 1);

    m_logo = new FLogo(logoContainer);
    m_logo->attachTo(logoContainer);
    // The logo is drawn in the rectangle at 5,2 of size 63 by 58, and the waiting text is indented
    // 70 pixels beside it.
    m_logo->setLogo(QStringLiteral(":/images/resources/logo.svg"), QRectF(5, 2, 63, 58));
    m_logo->setStatusText(QString::fromLatin1(kWaitingText), kStatusIndent);
    m_logo->setAnimated(true);

    // The content is not sized here; layout resizes it to the client width and
    // PreviewStatusHeight.
    m_content->move(0, 0);
    m_content->show();
    return 0;
}

LRESULT CStatusWindow::OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&)
{
    return 1; // the Qt content covers the window
}

LRESULT CStatusWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    destroyContent();
    // FALSE marks the message as unhandled, so processing continues past this map after the
    // content is gone.
    handled = FALSE;
    return 0;
}

// Deleting m_content also deletes the widgets parented to it, so the other pointers are only
// nulled. A second call (WM_DESTROY, then the destructor) deletes a null pointer, which does
// nothing.
void CStatusWindow::destroyContent()
{
    delete m_content;
    m_content = nullptr;
    m_logo = nullptr;
    m_group = nullptr;
    m_appIcon = nullptr;
    m_appText = nullptr;
}

bool CStatusWindow::attach(HWND parent, HWND host)
{
    m_parent = parent;
    m_host = host;
    const RECT tiny = {0, 0, 1, 1};
    // Windows are created only once, so a repeated attach keeps the existing children; the 1-by-1
    // size lasts until layout sizes them.
    if (!m_hWnd && !Create(parent, tiny, nullptr, WS_CHILD | WS_VISIBLE, 0, 1))
        return false;
    if (!m_ctrl.m_hWnd && !m_ctrl.Create(parent, tiny, nullptr, WS_CHILD | WS_VISIBLE, 0, 1))
        return false;
    // The control draws the union of all screens; the preview shows the primary screen's part.
    const QRect all = virtualDesktopRect();
    // Example: a 1920x1080 primary screen at 0,0 and a 1280x1024 screen at -1280,0 give a union of
    // -1280,0 at 3200x1080. The desktop becomes 0,0 at 3200x1080, and the visible rectangle
    // becomes 1280,0 at 1920x1080.
    m_desktop = all.translated(-all.topLeft());
    m_visible = screenRect(-1).translated(-all.topLeft());
    SetFocus(m_host);
    return true;
}

void CStatusWindow::setSingleMonitor()
{
    qDebug() << LogRemoteAppPreview << "SetSingleMonitor()";
    // Desktop equals visible, so the offset that scaleHostIntoArea uses is zero and the whole
    // rectangle fills the middle area; unlike attach, it is not moved to start at 0,0.
    m_desktop = m_visible = screenRect(-1);
}

void CStatusWindow::setSpanMode()
{
    qDebug() << LogRemoteAppPreview << "SetSpanMode()";
    m_desktop = m_visible = spanWorkArea();
}

void CStatusWindow::setVEKRemoteAppMode()
{
    qDebug() << LogRemoteAppPreview << "SetVEKRemoteAppMode()";
    // Before WM_CREATE there is no logo, and the call changes nothing.
    if (m_logo)
        m_logo->setStatusText(QString::fromLatin1(kOwnModeWaitingText), kStatusIndent);
}

void CStatusWindow::layout()
{
    int w = 0, h = 0;
    if (!clientSize(m_parent, &w, &h))
        return;
    // On top of the control's host, and shown again after an earlier leave.
    const UINT front = SWP_NOACTIVATE | SWP_SHOWWINDOW;
    // The status panel always spans the full width at 148 pixels, whatever the client height.
    // Example: a 1000x700 client gives the status at 0,0 of 1000x148 and the button bar at 0,652
    // of 1000x48, which leaves 504 pixels of middle for the host.
    SetWindowPos(m_hWnd, HWND_TOP, 0, 0, w, PreviewStatusHeight, front);
    if (m_content)
        m_content->resize(w, PreviewStatusHeight);

    const PreviewLayout layout = layoutPreview(QSize(w, h), m_desktop, m_visible);
    if (m_host) {
        if (layout.hostScaled) {
            const RegionBox& box = layout.host.region;
            // The host window owns the region once it is set.
            if (HRGN region = CreateRectRgn(box.left, box.top, box.right, box.bottom)) {
                // m_regionSet becomes true only when the host took the region; on failure the
                // region is still this code's and is deleted.
                if (SetWindowRgn(m_host, region, TRUE))
                    m_regionSet = true;
                else
                    DeleteObject(region);
            }
            // The region is in the host's own coordinates, so it stays valid when the host is
            // moved and resized here.
            MoveWindow(m_host, layout.host.position.x(), layout.host.position.y(), layout.host.size.width(),
                       layout.host.size.height(), TRUE);
        } else {
            // When the client is too short for a middle area, the host keeps its size and only
            // moves below the visible client area.
            SetWindowPos(m_host, nullptr, layout.hostOutOfSight.x(), layout.hostOutOfSight.y(), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    const QRect bar = layout.buttonBar;
    SetWindowPos(m_ctrl.m_hWnd, HWND_TOP, bar.x(), bar.y(), bar.width(), bar.height(), front);
    if (NativeParentWidget* content = m_ctrl.content())
        content->resize(bar.width(), bar.height());
    // Focus goes back to the host after the children are shown, so keyboard input reaches the
    // control and not the panels.
    if (m_host)
        SetFocus(m_host);
}

void CStatusWindow::leave()
{
    // The title is restored first; the region is then removed before the host is stretched, so the
    // stretched host is not clipped to the preview's region.
    setParentTitle(m_savedTitle);
    if (m_regionSet && m_host) {
        SetWindowRgn(m_host, nullptr, TRUE);
        m_regionSet = false;
    }
    if (m_hWnd)
        ShowWindow(m_hWnd, SW_HIDE);
    if (m_ctrl.m_hWnd)
        ShowWindow(m_ctrl.m_hWnd, SW_HIDE);
    int w = 0, h = 0;
    if (!clientSize(m_parent, &w, &h))
        return;
    qDebug() << LogRemoteAppPreview << QStringLiteral("Move AxWindow (rap destroy): %1/%2").arg(w).arg(h);
    if (m_host)
        MoveWindow(m_host, 0, 0, w, h, FALSE);
}

void CStatusWindow::setParentTitle(const QString& text)
{
    if (!m_parent)
        return;
    const QString newTitle = text; // text may be the saved title itself (leave)
    wchar_t title[kTitleChars + 1] = {};
    // The current title is saved only when it is non-empty, so an empty title never overwrites an
    // earlier saved one.
    if (GetWindowTextW(m_parent, title, kTitleChars + 1) > 0)
        m_savedTitle = QString::fromWCharArray(title);
    SetWindowTextW(m_parent, reinterpret_cast<const wchar_t*>(newTitle.utf16()));
}

void CStatusWindow::setGroupTitle(const QString& text)
{
    if (m_group)
        m_group->setTitle(text);
}

void CStatusWindow::setAppText(const QString& text)
{
    if (m_appText)
        m_appText->setText(text);
}

void CStatusWindow::setAppIcon(const QPixmap& pixmap)
{
    if (m_appIcon)
        m_appIcon->setPixmap(pixmap);
}
