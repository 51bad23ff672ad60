#include "session/apply/AxPropertyApplier.h"

HRESULT AxPropertyApplier::attach(IMsRdpClient7*, IMsRdpClientNonScriptable5*, ITSRemoteProgram2*,
                                  IMsRdpPreferredRedirectionInfo*) { return E_NOTIMPL; }
void AxPropertyApplier::release() {}
HRESULT AxPropertyApplier::apply(const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyKey(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyOwn(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyClient(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyNonScriptable(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyAdvanced(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applySecured(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyShell(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyTransport(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyRemoteProgram(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyPreferredRedirection(const QString&, const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::applyToGroup(int, const QString&, const QString&) { return E_NOTIMPL; }
LONG AxPropertyApplier::toInteger(const QString&) { return 0; }
ULONG AxPropertyApplier::toUnsigned(const QString&) { return 0; }
bool AxPropertyApplier::toBoolean(const QString&) { return true; }
bool AxPropertyApplier::isSecretProperty(const QString&) { return false; }
HRESULT AxPropertyApplier::redirectDrives(const QString&) { return E_NOTIMPL; }
HRESULT AxPropertyApplier::redirectDevices(const QString&) { return E_NOTIMPL; }
