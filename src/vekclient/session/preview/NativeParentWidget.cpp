#include "session/preview/NativeParentWidget.h"

#include <QWindow>

NativeParentWidget::NativeParentWidget(HWND parent) : QWidget(nullptr, Qt::FramelessWindowHint), m_parent(parent)
{
    // The widget gets a native window of its own, which Qt's Windows platform re-parents into the
    // foreign window as a WS_CHILD window; from then on it moves with the parent and is clipped by it.
    setAttribute(Qt::WA_NativeWindow);
    winId();
    m_foreignParent = QWindow::fromWinId(reinterpret_cast<WId>(parent));
    if (QWindow* own = windowHandle())
        own->setParent(m_foreignParent);
}

NativeParentWidget::~NativeParentWidget()
{
    // The widget's native window goes first; the foreign window only stands for the parent and
    // never destroys it.
    if (QWindow* own = windowHandle())
        own->setParent(nullptr);
    hide();
    destroy();
    delete m_foreignParent;
}

HWND NativeParentWidget::handle() const
{
    return reinterpret_cast<HWND>(const_cast<NativeParentWidget*>(this)->winId());
}
