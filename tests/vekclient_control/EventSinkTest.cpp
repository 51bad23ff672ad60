// The dispatch event sink: DISPID lookup, argument order and conversion, out parameters, and the
// advise cookie; and the owners of interface pointers and BSTRs.
#include "app/control/RdpControlInterfaces.h"
#include "app/com/BStr.h"
#include "app/com/ComPtr.h"
#include "session/host/DispEventSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vekhost;

namespace {

// Each handler appends one line of text to calls, so a test can check which handlers ran, in what
// order and with which converted values. The out-parameter handlers also write their answers
// through the pointers that EventArgs gives back.
struct Recorder {
    std::vector<std::wstring> calls;
    HRESULT OnDisconnected(EventArgs& a) {
        calls.push_back(L"Disconnected " + std::to_wstring(a.Long(0)));
        return S_OK;
    }
    HRESULT OnSizeChange(EventArgs& a) {
        calls.push_back(L"Size " + std::to_wstring(a.Long(0)) + L"x" + std::to_wstring(a.Long(1)));
        return S_OK;
    }
    HRESULT OnConfirmClose(EventArgs& a) {
        calls.push_back(L"ConfirmClose");
        // BoolOut yields a pointer only when the sink has one for slot 0, so the write is guarded.
        if (VARIANT_BOOL* allow = a.BoolOut(0)) *allow = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT OnPublicKey(EventArgs& a) {
        // A null BSTR argument is logged as "<null>" rather than dereferenced.
        calls.push_back(std::wstring(L"Key ") + (a.Bstr(0) ? a.Bstr(0) : L"<null>"));
        if (VARIANT_BOOL* go = a.BoolOut(1)) *go = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT OnAutoReconnecting(EventArgs& a) {
        calls.push_back(L"AutoReconnecting " + std::to_wstring(a.Long(0)) + L" " + std::to_wstring(a.Long(1)));
        // Slot 2 is the by-reference state; the handler always answers autoReconnectContinueStop.
        if (LONG* state = a.LongOut(2)) *state = autoReconnectContinueStop;
        return S_OK;
    }
    HRESULT OnProgramResult(EventArgs& a) {
        // The third argument picks the word: true gives "exe", false gives "file".
        calls.push_back(std::wstring(L"Result ") + a.Bstr(0) + L" " + std::to_wstring(a.Long(1)) + L" " +
                        (a.Bool(2) ? L"exe" : L"file"));
        return S_OK;
    }
};

// Each array lists the declared VARTYPEs of one event's arguments in declaration order; the sink
// converts incoming values to these.
const VARTYPE kLong[] = {VT_I4};
const VARTYPE kLongLong[] = {VT_I4, VT_I4};
const VARTYPE kBoolOut[] = {VT_BYREF | VT_BOOL};
const VARTYPE kKey[] = {VT_BSTR, VT_BYREF | VT_BOOL};
const VARTYPE kReconnect[] = {VT_I4, VT_I4, VT_BYREF | VT_I4};
const VARTYPE kResult[] = {VT_BSTR, VT_I4, VT_BOOL};

// Each entry gives the sink a DISPID, its type list, that list's length and the handler. The count
// must match the array above it, and a DISPID absent from the table is treated as unknown.
const EventEntry<Recorder> kTable[] = {
    {rdpevents::kDisconnected, kLong, 1, &Recorder::OnDisconnected},
    {rdpevents::kRemoteDesktopSizeChange, kLongLong, 2, &Recorder::OnSizeChange},
    {rdpevents::kConfirmClose, kBoolOut, 1, &Recorder::OnConfirmClose},
    {rdpevents::kReceivedTSPublicKey, kKey, 2, &Recorder::OnPublicKey},
    {rdpevents::kAutoReconnecting, kReconnect, 3, &Recorder::OnAutoReconnecting},
    {rdpevents::kRemoteProgramResult, kResult, 3, &Recorder::OnProgramResult},
};

// Invokes with arguments given in declaration order (the sink receives them reversed).
HRESULT Fire(IDispatch* sink, DISPID id, std::vector<VARIANT> args, UINT* argError = nullptr) {
    // IDispatch passes arguments last-first, so {1024, 768} is sent as rgvarg {768, 1024}; the
    // sink must reverse them again for the handler to see declaration order.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // No named arguments are passed, and an empty call passes a null array with a count of 0.
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    HRESULT hr = sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, argError);
    // The reversed vector is a shallow copy, so clearing only the originals frees each BSTR once;
    // clearing a by-reference VARIANT leaves its target alone.
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
}

// These helpers return VARIANTs by value; any BSTR that Str allocates is freed by Fire after the
// call.
VARIANT I4(LONG v) { VARIANT x; VariantInit(&x); x.vt = VT_I4; x.lVal = v; return x; }
VARIANT I2(SHORT v) { VARIANT x; VariantInit(&x); x.vt = VT_I2; x.iVal = v; return x; }
VARIANT Str(const wchar_t* s) { VARIANT x; VariantInit(&x); x.vt = VT_BSTR; x.bstrVal = SysAllocString(s); return x; }
VARIANT Bool(bool b) { VARIANT x; VariantInit(&x); x.vt = VT_BOOL; x.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; return x; }
// The by-reference helpers point into the test's own locals, so the handler's answers land there.
VARIANT BoolRef(VARIANT_BOOL* p) { VARIANT x; VariantInit(&x); x.vt = VT_BYREF | VT_BOOL; x.pboolVal = p; return x; }
VARIANT LongRef(LONG* p) { VARIANT x; VariantInit(&x); x.vt = VT_BYREF | VT_I4; x.plVal = p; return x; }

// A new fixture is built for each test. recorder is declared before sink because the sink takes
// its address, and members are initialized in declaration order.
class EventSinkTest : public ::testing::Test {
protected:
    Recorder recorder;
    DispEventSink<Recorder> sink{&recorder, DIID_IMsTscAxEvents, kTable};
};

TEST_F(EventSinkTest, ArgumentsArriveInDeclarationOrderAndConverted) {
    // With the order restored, the handler reads Long(0)=1024 and Long(1)=768 and logs "Size
    // 1024x768".
    EXPECT_EQ(Fire(&sink, rdpevents::kRemoteDesktopSizeChange, {I4(1024), I4(768)}), S_OK);
    // A narrower integer is widened to the declared VT_I4; a text number converts too.
    EXPECT_EQ(Fire(&sink, rdpevents::kDisconnected, {I2(3)}), S_OK);
    // The BSTR "264" is coerced to the declared VT_I4 and arrives as 264.
    EXPECT_EQ(Fire(&sink, rdpevents::kDisconnected, {Str(L"264")}), S_OK);
    // Mixed types in one call: the BSTR, VT_I4 5 and VT_BOOL true give "Result notepad.exe 5 exe".
    EXPECT_EQ(Fire(&sink, rdpevents::kRemoteProgramResult, {Str(L"notepad.exe"), I4(5), Bool(true)}), S_OK);
    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_EQ(recorder.calls[0], L"Size 1024x768");
    EXPECT_EQ(recorder.calls[1], L"Disconnected 3");
    EXPECT_EQ(recorder.calls[2], L"Disconnected 264");
    EXPECT_EQ(recorder.calls[3], L"Result notepad.exe 5 exe");
}

TEST_F(EventSinkTest, OutParametersAreAnswered) {
    VARIANT_BOOL allow = VARIANT_TRUE;
    // allow starts as VARIANT_TRUE, so the change to VARIANT_FALSE can only come from the handler.
    EXPECT_EQ(Fire(&sink, rdpevents::kConfirmClose, {BoolRef(&allow)}), S_OK);
    EXPECT_EQ(allow, VARIANT_FALSE);

    VARIANT_BOOL go = VARIANT_FALSE;
    EXPECT_EQ(Fire(&sink, rdpevents::kReceivedTSPublicKey, {Str(L"KEY"), BoolRef(&go)}), S_OK);
    EXPECT_EQ(go, VARIANT_TRUE);

    LONG state = autoReconnectContinueAutomatic;
    // The two plain longs are 2 and 1; state starts at Automatic so that the handler's Stop is
    // visible.
    EXPECT_EQ(Fire(&sink, rdpevents::kAutoReconnecting, {I4(2), I4(1), LongRef(&state)}), S_OK);
    EXPECT_EQ(state, autoReconnectContinueStop);

    // An out parameter passed inside a VARIANT reference is unwrapped.
    allow = VARIANT_TRUE;
    // inner points at allow, and outer wraps inner as VT_BYREF | VT_VARIANT; clearing outer in
    // Fire frees neither of them.
    VARIANT inner = BoolRef(&allow);
    VARIANT outer;
    VariantInit(&outer);
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    EXPECT_EQ(Fire(&sink, rdpevents::kConfirmClose, {outer}), S_OK);
    EXPECT_EQ(allow, VARIANT_FALSE);
    EXPECT_EQ(recorder.calls.back(), L"ConfirmClose");
}

// args is a function pointer, so each case builds fresh VARIANTs only when it runs. Captureless
// lambdas convert to it.
struct BadCall {
    const char* name;
    DISPID id;
    std::vector<VARIANT> (*args)();
    HRESULT expected;
};

TEST_F(EventSinkTest, BadCallsAreRefusedWithoutCallingTheHandler) {
    // flag is static so that a lambda with no captures can take its address.
    static VARIANT_BOOL flag = VARIANT_TRUE;
    const BadCall cases[] = {
        {"too few", rdpevents::kRemoteDesktopSizeChange, [] { return std::vector<VARIANT>{I4(1)}; }, DISP_E_BADPARAMCOUNT},
        {"too many", rdpevents::kDisconnected, [] { return std::vector<VARIANT>{I4(1), I4(2)}; }, DISP_E_BADPARAMCOUNT},
        {"text that is no number", rdpevents::kDisconnected, [] { return std::vector<VARIANT>{Str(L"abc")}; }, DISP_E_TYPEMISMATCH},
        {"out parameter by value", rdpevents::kConfirmClose, [] { return std::vector<VARIANT>{Bool(true)}; }, DISP_E_TYPEMISMATCH},
        {"out parameter of another type", rdpevents::kAutoReconnecting,
         [] { return std::vector<VARIANT>{I4(1), I4(1), BoolRef(&flag)}; }, DISP_E_TYPEMISMATCH},
    };
    for (const BadCall& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must fail with its expected code before any handler runs.
        EXPECT_EQ(Fire(&sink, c.id, c.args()), c.expected);
    }
    // No handler may have run for any of the refused calls.
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(EventSinkTest, UnknownEventsAreIgnored) {
    // kConnecting has no entry in kTable, and neither has DISPID 25 even with an argument; both
    // return S_OK and no handler runs.
    EXPECT_EQ(Fire(&sink, rdpevents::kConnecting, {}), S_OK);
    EXPECT_EQ(Fire(&sink, 25, {I4(1)}), S_OK);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(EventSinkTest, AnswersTheEventInterface) {
    void* out = nullptr;
    // The event interface and IDispatch both yield the sink's IDispatch pointer. Any other IID
    // gets E_NOINTERFACE and a null out pointer.
    EXPECT_EQ(sink.QueryInterface(DIID_IMsTscAxEvents, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDispatch*>(&sink));
    EXPECT_EQ(sink.QueryInterface(IID_IDispatch, &out), S_OK);
    EXPECT_EQ(sink.QueryInterface(IID_IMsRdpClient7, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Nothing connected: unadvise has nothing to do; advise needs a source.
    EXPECT_EQ(sink.Unadvise(), S_FALSE);
    EXPECT_EQ(sink.Advise(nullptr), E_POINTER);
    EXPECT_EQ(sink.Cookie(), 0u);
}

// A counted object to watch the owners.
struct Counted : IUnknown {
    // refs starts at 1 for the stack owner. Release never deletes, so the count can be read at
    // every step.
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown) { *out = nullptr; return E_NOINTERFACE; }
        *out = this; AddRef(); return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

// Trace: a adds one (2), copying into b adds one (3), moving b into c leaves 3 and empties b,
// QueryFrom adds one (4), and Put releases d (3). Leaving the scope releases a and c, which brings
// the count back to 1.
TEST(ComOwnersTest, ComPtrReleasesOnEveryPath) {
    Counted object;
    {
        ComPtr<IUnknown> a(&object);
        EXPECT_EQ(object.refs, 2);
        ComPtr<IUnknown> b = a;
        EXPECT_EQ(object.refs, 3);
        ComPtr<IUnknown> c(std::move(b));
        EXPECT_EQ(object.refs, 3);
        EXPECT_FALSE(b);
        ComPtr<IUnknown> d;
        EXPECT_EQ(d.QueryFrom(&object), S_OK);
        EXPECT_EQ(object.refs, 4);
        d.Put(); // an out parameter releases what was held
        EXPECT_EQ(object.refs, 3);
    }
    EXPECT_EQ(object.refs, 1);
}

// The BSTR owner: Length and Text read the string, Out frees the old text and nulls the slot,
// moving leaves the source null, and a default BStr reads as length 0 and empty text.
TEST(ComOwnersTest, BStrOwnsItsText) {
    BStr text(L"abc");
    EXPECT_EQ(text.Length(), 3u);
    EXPECT_EQ(text.Text(), L"abc");
    BSTR* out = text.Out(); // frees the old text
    EXPECT_EQ(*out, nullptr);
    *out = SysAllocString(L"xyz");
    EXPECT_EQ(text.Text(), L"xyz");
    BStr moved(std::move(text));
    EXPECT_EQ(text.Get(), nullptr);
    EXPECT_EQ(moved.Text(), L"xyz");
    BStr empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_EQ(empty.Text(), L"");
}

} // namespace
