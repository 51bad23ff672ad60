/*
 * Each class pairs a QueryInterface that answers for every version of its interface chain with one
 * PropertyStore, which the STANDIN_IMPLEMENT expansions read and write under the class's Tag().
 * Store keys are the bare property names, so a value put through an older interface version reads
 * back through a newer one. Properties that were never put answer the type's zero, except the one
 * that ClientShell presets.
 */
#pragma once
// The stand-in control's child objects with their own property stores: advanced, secured and
// transport settings, the remote-program object and the shell object. The main object creates each
// once, so values survive between calls of the getters (AdvancedSettings2..8 are one object).

#include "StandInObjects.h"

namespace standin {

// Every listed IID gets the same Primary pointer. In this interface chain each version extends the
// one before it, so that pointer also serves the older versions.
class AdvancedSettings final : public DispatchBase<IMsRdpClientAdvancedSettings8> {
public:
    static const char* Tag() { return "adv"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // IDispatch is answered, but DispatchBase's GetIDsOfNames and Invoke always fail, so
        // late-bound callers reach no property.
        return AnswerAs(iid, {&IID_IDispatch, &IID_IMsTscAdvancedSettings, &IID_IMsRdpClientAdvancedSettings,
                              &IID_IMsRdpClientAdvancedSettings2, &IID_IMsRdpClientAdvancedSettings3,
                              &IID_IMsRdpClientAdvancedSettings4, &IID_IMsRdpClientAdvancedSettings5,
                              &IID_IMsRdpClientAdvancedSettings6, &IID_IMsRdpClientAdvancedSettings7,
                              &IID_IMsRdpClientAdvancedSettings8}, out);
    }
    // The log tag is "adv" for every version, so log lines don't tell which version's vtable made
    // the call.
    STANDIN_IMPLEMENT(VEK_IMsTscAdvancedSettings)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientAdvancedSettings)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientAdvancedSettings2)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientAdvancedSettings3)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientAdvancedSettings4)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientAdvancedSettings5)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientAdvancedSettings6)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientAdvancedSettings7)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientAdvancedSettings8)
    PropertyStore m_store;
};

class SecuredSettings final : public DispatchBase<IMsRdpClientSecuredSettings2> {
public:
    static const char* Tag() { return "sec"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Password-like properties pass through PropertyStore::Put, which logs only their length
        // when IsSecret matches the name.
        return AnswerAs(iid, {&IID_IDispatch, &IID_IMsTscSecuredSettings, &IID_IMsRdpClientSecuredSettings,
                              &IID_IMsRdpClientSecuredSettings2}, out);
    }
    STANDIN_IMPLEMENT(VEK_IMsTscSecuredSettings)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientSecuredSettings)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientSecuredSettings2)
    PropertyStore m_store;
};

class TransportSettings final : public DispatchBase<IMsRdpClientTransportSettings3> {
public:
    static const char* Tag() { return "tra"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return AnswerAs(iid, {&IID_IDispatch, &IID_IMsRdpClientTransportSettings,
                              &IID_IMsRdpClientTransportSettings2, &IID_IMsRdpClientTransportSettings3}, out);
    }
    STANDIN_IMPLEMENT(VEK_IMsRdpClientTransportSettings)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientTransportSettings2)
    STANDIN_IMPLEMENT(VEK_IMsRdpClientTransportSettings3)
    PropertyStore m_store;
};

class RemoteProgram final : public DispatchBase<ITSRemoteProgram2> {
public:
    static const char* Tag() { return "rpr"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return AnswerAs(iid, {&IID_IDispatch, &IID_ITSRemoteProgram, &IID_ITSRemoteProgram2}, out);
    }
    STANDIN_IMPLEMENT(VEK_ITSRemoteProgram)
    STANDIN_IMPLEMENT(VEK_ITSRemoteProgram2)
    PropertyStore m_store;
};

class ClientShell final : public DispatchBase<IMsRdpClientShell> {
public:
    // Set bypasses the log and the fault check, so this value exists before any put and
    // get_IsRemoteProgramClientInstalled answers -1 from the start.
    ClientShell() { m_store.Set(L"IsRemoteProgramClientInstalled", L"-1"); }
    static const char* Tag() { return "she"; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return AnswerAs(iid, {&IID_IDispatch, &IID_IMsRdpClientShell}, out);
    }
    STANDIN_IMPLEMENT(VEK_IMsRdpClientShell)
    PropertyStore m_store;
};

} // namespace standin
