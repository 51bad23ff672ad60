// mstscax.dll of the testbed: the stand-in RDP control (never shipped). The class object of
// MsRdpClient7NotSafeForScripting creates StandInControl; DllCanUnloadNow answers S_OK when no
// object and no server lock is left. Fault switches: StandInLog.h.
#include "StandInControl.h"

namespace {

class ClassFactory final : public standin::ObjectBase<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return AnswerAs(iid, {&IID_IClassFactory}, out);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (standin::Fault(L"createinstance")) {
            standin::Log(L"factory CreateInstance -> E_OUTOFMEMORY");
            return E_OUTOFMEMORY;
        }
        auto* control = new standin::StandInControl;
        HRESULT hr = control->QueryInterface(iid, out);
        control->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        standin::LockServer(lock != FALSE);
        return S_OK;
    }
};

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only an explicit unload is logged: whether objects were still alive when the library went.
    if (reason == DLL_PROCESS_DETACH && !reserved)
        standin::Log(L"detach live=" + std::to_wstring(standin::LiveObjects()));
    return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (standin::Fault(L"classobject") || clsid != CLSID_MsRdpClient7NotSafeForScripting) {
        standin::Log(L"factory DllGetClassObject -> CLASS_E_CLASSNOTAVAILABLE");
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    if (standin::Fault(L"nofactory")) {
        standin::Log(L"factory DllGetClassObject -> S_OK without object");
        return S_OK;
    }
    auto* factory = new ClassFactory;
    HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    standin::Log(L"factory DllGetClassObject");
    return hr;
}

HRESULT WINAPI DllCanUnloadNow() {
    return standin::LiveObjects() == 0 && standin::ServerLocks() == 0 ? S_OK : S_FALSE;
}

// Tests: how many COM objects of the stand-in are alive.
LONG WINAPI VekStandInLiveObjects() {
    return standin::LiveObjects();
}

} // extern "C"
