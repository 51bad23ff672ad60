#include "session/preview/CtrlWindow.h"

CCtrlWindow::CCtrlWindow() = default;
CCtrlWindow::~CCtrlWindow() = default;
vekhost::WindowClassInfo CCtrlWindow::GetWndClassInfo() { return {L"VekPreviewCtrlWindow", 0, nullptr, IDC_ARROW}; }
void CCtrlWindow::OnBnDetails() {}
void CCtrlWindow::OnBnCancel() {}
LRESULT CCtrlWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
LRESULT CCtrlWindow::OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
void CCtrlWindow::destroyContent() {}
