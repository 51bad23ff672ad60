#pragma once
// The RDP ActiveX control's COM interfaces as its type library lays them out, for the client (which
// calls the real control through them) and for the testbed's stand-in control (which implements
// them). MinGW ships no declaration of these interfaces, so they are declared here once.
//
// Slot order. The control is called through vtables, so each interface lists its methods in the
// type library's order, base interface first, and every property as its accessor pair in that
// order (most put before get; a few get before put). The reference pages list members
// alphabetically and are no guide to the order; a wrong order would go unnoticed against a
// stand-in built from this header and crash against the real control. How the order was checked:
//   1. Every interface was written from a raw-interface listing that the compiler's #import
//      generates from the control's type library (the type library of mstscax.dll, version 1.0,
//      LIBID {8C11EFA1-92C3-11D1-BC1E-00C04FA31489}, as published in an open-source remote-access
//      host that checks in that listing), interface by interface, in vtable order.
//   2. The result was compared, interface by interface, with a second, independent transcription:
//      the .NET interop assembly that tlbimp generates from the same type library (published
//      decompiled), whose method tokens run in vtable order; the whole-chain slot counts below
//      (kSlots...) come from that second listing and are checked at compile time against the lists
//      in this file, so a missing, doubled or misplaced accessor pair fails the build.
//      The two listings agree on every interface the client uses. They differ only at the very
//      end of IMsRdpClientAdvancedSettings8, where the newer #import listing has ClientProtocolSpec
//      after BandwidthDetection and the older interop listing stops at BandwidthDetection; the
//      client never calls that interface (the AdvancedSettings8 property answers
//      IMsRdpClientAdvancedSettings7), so the newer layout is kept.
//   3. The event DISPIDs and argument types of IMsTscAxEvents come from that interop assembly too
//      (an event interface is a dispinterface: only the DISPIDs matter, not an order).
// IUnknown adds 3 slots and IDispatch 7; a dual interface's first own method is slot 7.
//
// Each interface's own methods are an X-list: VEK_<interface>(PROP, PROPG, GET, PUT, OBJ, METHOD)
// expands every entry through one of six macros, so that this header (pure declarations) and the
// stand-in (property store and call log) expand the same list and cannot drift apart:
//   PROP(T, N)     put_N(T) then get_N(T*)
//   PROPG(T, N)    get_N(T*) then put_N(T)
//   GET(T, N)      get_N(T*)                 read-only property
//   PUT(T, N)      put_N(T)                  write-only property
//   OBJ(I, N)      get_N(I**)                child object
//   METHOD(N, A)   N A                       anything else, A the parenthesised parameter list

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

// ---- Enumerations of the type library (32-bit, as MIDL lays enums out) ----
enum AutoReconnectContinueState : LONG {
    autoReconnectContinueAutomatic = 0,
    autoReconnectContinueStop = 1,
    autoReconnectContinueManual = 2,
};
enum RemoteProgramResult : LONG {
    remoteAppResultOk = 0,
    remoteAppResultLocked = 1,
    remoteAppResultProtocolError = 2,
    remoteAppResultNotInWhitelist = 3,
    remoteAppResultNetworkPathDenied = 4,
    remoteAppResultFileNotFound = 5,
    remoteAppResultFailure = 6,
    remoteAppResultHookNotLoaded = 7,
};
enum ExtendedDisconnectReasonCode : LONG {
    exDiscReasonNoInfo = 0,
    exDiscReasonAPIInitiatedDisconnect = 1,
    exDiscReasonAPIInitiatedLogoff = 2,
    exDiscReasonServerIdleTimeout = 3,
    exDiscReasonServerLogonTimeout = 4,
    exDiscReasonReplacedByOtherConnection = 5,
    exDiscReasonOutOfMemory = 6,
    exDiscReasonServerDeniedConnection = 7,
    exDiscReasonServerDeniedConnectionFips = 8,
    exDiscReasonServerInsufficientPrivileges = 9,
    exDiscReasonServerFreshCredsRequired = 10,
    exDiscReasonRdpEncInvalidCredentials = 768,
    exDiscReasonProtocolRangeStart = 4096,
    exDiscReasonProtocolRangeEnd = 32767,
};
enum ControlCloseStatus : LONG {
    controlCloseCanProceed = 0,
    controlCloseWaitForEvents = 1,
};
enum RedirectionWarningType : LONG {
    RedirectionWarningTypeDefault = 0,
    RedirectionWarningTypeUnsigned = 1,
    RedirectionWarningTypeUnknown = 2,
    RedirectionWarningTypeUser = 3,
    RedirectionWarningTypeThirdPartySigned = 4,
    RedirectionWarningTypeTrusted = 5,
};
enum ClientSpec : LONG {
    FullMode = 0,
    ThinClientMode = 1,
    SmallCacheMode = 2,
};

struct IMsTscDebug; // never called; only its getter's slot matters

// ---- The X-lists, one per interface, own methods only ----
#define VEK_IMsTscSecuredSettings(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(BSTR, StartProgram) PROP(BSTR, WorkDir) PROP(LONG, FullScreen)

#define VEK_IMsRdpClientSecuredSettings(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(LONG, KeyboardHookMode) PROP(LONG, AudioRedirectionMode)

#define VEK_IMsRdpClientSecuredSettings2(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROPG(BSTR, PCB)

#define VEK_IMsTscAdvancedSettings(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(LONG, Compress) PROP(LONG, BitmapPeristence) PROP(LONG, allowBackgroundInput) \
    PUT(BSTR, KeyBoardLayoutStr) PUT(BSTR, PluginDlls) PUT(BSTR, IconFile) PUT(LONG, IconIndex) \
    PROP(LONG, ContainerHandledFullScreen) PROP(LONG, DisableRdpdr)

#define VEK_IMsRdpClientAdvancedSettings(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(LONG, SmoothScroll) PROP(LONG, AcceleratorPassthrough) PROP(LONG, ShadowBitmap) \
    PROP(LONG, TransportType) PROP(LONG, SasSequence) PROP(LONG, EncryptionEnabled) \
    PROP(LONG, DedicatedTerminal) PROP(LONG, RDPPort) PROP(LONG, EnableMouse) \
    PROP(LONG, DisableCtrlAltDel) PROP(LONG, EnableWindowsKey) PROP(LONG, DoubleClickDetect) \
    PROP(LONG, MaximizeShell) PROP(LONG, HotKeyFullScreen) PROP(LONG, HotKeyCtrlEsc) \
    PROP(LONG, HotKeyAltEsc) PROP(LONG, HotKeyAltTab) PROP(LONG, HotKeyAltShiftTab) \
    PROP(LONG, HotKeyAltSpace) PROP(LONG, HotKeyCtrlAltDel) PROP(LONG, orderDrawThreshold) \
    PROP(LONG, BitmapCacheSize) PROP(LONG, BitmapVirtualCacheSize) PROP(LONG, ScaleBitmapCachesByBPP) \
    PROP(LONG, NumBitmapCaches) PROP(LONG, CachePersistenceActive) PUT(BSTR, PersistCacheDirectory) \
    PROP(LONG, brushSupportLevel) PROP(LONG, minInputSendInterval) PROP(LONG, InputEventsAtOnce) \
    PROP(LONG, maxEventCount) PROP(LONG, keepAliveInterval) PROP(LONG, shutdownTimeout) \
    PROP(LONG, overallConnectionTimeout) PROP(LONG, singleConnectionTimeout) PROP(LONG, KeyboardType) \
    PROP(LONG, KeyboardSubType) PROP(LONG, KeyboardFunctionKey) PROP(LONG, WinceFixedPalette) \
    PROP(VARIANT_BOOL, ConnectToServerConsole) PROP(LONG, BitmapPersistence) \
    PROP(LONG, MinutesToIdleTimeout) PROP(VARIANT_BOOL, SmartSizing) \
    PROP(BSTR, RdpdrLocalPrintingDocName) PROP(BSTR, RdpdrClipCleanTempDirString) \
    PROP(BSTR, RdpdrClipPasteInfoString) PUT(BSTR, ClearTextPassword) \
    PROP(VARIANT_BOOL, DisplayConnectionBar) PROP(VARIANT_BOOL, PinConnectionBar) \
    PROP(VARIANT_BOOL, GrabFocusOnConnect) PROP(BSTR, LoadBalanceInfo) \
    PROP(VARIANT_BOOL, RedirectDrives) PROP(VARIANT_BOOL, RedirectPrinters) \
    PROP(VARIANT_BOOL, RedirectPorts) PROP(VARIANT_BOOL, RedirectSmartCards) \
    PROP(LONG, BitmapVirtualCache16BppSize) PROP(LONG, BitmapVirtualCache24BppSize) \
    PROP(LONG, PerformanceFlags) PUT(VARIANT*, ConnectWithEndpoint) \
    PROP(VARIANT_BOOL, NotifyTSPublicKey)

#define VEK_IMsRdpClientAdvancedSettings2(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    GET(VARIANT_BOOL, CanAutoReconnect) PROP(VARIANT_BOOL, EnableAutoReconnect) \
    PROP(LONG, MaxReconnectAttempts)

#define VEK_IMsRdpClientAdvancedSettings3(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(VARIANT_BOOL, ConnectionBarShowMinimizeButton) PROP(VARIANT_BOOL, ConnectionBarShowRestoreButton)

#define VEK_IMsRdpClientAdvancedSettings4(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(UINT, AuthenticationLevel)

#define VEK_IMsRdpClientAdvancedSettings5(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(VARIANT_BOOL, RedirectClipboard) PROP(UINT, AudioRedirectionMode) \
    PROP(VARIANT_BOOL, ConnectionBarShowPinButton) PROP(VARIANT_BOOL, PublicMode) \
    PROP(VARIANT_BOOL, RedirectDevices) PROP(VARIANT_BOOL, RedirectPOSDevices) \
    PROP(LONG, BitmapVirtualCache32BppSize)

#define VEK_IMsRdpClientAdvancedSettings6(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(VARIANT_BOOL, RelativeMouseMode) PROPG(BSTR, AuthenticationServiceClass) PROPG(BSTR, PCB) \
    PROP(LONG, HotKeyFocusReleaseLeft) PROP(LONG, HotKeyFocusReleaseRight) \
    PROP(VARIANT_BOOL, EnableCredSspSupport) GET(UINT, AuthenticationType) \
    PROP(VARIANT_BOOL, ConnectToAdministerServer)

#define VEK_IMsRdpClientAdvancedSettings7(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(VARIANT_BOOL, AudioCaptureRedirectionMode) PROP(UINT, VideoPlaybackMode) \
    PROP(VARIANT_BOOL, EnableSuperPan) PROP(ULONG, SuperPanAccelerationFactor) \
    PROP(VARIANT_BOOL, NegotiateSecurityLayer) PROP(UINT, AudioQualityMode) \
    PROP(VARIANT_BOOL, RedirectDirectX) PROP(UINT, NetworkConnectionType)

#define VEK_IMsRdpClientAdvancedSettings8(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(VARIANT_BOOL, BandwidthDetection) PROP(ClientSpec, ClientProtocolSpec)

#define VEK_IMsRdpClientTransportSettings(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(BSTR, GatewayHostname) PROP(ULONG, GatewayUsageMethod) PROP(ULONG, GatewayProfileUsageMethod) \
    PROP(ULONG, GatewayCredsSource) PROP(ULONG, GatewayUserSelectedCredsSource) \
    GET(LONG, GatewayIsSupported) GET(ULONG, GatewayDefaultUsageMethod)

#define VEK_IMsRdpClientTransportSettings2(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(ULONG, GatewayCredSharing) PROP(ULONG, GatewayPreAuthRequirement) \
    PROP(BSTR, GatewayPreAuthServerAddr) PROP(BSTR, GatewaySupportUrl) \
    PROP(BSTR, GatewayEncryptedOtpCookie) PROP(ULONG, GatewayEncryptedOtpCookieSize) \
    PROP(BSTR, GatewayUsername) PROP(BSTR, GatewayDomain) PUT(BSTR, GatewayPassword)

#define VEK_IMsRdpClientTransportSettings3(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(ULONG, GatewayCredSourceCookie) PROP(BSTR, GatewayAuthCookieServerAddr) \
    PROP(BSTR, GatewayEncryptedAuthCookie) PROP(ULONG, GatewayEncryptedAuthCookieSize) \
    PROP(BSTR, GatewayAuthLoginPage)

#define VEK_ITSRemoteProgram(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(VARIANT_BOOL, RemoteProgramMode) \
    METHOD(ServerStartProgram, (BSTR executablePath, BSTR filePath, BSTR workingDirectory, \
                                VARIANT_BOOL expandWorkingDirectory, BSTR arguments, \
                                VARIANT_BOOL expandArguments))

#define VEK_ITSRemoteProgram2(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PUT(BSTR, RemoteApplicationName) PUT(BSTR, RemoteApplicationProgram) PUT(BSTR, RemoteApplicationArgs)

#define VEK_IMsRdpClientShell(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    METHOD(Launch, ()) PROP(BSTR, RdpFileContents) \
    METHOD(SetRdpProperty, (BSTR property, VARIANT value)) \
    METHOD(GetRdpProperty, (BSTR property, VARIANT* value)) \
    GET(VARIANT_BOOL, IsRemoteProgramClientInstalled) PROP(VARIANT_BOOL, PublicMode) \
    METHOD(ShowTrustedSitesManagementDialog, ())

#define VEK_IMsRdpDevice(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    GET(BSTR, DeviceInstanceId) GET(BSTR, FriendlyName) GET(BSTR, DeviceDescription) \
    PROP(VARIANT_BOOL, RedirectionState)

#define VEK_IMsRdpDeviceCollection(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    METHOD(RescanDevices, (VARIANT_BOOL dynamicRedirection)) \
    METHOD(get_DeviceByIndex, (ULONG index, IMsRdpDevice** device)) \
    METHOD(get_DeviceById, (BSTR instanceId, IMsRdpDevice** device)) \
    GET(ULONG, DeviceCount)

#define VEK_IMsRdpDrive(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    GET(BSTR, Name) PROP(VARIANT_BOOL, RedirectionState)

#define VEK_IMsRdpDriveCollection(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    METHOD(RescanDrives, (VARIANT_BOOL dynamicRedirection)) \
    METHOD(get_DriveByIndex, (ULONG index, IMsRdpDrive** drive)) \
    GET(ULONG, DriveCount)

#define VEK_IMsTscAx(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(BSTR, Server) PROP(BSTR, Domain) PROP(BSTR, UserName) PROP(BSTR, DisconnectedText) \
    PROP(BSTR, ConnectingText) GET(short, Connected) PROP(LONG, DesktopWidth) \
    PROP(LONG, DesktopHeight) PROP(LONG, StartConnected) GET(LONG, HorizontalScrollBarVisible) \
    GET(LONG, VerticalScrollBarVisible) PUT(BSTR, FullScreenTitle) GET(LONG, CipherStrength) \
    GET(BSTR, Version) GET(LONG, SecuredSettingsEnabled) \
    OBJ(IMsTscSecuredSettings, SecuredSettings) OBJ(IMsTscAdvancedSettings, AdvancedSettings) \
    OBJ(IMsTscDebug, Debugger) METHOD(Connect, ()) METHOD(Disconnect, ()) \
    METHOD(CreateVirtualChannels, (BSTR channels)) \
    METHOD(SendOnVirtualChannel, (BSTR channel, BSTR data))

#define VEK_IMsRdpClient(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(LONG, ColorDepth) OBJ(IMsRdpClientAdvancedSettings, AdvancedSettings2) \
    OBJ(IMsRdpClientSecuredSettings, SecuredSettings2) \
    GET(ExtendedDisconnectReasonCode, ExtendedDisconnectReason) PROP(VARIANT_BOOL, FullScreen) \
    METHOD(SetVirtualChannelOptions, (BSTR channel, LONG options)) \
    METHOD(GetVirtualChannelOptions, (BSTR channel, LONG* options)) \
    METHOD(RequestClose, (ControlCloseStatus* status))

#define VEK_IMsRdpClient2(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    OBJ(IMsRdpClientAdvancedSettings2, AdvancedSettings3) PROP(BSTR, ConnectedStatusText)

#define VEK_IMsRdpClient3(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    OBJ(IMsRdpClientAdvancedSettings3, AdvancedSettings4)

#define VEK_IMsRdpClient4(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    OBJ(IMsRdpClientAdvancedSettings4, AdvancedSettings5)

#define VEK_IMsRdpClient5(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    OBJ(IMsRdpClientTransportSettings, TransportSettings) \
    OBJ(IMsRdpClientAdvancedSettings5, AdvancedSettings6) \
    METHOD(GetErrorDescription, (UINT disconnectReason, UINT extendedReason, BSTR* text)) \
    OBJ(ITSRemoteProgram, RemoteProgram) OBJ(IMsRdpClientShell, MsRdpClientShell)

#define VEK_IMsRdpClient6(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    OBJ(IMsRdpClientAdvancedSettings6, AdvancedSettings7) \
    OBJ(IMsRdpClientTransportSettings2, TransportSettings2)

#define VEK_IMsRdpClient7(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    OBJ(IMsRdpClientAdvancedSettings7, AdvancedSettings8) \
    OBJ(IMsRdpClientTransportSettings3, TransportSettings3) \
    METHOD(GetStatusText, (UINT statusCode, BSTR* text)) \
    OBJ(IMsRdpClientSecuredSettings2, SecuredSettings3) OBJ(ITSRemoteProgram2, RemoteProgram2)

#define VEK_IMsTscNonScriptable(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PUT(BSTR, ClearTextPassword) PROP(BSTR, PortablePassword) PROP(BSTR, PortableSalt) \
    PROP(BSTR, BinaryPassword) PROP(BSTR, BinarySalt) METHOD(ResetPassword, ())

#define VEK_IMsRdpClientNonScriptable(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    METHOD(NotifyRedirectDeviceChange, (UINT_PTR wParam, LONG_PTR lParam)) \
    METHOD(SendKeys, (LONG count, VARIANT_BOOL* keyUp, LONG* keyData))

#define VEK_IMsRdpClientNonScriptable2(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(HWND, UIParentWindowHandle)

#define VEK_IMsRdpClientNonScriptable3(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(VARIANT_BOOL, ShowRedirectionWarningDialog) PROP(VARIANT_BOOL, PromptForCredentials) \
    PROP(VARIANT_BOOL, NegotiateSecurityLayer) PROP(VARIANT_BOOL, EnableCredSspSupport) \
    PROP(VARIANT_BOOL, RedirectDynamicDrives) PROP(VARIANT_BOOL, RedirectDynamicDevices) \
    OBJ(IMsRdpDeviceCollection, DeviceCollection) OBJ(IMsRdpDriveCollection, DriveCollection) \
    PROP(VARIANT_BOOL, WarnAboutSendingCredentials) PROP(VARIANT_BOOL, WarnAboutClipboardRedirection) \
    PROP(BSTR, ConnectionBarText)

// PublisherCertificateChain takes a VARIANT* both ways, so it is spelled as two methods.
#define VEK_IMsRdpClientNonScriptable4(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(RedirectionWarningType, RedirectionWarningType) PROP(VARIANT_BOOL, MarkRdpSettingsSecure) \
    METHOD(put_PublisherCertificateChain, (VARIANT* chain)) \
    METHOD(get_PublisherCertificateChain, (VARIANT* chain)) \
    PROP(VARIANT_BOOL, WarnAboutPrinterRedirection) PROP(VARIANT_BOOL, AllowCredentialSaving) \
    PROP(VARIANT_BOOL, PromptForCredsOnClient) PROP(VARIANT_BOOL, LaunchedViaClientShellInterface) \
    PROP(VARIANT_BOOL, TrustedZoneSite)

#define VEK_IMsRdpClientNonScriptable5(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(VARIANT_BOOL, UseMultimon) GET(ULONG, RemoteMonitorCount) \
    METHOD(GetRemoteMonitorsBoundingBox, (LONG* left, LONG* top, LONG* right, LONG* bottom)) \
    GET(VARIANT_BOOL, RemoteMonitorLayoutMatchesLocal) PUT(VARIANT_BOOL, DisableConnectionBar) \
    PROP(VARIANT_BOOL, DisableRemoteAppCapsCheck) PROP(VARIANT_BOOL, WarnAboutDirectXRedirection) \
    PROP(VARIANT_BOOL, AllowPromptingForCredentials)

#define VEK_IMsRdpPreferredRedirectionInfo(PROP, PROPG, GET, PUT, OBJ, METHOD) \
    PROP(VARIANT_BOOL, UseRedirectionServerName)

// ---- Declaration: every entry a pure virtual method ----
#define VEK_DECL_PROP(T, N) \
    virtual HRESULT STDMETHODCALLTYPE put_##N(T value) = 0; \
    virtual HRESULT STDMETHODCALLTYPE get_##N(T* value) = 0;
#define VEK_DECL_PROPG(T, N) \
    virtual HRESULT STDMETHODCALLTYPE get_##N(T* value) = 0; \
    virtual HRESULT STDMETHODCALLTYPE put_##N(T value) = 0;
#define VEK_DECL_GET(T, N) virtual HRESULT STDMETHODCALLTYPE get_##N(T* value) = 0;
#define VEK_DECL_PUT(T, N) virtual HRESULT STDMETHODCALLTYPE put_##N(T value) = 0;
#define VEK_DECL_OBJ(I, N) virtual HRESULT STDMETHODCALLTYPE get_##N(I** value) = 0;
#define VEK_DECL_METHOD(N, A) virtual HRESULT STDMETHODCALLTYPE N A = 0;
#define VEK_DECLARE(LIST) \
    LIST(VEK_DECL_PROP, VEK_DECL_PROPG, VEK_DECL_GET, VEK_DECL_PUT, VEK_DECL_OBJ, VEK_DECL_METHOD)

// ---- Slot count of a list ----
#define VEK_COUNT2(...) +2
#define VEK_COUNT1(...) +1
#define VEK_SLOTS(LIST) (0 LIST(VEK_COUNT2, VEK_COUNT2, VEK_COUNT1, VEK_COUNT1, VEK_COUNT1, VEK_COUNT1))

#define VEK_INTERFACE(NAME, BASE) \
    struct NAME : public BASE { VEK_DECLARE(VEK_##NAME) };

struct IMsRdpDevice;
struct IMsRdpDrive;

VEK_INTERFACE(IMsTscSecuredSettings, IDispatch)
VEK_INTERFACE(IMsRdpClientSecuredSettings, IMsTscSecuredSettings)
VEK_INTERFACE(IMsRdpClientSecuredSettings2, IMsRdpClientSecuredSettings)
VEK_INTERFACE(IMsTscAdvancedSettings, IDispatch)
VEK_INTERFACE(IMsRdpClientAdvancedSettings, IMsTscAdvancedSettings)
VEK_INTERFACE(IMsRdpClientAdvancedSettings2, IMsRdpClientAdvancedSettings)
VEK_INTERFACE(IMsRdpClientAdvancedSettings3, IMsRdpClientAdvancedSettings2)
VEK_INTERFACE(IMsRdpClientAdvancedSettings4, IMsRdpClientAdvancedSettings3)
VEK_INTERFACE(IMsRdpClientAdvancedSettings5, IMsRdpClientAdvancedSettings4)
VEK_INTERFACE(IMsRdpClientAdvancedSettings6, IMsRdpClientAdvancedSettings5)
VEK_INTERFACE(IMsRdpClientAdvancedSettings7, IMsRdpClientAdvancedSettings6)
VEK_INTERFACE(IMsRdpClientAdvancedSettings8, IMsRdpClientAdvancedSettings7)
VEK_INTERFACE(IMsRdpClientTransportSettings, IDispatch)
VEK_INTERFACE(IMsRdpClientTransportSettings2, IMsRdpClientTransportSettings)
VEK_INTERFACE(IMsRdpClientTransportSettings3, IMsRdpClientTransportSettings2)
VEK_INTERFACE(ITSRemoteProgram, IDispatch)
VEK_INTERFACE(ITSRemoteProgram2, ITSRemoteProgram)
VEK_INTERFACE(IMsRdpClientShell, IDispatch)
VEK_INTERFACE(IMsRdpDevice, IUnknown)
VEK_INTERFACE(IMsRdpDeviceCollection, IUnknown)
VEK_INTERFACE(IMsRdpDrive, IUnknown)
VEK_INTERFACE(IMsRdpDriveCollection, IUnknown)
// IMsTscAx_Redist adds nothing to IDispatch; it only fixes the base of the main chain.
struct IMsTscAx_Redist : public IDispatch {};
VEK_INTERFACE(IMsTscAx, IMsTscAx_Redist)
VEK_INTERFACE(IMsRdpClient, IMsTscAx)
VEK_INTERFACE(IMsRdpClient2, IMsRdpClient)
VEK_INTERFACE(IMsRdpClient3, IMsRdpClient2)
VEK_INTERFACE(IMsRdpClient4, IMsRdpClient3)
VEK_INTERFACE(IMsRdpClient5, IMsRdpClient4)
VEK_INTERFACE(IMsRdpClient6, IMsRdpClient5)
VEK_INTERFACE(IMsRdpClient7, IMsRdpClient6)
VEK_INTERFACE(IMsTscNonScriptable, IUnknown)
VEK_INTERFACE(IMsRdpClientNonScriptable, IMsTscNonScriptable)
VEK_INTERFACE(IMsRdpClientNonScriptable2, IMsRdpClientNonScriptable)
VEK_INTERFACE(IMsRdpClientNonScriptable3, IMsRdpClientNonScriptable2)
VEK_INTERFACE(IMsRdpClientNonScriptable4, IMsRdpClientNonScriptable3)
VEK_INTERFACE(IMsRdpClientNonScriptable5, IMsRdpClientNonScriptable4)
VEK_INTERFACE(IMsRdpPreferredRedirectionInfo, IUnknown)

// ---- Whole-chain slot counts (IUnknown's 3 and IDispatch's 4 included), as the interop listing
// gives them; checked against the lists above ----
namespace rdpslots {
constexpr int kUnknown = 3;
constexpr int kDispatch = 7;
constexpr int kTscAx = kDispatch + VEK_SLOTS(VEK_IMsTscAx);
constexpr int kClient = kTscAx + VEK_SLOTS(VEK_IMsRdpClient);
constexpr int kClient5 = kClient + VEK_SLOTS(VEK_IMsRdpClient2) + VEK_SLOTS(VEK_IMsRdpClient3) +
                         VEK_SLOTS(VEK_IMsRdpClient4) + VEK_SLOTS(VEK_IMsRdpClient5);
constexpr int kClient7 = kClient5 + VEK_SLOTS(VEK_IMsRdpClient6) + VEK_SLOTS(VEK_IMsRdpClient7);
constexpr int kNonScriptable5 = kUnknown + VEK_SLOTS(VEK_IMsTscNonScriptable) +
    VEK_SLOTS(VEK_IMsRdpClientNonScriptable) + VEK_SLOTS(VEK_IMsRdpClientNonScriptable2) +
    VEK_SLOTS(VEK_IMsRdpClientNonScriptable3) + VEK_SLOTS(VEK_IMsRdpClientNonScriptable4) +
    VEK_SLOTS(VEK_IMsRdpClientNonScriptable5);
constexpr int kAdvanced = kDispatch + VEK_SLOTS(VEK_IMsTscAdvancedSettings) +
                          VEK_SLOTS(VEK_IMsRdpClientAdvancedSettings);
constexpr int kAdvanced7 = kAdvanced + VEK_SLOTS(VEK_IMsRdpClientAdvancedSettings2) +
    VEK_SLOTS(VEK_IMsRdpClientAdvancedSettings3) + VEK_SLOTS(VEK_IMsRdpClientAdvancedSettings4) +
    VEK_SLOTS(VEK_IMsRdpClientAdvancedSettings5) + VEK_SLOTS(VEK_IMsRdpClientAdvancedSettings6) +
    VEK_SLOTS(VEK_IMsRdpClientAdvancedSettings7);
constexpr int kAdvanced8 = kAdvanced7 + VEK_SLOTS(VEK_IMsRdpClientAdvancedSettings8);
constexpr int kSecured2 = kDispatch + VEK_SLOTS(VEK_IMsTscSecuredSettings) +
    VEK_SLOTS(VEK_IMsRdpClientSecuredSettings) + VEK_SLOTS(VEK_IMsRdpClientSecuredSettings2);
constexpr int kTransport3 = kDispatch + VEK_SLOTS(VEK_IMsRdpClientTransportSettings) +
    VEK_SLOTS(VEK_IMsRdpClientTransportSettings2) + VEK_SLOTS(VEK_IMsRdpClientTransportSettings3);
constexpr int kRemoteProgram2 = kDispatch + VEK_SLOTS(VEK_ITSRemoteProgram) + VEK_SLOTS(VEK_ITSRemoteProgram2);
constexpr int kShell = kDispatch + VEK_SLOTS(VEK_IMsRdpClientShell);

// From the interop listing's method tokens (first to last method of the whole chain).
static_assert(kTscAx == 37, "IMsTscAx: 30 methods after IDispatch");
static_assert(kClient == 47, "IMsRdpClient: 40 methods after IDispatch");
static_assert(kClient5 == 57, "IMsRdpClient5: 50 methods after IDispatch");
static_assert(kClient7 == 64, "IMsRdpClient7: 57 methods after IDispatch, RemoteProgram2 last");
static_assert(kNonScriptable5 == 65, "IMsRdpClientNonScriptable5: 62 methods after IUnknown");
static_assert(kAdvanced7 == 194, "IMsRdpClientAdvancedSettings7: 187 methods after IDispatch");
} // namespace rdpslots

// ---- Identifiers ----
#define VEK_RDP_IID(NAME, L, W1, W2, B1, B2, B3, B4, B5, B6, B7, B8) \
    inline const IID IID_##NAME = {L, W1, W2, {B1, B2, B3, B4, B5, B6, B7, B8}}; \
    __CRT_UUID_DECL(NAME, L, W1, W2, B1, B2, B3, B4, B5, B6, B7, B8)

inline const IID IID_IMsTscDebug = {0x209d0eb9, 0x6254, 0x47b1, {0x90, 0x33, 0xa9, 0x8d, 0xae, 0x55, 0xbb, 0x27}};
VEK_RDP_IID(IMsTscAx_Redist, 0x327bb5cd, 0x834e, 0x4400, 0xae, 0xf2, 0xb3, 0x0e, 0x15, 0xe5, 0xd6, 0x82)
VEK_RDP_IID(IMsTscAx, 0x8c11efae, 0x92c3, 0x11d1, 0xbc, 0x1e, 0x00, 0xc0, 0x4f, 0xa3, 0x14, 0x89)
VEK_RDP_IID(IMsRdpClient, 0x92b4a539, 0x7115, 0x4b7c, 0xa5, 0xa9, 0xe5, 0xd9, 0xef, 0xc2, 0x78, 0x0a)
VEK_RDP_IID(IMsRdpClient2, 0xe7e17dc4, 0x3b71, 0x4ba7, 0xa8, 0xe6, 0x28, 0x1f, 0xfa, 0xdc, 0xa2, 0x8f)
VEK_RDP_IID(IMsRdpClient3, 0x91b7cbc5, 0xa72e, 0x4fa0, 0x93, 0x00, 0xd6, 0x47, 0xd7, 0xe8, 0x97, 0xff)
VEK_RDP_IID(IMsRdpClient4, 0x095e0738, 0xd97d, 0x488b, 0xb9, 0xf6, 0xdd, 0x0e, 0x8d, 0x66, 0xc0, 0xde)
VEK_RDP_IID(IMsRdpClient5, 0x4eb5335b, 0x6429, 0x477d, 0xb9, 0x22, 0xe0, 0x6a, 0x28, 0xec, 0xd8, 0xbf)
VEK_RDP_IID(IMsRdpClient6, 0xd43b7d80, 0x8517, 0x4b6d, 0x9e, 0xac, 0x96, 0xad, 0x68, 0x00, 0xd7, 0xf2)
VEK_RDP_IID(IMsRdpClient7, 0xb2a5b5ce, 0x3461, 0x444a, 0x91, 0xd4, 0xad, 0xd2, 0x6d, 0x07, 0x06, 0x38)
VEK_RDP_IID(IMsTscSecuredSettings, 0xc9d65442, 0xa0f9, 0x45b2, 0x8f, 0x73, 0xd6, 0x1d, 0x2d, 0xb8, 0xcb, 0xb6)
VEK_RDP_IID(IMsRdpClientSecuredSettings, 0x605befcf, 0x39c1, 0x45cc, 0xa8, 0x11, 0x06, 0x8f, 0xb7, 0xbe, 0x34, 0x6d)
VEK_RDP_IID(IMsRdpClientSecuredSettings2, 0x25f2ce20, 0x8b1d, 0x4971, 0xa7, 0xcd, 0x54, 0x9d, 0xae, 0x20, 0x1f, 0xc0)
VEK_RDP_IID(IMsTscAdvancedSettings, 0x809945cc, 0x4b3b, 0x4a92, 0xa6, 0xb0, 0xdb, 0xf9, 0xb5, 0xf2, 0xef, 0x2d)
VEK_RDP_IID(IMsRdpClientAdvancedSettings, 0x3c65b4ab, 0x12b3, 0x465b, 0xac, 0xd4, 0xb8, 0xda, 0xd3, 0xbf, 0xf9, 0xe2)
VEK_RDP_IID(IMsRdpClientAdvancedSettings2, 0x9ac42117, 0x2b76, 0x4320, 0xaa, 0x44, 0x0e, 0x61, 0x6a, 0xb8, 0x43, 0x7b)
VEK_RDP_IID(IMsRdpClientAdvancedSettings3, 0x19cd856b, 0xc542, 0x4c53, 0xac, 0xee, 0xf1, 0x27, 0xe3, 0xbe, 0x1a, 0x59)
VEK_RDP_IID(IMsRdpClientAdvancedSettings4, 0xfba7f64e, 0x7345, 0x4405, 0xae, 0x50, 0xfa, 0x4a, 0x76, 0x3d, 0xc0, 0xde)
VEK_RDP_IID(IMsRdpClientAdvancedSettings5, 0xfba7f64e, 0x6783, 0x4405, 0xda, 0x45, 0xfa, 0x4a, 0x76, 0x3d, 0xab, 0xd0)
VEK_RDP_IID(IMsRdpClientAdvancedSettings6, 0x222c4b5d, 0x45d9, 0x4df0, 0xa7, 0xc6, 0x60, 0xcf, 0x90, 0x89, 0xd2, 0x85)
VEK_RDP_IID(IMsRdpClientAdvancedSettings7, 0x26036036, 0x4010, 0x4578, 0x80, 0x91, 0x0d, 0xb9, 0xa1, 0xed, 0xf9, 0xc3)
VEK_RDP_IID(IMsRdpClientAdvancedSettings8, 0x89acb528, 0x2557, 0x4d16, 0x86, 0x25, 0x22, 0x6a, 0x30, 0xe9, 0x7e, 0x9a)
VEK_RDP_IID(IMsRdpClientTransportSettings, 0x720298c0, 0xa099, 0x46f5, 0x9f, 0x82, 0x96, 0x92, 0x1b, 0xae, 0x47, 0x01)
VEK_RDP_IID(IMsRdpClientTransportSettings2, 0x67341688, 0xd606, 0x4c73, 0xa5, 0xd2, 0x2e, 0x04, 0x89, 0x00, 0x93, 0x19)
VEK_RDP_IID(IMsRdpClientTransportSettings3, 0x3d5b21ac, 0x748d, 0x41de, 0x8f, 0x30, 0xe1, 0x51, 0x69, 0x58, 0x6b, 0xd4)
VEK_RDP_IID(ITSRemoteProgram, 0xfdd029f9, 0x467a, 0x4c49, 0x85, 0x29, 0x64, 0xb5, 0x21, 0xdb, 0xd1, 0xb4)
VEK_RDP_IID(ITSRemoteProgram2, 0x92c38a7d, 0x241a, 0x418c, 0x99, 0x36, 0x09, 0x98, 0x72, 0xc9, 0xaf, 0x20)
VEK_RDP_IID(IMsRdpClientShell, 0xd012ae6d, 0xc19a, 0x4bfe, 0xb3, 0x67, 0x20, 0x1f, 0x89, 0x11, 0xf1, 0x34)
VEK_RDP_IID(IMsRdpDevice, 0x60c3b9c8, 0x9e92, 0x4f5e, 0xa3, 0xe7, 0x60, 0x4a, 0x91, 0x20, 0x93, 0xea)
VEK_RDP_IID(IMsRdpDeviceCollection, 0x56540617, 0xd281, 0x488c, 0x87, 0x38, 0x6a, 0x8f, 0xdf, 0x64, 0xa1, 0x18)
VEK_RDP_IID(IMsRdpDrive, 0xd28b5458, 0xf694, 0x47a8, 0x8e, 0x61, 0x40, 0x35, 0x6a, 0x76, 0x7e, 0x46)
VEK_RDP_IID(IMsRdpDriveCollection, 0x7ff17599, 0xda2c, 0x4677, 0xad, 0x35, 0xf6, 0x0c, 0x04, 0xfe, 0x15, 0x85)
VEK_RDP_IID(IMsTscNonScriptable, 0xc1e6743a, 0x41c1, 0x4a74, 0x83, 0x2a, 0x0d, 0xd0, 0x6c, 0x1c, 0x7a, 0x0e)
VEK_RDP_IID(IMsRdpClientNonScriptable, 0x2f079c4c, 0x87b2, 0x4afd, 0x97, 0xab, 0x20, 0xcd, 0xb4, 0x30, 0x38, 0xae)
VEK_RDP_IID(IMsRdpClientNonScriptable2, 0x17a5e535, 0x4072, 0x4fa4, 0xaf, 0x32, 0xc8, 0xd0, 0xd4, 0x73, 0x45, 0xe9)
VEK_RDP_IID(IMsRdpClientNonScriptable3, 0xb3378d90, 0x0728, 0x45c7, 0x8e, 0xd7, 0xb6, 0x15, 0x9f, 0xb9, 0x22, 0x19)
VEK_RDP_IID(IMsRdpClientNonScriptable4, 0xf50fa8aa, 0x1c7d, 0x4f59, 0xb1, 0x5c, 0xa9, 0x0c, 0xac, 0xae, 0x1f, 0xcb)
VEK_RDP_IID(IMsRdpClientNonScriptable5, 0x4f6996d5, 0xd7b1, 0x412c, 0xb0, 0xff, 0x06, 0x37, 0x18, 0x56, 0x69, 0x07)
VEK_RDP_IID(IMsRdpPreferredRedirectionInfo, 0xfdd029f9, 0x9574, 0x4def, 0x85, 0x29, 0x64, 0xb5, 0x21, 0xcc, 0xca, 0xa4)

// The event dispinterface (a source interface; the client implements it through IDispatch).
inline const IID DIID_IMsTscAxEvents = {0x336d5562, 0xefa8, 0x482e, {0x8c, 0xb3, 0xc5, 0xc0, 0xfc, 0x7a, 0x7d, 0xb6}};
// The control's type library and the class the client creates (MsRdpClient7NotSafeForScripting).
inline const GUID LIBID_MSTSCLib = {0x8c11efa1, 0x92c3, 0x11d1, {0xbc, 0x1e, 0x00, 0xc0, 0x4f, 0xa3, 0x14, 0x89}};
inline const CLSID CLSID_MsRdpClient7NotSafeForScripting = {0x54d38bf7, 0xb1ef, 0x4479, {0x96, 0x74, 0x1b, 0xd6, 0xea, 0x46, 0x52, 0x58}};

// DISPIDs of IMsTscAxEvents. 25 and 27 are not used by this type library's events, and the
// later events (29 and up) get no handler in the client.
namespace rdpevents {
enum : DISPID {
    kConnecting = 1, kConnected = 2, kLoginComplete = 3, kDisconnected = 4, kEnterFullScreen = 5,
    kLeaveFullScreen = 6, kChannelReceivedData = 7, kRequestGoFullScreen = 8,
    kRequestLeaveFullScreen = 9, kFatalError = 10, kWarning = 11, kRemoteDesktopSizeChange = 12,
    kIdleTimeoutNotification = 13, kRequestContainerMinimize = 14, kConfirmClose = 15,
    kReceivedTSPublicKey = 16, kAutoReconnecting = 17, kAuthenticationWarningDisplayed = 18,
    kAuthenticationWarningDismissed = 19, kRemoteProgramResult = 20, kRemoteProgramDisplayed = 21,
    kLogonError = 22, kFocusReleased = 23, kUserNameAcquired = 24, kMouseInputModeChanged = 26,
    kServiceMessageReceived = 28,
};
} // namespace rdpevents
