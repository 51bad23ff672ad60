/*
 * Keeps one connection's values as owned Value objects in a vector, searched linearly by exact
 * key. setValue and value give the not-set marker its meaning of "absent" and leave values covered
 * by the signature untouched. Log output masks settings that hold secrets. The class also owns the
 * signer certificate chain and falls back to a shared system hook provider when none is set. The
 * destructor frees the chain and then drops all values.
 */
#include "app/settings/Items.h"

#include "app/log/LogCategory.h"

#include <windows.h>
#include <wincrypt.h>

namespace GovaConfig {

namespace {

const SystemHookProvider& systemProvider() {
    // Made on first use and shared by every Items that has no provider of its own.
    static const SystemHookProvider provider;
    return provider;
}

const char kMask[] = "****";

} // namespace

Items::Items() = default;

Items::~Items() {
    freeSignerChain();
    clearValues();
}

Value* Items::findValue(const QString& key) const {
    for (const auto& v : m_values)
        if (v->key == key)
            return v.get();
    return nullptr;
}

Value* Items::findOrAddValue(const QString& key, bool create) {
    if (Value* v = findValue(key))
        return v;
    if (!create)
        return nullptr;
    // Values are held by unique_ptr, so a returned pointer stays valid while the vector grows,
    // until that Value is removed.
    m_values.push_back(std::make_unique<Value>());
    m_values.back()->key = key;
    return m_values.back().get();
}

bool Items::isSet(const QString& key) const { return findValue(key) != nullptr; }

QString Items::loggable(const QString& key, const QString& text) const {
    // A value is masked when either its key or the name of the item registered under that value
    // key marks a secret.
    bool secret = isSecretSetting(key);
    if (!secret) {
        const RegistrationItem* item = findByValueKey(key);
        secret = item && isSecretSetting(item->name());
    }
    return secret ? QString::fromLatin1(kMask) : text;
}

bool Items::setValue(const QString& key, int type, const QString& text, bool replaceFlags, int flags) {
    qDebug() << LogGovaConfig << "set" << key << type << loggable(key, text) << replaceFlags << flags;
    if (isNotSet(text)) {
        // The marker stands for "no value": storing it would write it into files.
        Value* v = findValue(key);
        // Returns true without touching a signed value, just as a normal set would report success.
        if (v && (v->flags & ValueSigned))
            return true;
        removeValue(key);
        return true;
    }
    Value* v = findOrAddValue(key, true);
    if (!v)
        return false;
    // A signed value keeps its type, text and flags, so the signature still matches what was read.
    if (v->flags & ValueSigned)
        return true;
    v->type = type;
    v->text = text;
    // Without replaceFlags the old flags stay, so a value first set by applyAutoValues keeps
    // ValueAuto.
    if (replaceFlags)
        v->flags = flags;
    return true;
}

QString Items::value(const QString& key, bool storedOnly) const {
    qDebug() << LogGovaConfig << "get" << key << storedOnly;
    if (const Value* v = findValue(key)) {
        qDebug() << LogGovaConfig << "val=" << loggable(key, v->text);
        return v->text;
    }
    if (!storedOnly) {
        if (const RegistrationItem* item = findByName(key)) {
            // A default is preferred when an item has both the default and auto flags.
            if (item->hasFlags(FlagDefault)) {
                qDebug() << LogGovaConfig << "using default";
                return item->defaultValue();
            }
            if (item->hasFlags(FlagAuto)) {
                qDebug() << LogGovaConfig << "using auto";
                return item->autoValue();
            }
        }
    }
    qDebug() << LogGovaConfig << "not set..";
    return notSetMarker();
}

void Items::removeValue(const QString& key) {
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if ((*it)->key == key) {
            // Stops at the first match, since findOrAddValue never adds a second Value for the
            // same key.
            m_values.erase(it);
            return;
        }
    }
}

void Items::removeItemValue(const RegistrationItem* item) {
    if (item)
        removeValue(item->valueKey());
}

void Items::clearValues() { m_values.clear(); }

void Items::applyAutoValues() {
    for (int i = 0; i < itemCount(); ++i) {
        const RegistrationItem* it = item(i);
        if (!it->hasFlags(FlagAuto))
            continue;
        const QString key = it->valueKey();
        // A value already set, even to empty text, is not replaced by the auto text.
        if (findValue(key))
            continue;
        qDebug() << LogGovaConfig << "auto:" << key << "=" << loggable(key, it->autoValue());
        setValue(key, it->type(), it->autoValue(), true, ValueAuto);
    }
}

bool Items::addableItems(bool skipSet, bool skipSignable, QList<AddableItem>& list) const {
    // Refuses a list that already has entries, so results from different calls are never mixed.
    if (!list.isEmpty())
        return false;
    for (int c = 0; c < categoryCount(); ++c) {
        Category* cat = category(c);
        for (RegistrationItem* it : cat->items) {
            // Pairs come out in category order and then item order. An item listed in two
            // categories appears twice.
            if (it->hasFlags(FlagHide))
                continue;
            if (skipSet && findValue(it->valueKey()))
                continue;
            if (skipSignable && it->hasFlags(FlagSignable))
                continue;
            list.append(AddableItem(cat, it));
        }
    }
    return true;
}

void Items::setHookProvider(const HookProvider* provider) { m_provider = provider; }

const HookProvider& Items::hookProvider() const { return m_provider ? *m_provider : systemProvider(); }

void Items::setSignerChain(const _CERT_CHAIN_CONTEXT* chain) {
    // Passing the chain already held must not free it, or the stored pointer would be left
    // dangling.
    if (chain == m_signerChain)
        return;
    freeSignerChain();
    m_signerChain = chain;
}

void Items::freeSignerChain() {
    if (!m_signerChain)
        return;
    CertFreeCertificateChain(m_signerChain);
    // Cleared so that a second call, such as from the destructor, does not free the chain again.
    m_signerChain = nullptr;
}

} // namespace GovaConfig
