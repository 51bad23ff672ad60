#include "session/preview/NativeParentWidget.h"

NativeParentWidget::NativeParentWidget(HWND parent) : m_parent(parent) {}
NativeParentWidget::~NativeParentWidget() = default;
HWND NativeParentWidget::handle() const { return nullptr; }
