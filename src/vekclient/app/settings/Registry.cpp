/*
 * The registry owns its items and categories through unique_ptr. The raw pointers it hands out
 * stay valid while the registry lives, because the vectors move only the owning pointers, never
 * the objects. Every lookup is a linear scan in registration order.
 */
#include "app/settings/Registry.h"

namespace GovaConfig {

Registry::~Registry() = default;

// Registering the same name and interface again reuses the item and replaces only its type. The
// loader then overwrites the other fields.
RegistrationItem* Registry::registerItem(const QString& name, int interfaceIndex, int type) {
    RegistrationItem* item = findItem(name, interfaceIndex);
    if (!item) {
        m_items.push_back(std::make_unique<RegistrationItem>(name));
        item = m_items.back().get();
    }
    item->setType(type);
    return item;
}

RegistrationItem* Registry::findItem(const QString& name, int interfaceIndex) const {
    for (const auto& item : m_items)
        if (item->name() == name && item->interfaceIndex() == interfaceIndex)
            return item.get();
    return nullptr;
}

RegistrationItem* Registry::findByName(const QString& name) const {
    for (const auto& item : m_items)
        if (item->name() == name)
            return item.get();
    return nullptr;
}

RegistrationItem* Registry::findByValueKey(const QString& key) const {
    // The stored file key is matched exactly before any computed value key. So an empty key finds
    // the first item registered without a file key.
    for (const auto& item : m_items)
        if (item->fileKey() == key)
            return item.get();
    for (const auto& item : m_items)
        if (item->valueKey() == key)
            return item.get();
    return nullptr;
}

RegistrationItem* Registry::findByChoiceList(const QString& listName) const {
    // The loader never asks with an empty name, since it skips blank lines.
    for (const auto& item : m_items)
        if (item->choiceListId() == listName)
            return item.get();
    return nullptr;
}

Category* Registry::findCategory(const QString& name) const {
    for (const auto& category : m_categories)
        if (category->name == name)
            return category.get();
    return nullptr;
}

Category* Registry::addCategory(const QString& name) {
    if (Category* existing = findCategory(name))
        return existing;
    m_categories.push_back(std::make_unique<Category>());
    m_categories.back()->name = name;
    return m_categories.back().get();
}

// Iteration stops at the first false answer, and the later items are not visited.
bool Registry::forEachItem(ItemCallback callback, void* context) const {
    for (const auto& item : m_items)
        if (!callback(item.get(), context))
            return false;
    return true;
}

} // namespace GovaConfig
