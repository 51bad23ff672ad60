#include "session/preview/StatusWindow.h"

CStatusWindow::CStatusWindow() = default;
CStatusWindow::~CStatusWindow() = default;
vekhost::WindowClassInfo CStatusWindow::GetWndClassInfo() { return {L"VekPreviewStatusWindow", 0, nullptr, IDC_ARROW}; }
bool CStatusWindow::attach(HWND parent, HWND host) { m_parent = parent; m_host = host; return false; }
void CStatusWindow::setSingleMonitor() {}
void CStatusWindow::setSpanMode() {}
void CStatusWindow::setVEKRemoteAppMode() {}
void CStatusWindow::layout() {}
void CStatusWindow::leave() {}
void CStatusWindow::setParentTitle(const QString&) {}
void CStatusWindow::setGroupTitle(const QString&) {}
void CStatusWindow::setAppText(const QString&) {}
void CStatusWindow::setAppIcon(const QPixmap&) {}
LRESULT CStatusWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
LRESULT CStatusWindow::OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
void CStatusWindow::destroyContent() {}
