#pragma once
// Every connection setting the client knows, registered once at start-up from the settings
// description file, with the categories the dialogs show them in. Searches run in registration
// order and compare exactly and case-sensitively.
#include "app/settings/Category.h"
#include "app/settings/RegistrationItem.h"

#include <QString>
#include <memory>
#include <vector>

namespace GovaConfig {

class Registry {
public:
    Registry() = default;
    virtual ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The item found for (name, interface), or a new one appended; its type is set in both cases.
    RegistrationItem* registerItem(const QString& name, int interfaceIndex, int type);
    RegistrationItem* findItem(const QString& name, int interfaceIndex) const;
    RegistrationItem* findByName(const QString& name) const;
    // The first item whose file key equals the key; else the first whose value key does.
    RegistrationItem* findByValueKey(const QString& key) const;
    RegistrationItem* findByChoiceList(const QString& listName) const;

    Category* findCategory(const QString& name) const;
    // Appends an empty category unless one of the name exists; returns it either way.
    Category* addCategory(const QString& name);

    using ItemCallback = bool (*)(RegistrationItem* item, void* context);
    // Calls back for each item in order until a call answers false; true when all answered true.
    bool forEachItem(ItemCallback callback, void* context) const;

    int itemCount() const { return static_cast<int>(m_items.size()); }
    RegistrationItem* item(int i) const { return m_items.at(static_cast<size_t>(i)).get(); }
    int categoryCount() const { return static_cast<int>(m_categories.size()); }
    Category* category(int i) const { return m_categories.at(static_cast<size_t>(i)).get(); }

    // Reads the settings description file; false when it cannot be opened (nothing registered).
    bool loadRegistry(const QString& path);
    // The same over text already read (the file's lines), for callers that hold it in memory.
    void loadRegistryText(const QString& text);

private:
    std::vector<std::unique_ptr<RegistrationItem>> m_items;
    std::vector<std::unique_ptr<Category>> m_categories;
};

} // namespace GovaConfig
