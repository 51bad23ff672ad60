#pragma once
// The control container window: a child window of class "AtlAxWinLic90" (also registered as
// "AtlAxWin90") that holds one ActiveX control and plays its site. The session window creates it
// with CreateWindowEx, attaches the control it already created (AxAttachControl) and keeps the
// container's IUnknown.
//
// What the container does for the control:
//   - site objects: client site, in-place site and frame (one object), ambient properties
//     through IDispatch (user mode on, no hatching or grab handles, the user's locale);
//   - attaching: SetClientSite first when the control asks for it (OLEMISC_SETCLIENTSITEFIRST),
//     IPersistStreamInit::InitNew, SetClientSite otherwise, then in-place activation;
//   - WM_SIZE: IOleInPlaceObject::SetObjectRects with the client rectangle;
//   - WM_SETFOCUS: the focus goes on to the control's own window;
//   - WM_DESTROY: IOleObject::Close(OLECLOSE_NOSAVE) and SetClientSite(NULL), so that the control
//     lets go of the site before the window and before anyone frees its library; then every
//     pointer to the control is released.
// All calls return HRESULTs; nothing throws through the window procedure.

#include <windows.h>
#include <unknwn.h>

namespace vekhost {

extern const wchar_t kAxWinClass[];    // "AtlAxWin90"
extern const wchar_t kAxWinLicClass[]; // "AtlAxWinLic90"

// Registers both container classes for the module of the program; true when they exist.
bool AxWinInit();
// Unregisters them (after the message loop; fails harmlessly while a container window exists).
void AxWinTerm();

// Attaches control to the container window and, when container is given, hands out the
// container's IUnknown (a new reference). E_INVALIDARG when window is no container, E_FAIL when
// it already holds a control.
HRESULT AxAttachControl(IUnknown* control, HWND window, IUnknown** container);
// The control held by a container window (a new reference), E_FAIL when none.
HRESULT AxGetControl(HWND window, IUnknown** control);

} // namespace vekhost
