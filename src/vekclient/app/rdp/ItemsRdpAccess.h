/*
 * Declares ItemsRdpAccess, a thin adapter that implements each RdpSettingsAccess operation over a
 * referenced Items object, so that the file and signature code need not know Items. It owns
 * nothing; the Items it refers to must outlive it.
 */
#pragma once
// The connection's item set as the .rdp reader, writer and signature check see it.
#include <windows.h>
#include <wincrypt.h>

#include "app/rdp/RdpSettingsAccess.h"

namespace GovaConfig {
class Items;
}

class ItemsRdpAccess : public RdpSettingsAccess {
public:
    // Explicit, so an Items is never turned into an adapter implicitly.
    explicit ItemsRdpAccess(GovaConfig::Items& items) : items_(items) {}

    bool findRegistration(const QString& key, Registration* out) const override;
    void clearValues() override;
    void setValue(const QString& key, int type, const QString& text, bool replaceFlags, int flags) override;
    bool findValue(const QString& key, StoredValue* out) const override;
    QString valueText(const QString& key) const override;
    void addValueFlags(const QString& key, int flags) override;
    QList<StoredValue> values() const override;
    void applyAutoValues() override;
    void exchangeValues(const QString& first, const QString& second) override;
    bool exchangedAddresses() const override;
    void setExchangedAddresses(bool exchanged) override;
    bool alternateAddressAlone() const override;
    void setAlternateAddressAlone(bool alone) override;
    QString signature() const override;
    void setSignature(const QString& text) override;
    QString signScope() const override;
    void setSignScope(const QString& text) override;
    QStringList& scopeNamesRead() override;
    QStringList& signedLines() override;
    PCCERT_CHAIN_CONTEXT signerChain() const override;
    void replaceSignerChain(PCCERT_CHAIN_CONTEXT chain) override;

private:
    // Writes a value directly, or removes it for not-set text; exchangeValues uses it for both
    // keys of a swap.
    void put(const QString& key, const QString& text, int flags);

    // Holds a reference only: every change made through the adapter goes straight into that Items.
    GovaConfig::Items& items_;
};
