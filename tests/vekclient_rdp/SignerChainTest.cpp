// The signer chain kept after a successful check, with the test CA trusted in the current user's
// Root store (this test runs in a private prefix).
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "MemorySettings.h"
#include "app/rdp/RdpFileReader.h"
#include "app/rdp/RdpSignCheck.h"

namespace {

struct ChainState {
    DWORD errorStatus = 0;
    DWORD elements = 0;
    QString rootName;
};

ChainState checkedChain()
{
    ChainState state;
    MemorySettings s;
    registerTestKeys(s);
    readRdpText(joinLines(fixtureLines("signed_noattr.rdp")), s);
    EXPECT_TRUE(verifySignature(s));
    PCCERT_CHAIN_CONTEXT chain = s.signerChain();
    EXPECT_NE(chain, nullptr);
    if (!chain || chain->cChain < 1)
        return state;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    state.errorStatus = chain->TrustStatus.dwErrorStatus;
    state.elements = simple->cElement;
    wchar_t name[128] = {};
    CertGetNameStringW(simple->rgpElement[simple->cElement - 1]->pCertContext, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                       nullptr, name, 128);
    state.rootName = QString::fromWCharArray(name);
    return state;
}

// The chain engine reads the system stores once per process, so the CA goes in before the first
// chain is built; the same chain without the CA is checked by the signature test in the shared
// prefix, where the test CA is unknown.
TEST(RdpSignerChainInRootStore, TrustedCaCompletesTheChain)
{
    const QByteArray ca = fixtureBytes("ca.der");
    ASSERT_FALSE(ca.isEmpty());
    ASSERT_TRUE(CertAddEncodedCertificateToSystemStoreW(L"Root", reinterpret_cast<const BYTE*>(ca.constData()),
                                                        DWORD(ca.size())))
        << GetLastError();

    const ChainState after = checkedChain();
    EXPECT_EQ(after.elements, 2u);
    EXPECT_EQ(after.rootName, QStringLiteral("VEK Test Root CA"));
    EXPECT_FALSE(after.errorStatus & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT))
        << std::hex << after.errorStatus;
}

} // namespace
