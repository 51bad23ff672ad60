#pragma once
// The button bar at the bottom of the connection preview: "Details" opens or closes the view of the
// session, "Cancel" ends the connection. Both are passed to the session window as WM_USER (wParam
// the new expanded flag) and WM_USER + 1.
#include "session/host/WindowImpl.h"

#include <QObject>

class NativeParentWidget;
class QFrame;
class QPushButton;

using PreviewChildTraits = vekhost::WindowTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>;

class CCtrlWindow : public QObject, public vekhost::WindowImpl<CCtrlWindow, PreviewChildTraits> {
    Q_OBJECT
public:
    CCtrlWindow();
    ~CCtrlWindow() override;

    static vekhost::WindowClassInfo GetWndClassInfo();

    VEK_BEGIN_MSG_MAP(CCtrlWindow)
        VEK_MESSAGE_HANDLER(WM_CREATE, OnCreate)
        VEK_MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        VEK_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    VEK_END_MSG_MAP()

    NativeParentWidget* content() const { return m_content; }
    QPushButton* detailsButton() const { return m_details; }
    QPushButton* cancelButton() const { return m_cancel; }
    int expanded() const { return m_expanded; }

public slots:
    void OnBnDetails();
    void OnBnCancel();

private:
    LRESULT OnCreate(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnEraseBackground(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    // The Qt content goes with its native parent, before the window handle dies under it.
    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    void destroyContent();

    NativeParentWidget* m_content = nullptr; // owned
    QPushButton* m_details = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_expanded = 1;
};
