#pragma once
// Owners of the CryptoAPI objects a signature check produces: each reference is freed exactly once,
// by the object that holds it; reset takes over a new reference (duplicates share the pointer).
#include <windows.h>
#include <wincrypt.h>

class CertContextOwner {
public:
    CertContextOwner() = default;
    explicit CertContextOwner(PCCERT_CONTEXT cert) : cert_(cert) {}
    ~CertContextOwner() { reset(); }
    CertContextOwner(const CertContextOwner&) = delete;
    CertContextOwner& operator=(const CertContextOwner&) = delete;

    PCCERT_CONTEXT get() const { return cert_; }
    void reset(PCCERT_CONTEXT cert = nullptr)
    {
        if (cert_)
            CertFreeCertificateContext(cert_);
        cert_ = cert;
    }

private:
    PCCERT_CONTEXT cert_ = nullptr;
};

class CertChainOwner {
public:
    using FreeFunction = void(WINAPI*)(PCCERT_CHAIN_CONTEXT);

    explicit CertChainOwner(FreeFunction free = &CertFreeCertificateChain) : free_(free) {}
    ~CertChainOwner() { reset(); }
    CertChainOwner(const CertChainOwner&) = delete;
    CertChainOwner& operator=(const CertChainOwner&) = delete;

    PCCERT_CHAIN_CONTEXT get() const { return chain_; }
    void reset(PCCERT_CHAIN_CONTEXT chain = nullptr)
    {
        if (chain_)
            free_(chain_);
        chain_ = chain;
    }

private:
    FreeFunction free_;
    PCCERT_CHAIN_CONTEXT chain_ = nullptr;
};
