/*
 * Adapts GovaConfig::Items to the RdpSettingsAccess interface that the reader, the writer, the
 * address exchange and the signature check use. Most methods forward one to one to Items, and
 * values are handed out as StoredValue copies. exchangeValues swaps the text and flags of two
 * keys, renaming a lone value in place, and replaceSignerChain releases the held chain before it
 * stores a new one. The object holds only a reference, so the Items must outlive it; the Items
 * methods build one on the stack for each call.
 */
#include "app/rdp/ItemsRdpAccess.h"

#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"

using GovaConfig::Items;
using GovaConfig::RegistrationItem;
using GovaConfig::Value;

bool ItemsRdpAccess::findRegistration(const QString& key, Registration* out) const
{
    // A null result means the key is not registered, and the reader then ignores the line.
    const RegistrationItem* item = items_.findByValueKey(key);
    if (!item)
        return false;
    out->type = item->type();
    out->flags = item->flags();
    out->defaultValue = item->defaultValue();
    out->autoValue = item->autoValue();
    return true;
}

void ItemsRdpAccess::clearValues()
{
    items_.clearValues();
}

void ItemsRdpAccess::setValue(const QString& key, int type, const QString& text, bool replaceFlags, int flags)
{
    items_.setValue(key, type, text, replaceFlags, flags);
}

bool ItemsRdpAccess::findValue(const QString& key, StoredValue* out) const
{
    const Value* v = items_.findValue(key);
    if (!v)
        return false;
    *out = StoredValue{v->key, v->type, v->text, v->flags};
    return true;
}

QString ItemsRdpAccess::valueText(const QString& key) const
{
    return items_.value(key, false);
}

void ItemsRdpAccess::addValueFlags(const QString& key, int flags)
{
    // An absent key is left alone; existing flags are kept and the new bits are ORed in.
    if (Value* v = items_.findValue(key))
        v->flags |= flags;
}

QList<RdpSettingsAccess::StoredValue> ItemsRdpAccess::values() const
{
    QList<StoredValue> list;
    // Listed in the order Items keeps its values, which is the order a writer sees them in.
    for (int i = 0; i < items_.valueCount(); ++i) {
        const Value* v = items_.valueAt(i);
        list.append(StoredValue{v->key, v->type, v->text, v->flags});
    }
    return list;
}

void ItemsRdpAccess::applyAutoValues()
{
    items_.applyAutoValues();
}

void ItemsRdpAccess::exchangeValues(const QString& first, const QString& second)
{
    Value* va = items_.findValue(first);
    Value* vb = items_.findValue(second);
    // A value without a partner changes its key in place, so that a file written back keeps
    // its lines in the order they were read.
    if (!va != !vb) {
        Value* present = va ? va : vb;
        present->key = va ? second : first;
        present->type = GovaConfig::TypeString;
        return;
    }
    // Both texts and both flags are read before any put, because the first put rewrites the first
    // key before the second key is written.
    const QString a = items_.value(first), b = items_.value(second);
    const int fa = va ? va->flags : 0, fb = vb ? vb->flags : 0;
    put(first, b, fb);
    put(second, a, fa);
}

// Past setValue on purpose: a frozen value moves with its text, and the marker means "absent".
void ItemsRdpAccess::put(const QString& key, const QString& text, int flags)
{
    // Not-set text removes the key instead of storing the marker as a value.
    if (GovaConfig::isNotSet(text)) {
        items_.removeValue(key);
        return;
    }
    Value* v = items_.findOrAddValue(key, true);
    v->type = GovaConfig::TypeString;
    v->text = text;
    v->flags = flags;
}

bool ItemsRdpAccess::exchangedAddresses() const
{
    return items_.exchangedAddresses();
}

void ItemsRdpAccess::setExchangedAddresses(bool exchanged)
{
    items_.setExchangedAddresses(exchanged);
}

bool ItemsRdpAccess::alternateAddressAlone() const
{
    return items_.alternateAddressAlone();
}

void ItemsRdpAccess::setAlternateAddressAlone(bool alone)
{
    items_.setAlternateAddressAlone(alone);
}

QString ItemsRdpAccess::signature() const
{
    return items_.signature();
}

void ItemsRdpAccess::setSignature(const QString& text)
{
    items_.setSignature(text);
}

QString ItemsRdpAccess::signScope() const
{
    return items_.signscope();
}

void ItemsRdpAccess::setSignScope(const QString& text)
{
    items_.setSignscope(text);
}

QStringList& ItemsRdpAccess::scopeNamesRead()
{
    return items_.scopeNamesRead();
}

QStringList& ItemsRdpAccess::signedLines()
{
    return items_.signedLines();
}

PCCERT_CHAIN_CONTEXT ItemsRdpAccess::signerChain() const
{
    return items_.signerChain();
}

void ItemsRdpAccess::replaceSignerChain(PCCERT_CHAIN_CONTEXT chain)
{
    // Freed first: a new reference to the same chain is still a reference of its own.
    items_.freeSignerChain();
    // A null chain leaves no chain held.
    if (chain)
        items_.setSignerChain(chain);
}
