#pragma once
// A Qt widget whose parent is a native Win32 window: the preview's child windows are plain Win32
// windows (they live inside the session window beside the control's host), and their content is
// built with Qt. The widget becomes a native child window of the given window (WS_CHILD, no frame)
// through a foreign QWindow that stands for the native parent; its geometry is relative to the
// parent's client area. Qt offers no such widget of its own.
#include <QWidget>
#include <windows.h>

class QWindow;

class NativeParentWidget : public QWidget {
    Q_OBJECT
public:
    explicit NativeParentWidget(HWND parent);
    ~NativeParentWidget() override;

    HWND parentWindow() const { return m_parent; }
    // The widget's own native window.
    HWND handle() const;

private:
    HWND m_parent;
    QWindow* m_foreignParent = nullptr; // owned
};
