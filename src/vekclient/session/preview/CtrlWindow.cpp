/*
 * A Win32 child window that hosts a Qt button bar. WM_CREATE builds a NativeParentWidget inside
 * the window holding a Details and a Cancel button, and the buttons' slots report to the parent
 * window through SendMessageW. The Qt content is destroyed at WM_DESTROY or by the destructor,
 * whichever comes first; destroyContent clears the pointers, so the second call deletes nothing.
 */
#include "session/preview/CtrlWindow.h"

#include "session/preview/NativeParentWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

CCtrlWindow::CCtrlWindow() = default;

CCtrlWindow::~CCtrlWindow()
{
    // The base destroys the window after this; the Qt content must go first.
    destroyContent();
}

vekhost::WindowClassInfo CCtrlWindow::GetWndClassInfo()
{
    // No background brush is set; WM_ERASEBKGND is answered without painting.
    return {L"VekPreviewButtonBar", CS_HREDRAW | CS_VREDRAW, nullptr, IDC_ARROW};
}

LRESULT CCtrlWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    // Every layout and widget below is parented to m_content, so deleting m_content deletes them
    // all with it.
    m_content = new NativeParentWidget(m_hWnd);
    auto* verticalLayout = new QVBoxLayout(m_content);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(0);

    auto* frame = new QFrame(m_content);
    frame->setObjectName(QStringLiteral("frUI"));
    frame->setMinimumHeight(50);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    verticalLayout->addWidget(frame);

    auto* horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_details = new QPushButton(QStringLiteral("Details"), frame);
    m_details->setObjectName(QStringLiteral("bnDetails"));
    m_details->setIcon(QIcon(QStringLiteral(":/images/images/ButtonDown.png")));
    m_details->setIconSize(QSize(32, 32));
    horizontalLayout->addWidget(m_details);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), frame);
    m_cancel->setObjectName(QStringLiteral("bnCancel"));
    horizontalLayout->addWidget(m_cancel);

    connect(m_details, &QPushButton::clicked, this, &CCtrlWindow::OnBnDetails);
    connect(m_cancel, &QPushButton::clicked, this, &CCtrlWindow::OnBnCancel);
    // Starts expanded, matching the ButtonDown icon set above.
    m_expanded = 1;
    m_content->move(0, 0);
    m_content->show();
    return 0;
}

LRESULT CCtrlWindow::OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&)
{
    return 1; // the Qt content covers the window
}

LRESULT CCtrlWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    destroyContent();
    // Clearing handled lets the message go on to DefWindowProc once the content is gone.
    handled = FALSE;
    return 0;
}

void CCtrlWindow::destroyContent()
{
    delete m_content;
    m_content = nullptr;
    m_details = nullptr;
    m_cancel = nullptr;
}

void CCtrlWindow::OnBnDetails()
{
    if (m_expanded) {
        m_details->setIcon(QIcon(QStringLiteral(":/images/images/ButtonUp.png")));
        m_expanded = 0;
    } else {
        m_details->setIcon(QIcon(QStringLiteral(":/images/images/ButtonDown.png")));
        m_expanded = 1;
    }
    // SendMessageW waits until the parent has handled the change; wParam 1 means expanded, 0
    // collapsed. Example: a click while expanded sends 0.
    SendMessageW(GetParent(m_hWnd), WM_USER, static_cast<WPARAM>(m_expanded), 0);
}

void CCtrlWindow::OnBnCancel()
{
    SendMessageW(GetParent(m_hWnd), WM_USER + 1, 0, 0);
}
