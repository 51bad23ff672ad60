#pragma once
// One registered connection setting: its name, .rdp key, type, target interface, protocol
// version, flag word with option values, description and choices.
#include "app/settings/Choice.h"
#include "app/settings/SettingTypes.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace GovaConfig {

class RegistrationItem {
public:
    RegistrationItem() = default;
    explicit RegistrationItem(const QString& name) : m_name(name) {}
    virtual ~RegistrationItem() = default;
    RegistrationItem(const RegistrationItem&) = delete;
    RegistrationItem& operator=(const RegistrationItem&) = delete;

    QString name() const { return m_name; }
    int type() const { return m_type; }
    int interfaceIndex() const { return m_interface; }
    int protocol() const { return m_protocol; }
    uint32_t flags() const { return m_flags; }
    QString description() const { return m_description; }
    QString fileKey() const { return m_fileKey; }
    QString choiceListId() const { return m_choiceListId; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int extra() const { return m_extra; }
    QString defaultValue() const { return m_defaultValue; }
    QString autoValue() const { return m_autoValue; }

    void setName(const QString& name) { m_name = name; }
    void setType(int type) { m_type = type; }
    void setInterfaceIndex(int index) { m_interface = index; }
    void setProtocol(int protocol) { m_protocol = protocol; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    void addFlags(uint32_t flags) { m_flags |= flags; }
    void setDescription(const QString& text) { m_description = text; }
    void setFileKey(const QString& key) { m_fileKey = key; }

    // True when every bit of the mask is set.
    bool hasFlags(uint32_t mask) const { return (m_flags & mask) == mask; }

    // The key the value is stored and written under: the file key simplified, or, without one,
    // "_" + name + "_" + interface name ("_PerformanceFlags_adv").
    QString valueKey() const;

    int choiceCount() const { return static_cast<int>(m_choices.size()); }
    const Choice* choice(int n) const { return m_choices.at(static_cast<size_t>(n)).get(); }
    // Index of the first choice with the number, or -1.
    int indexOfChoiceNumber(int number) const;
    void addChoice(int number, const QString& text);
    // The boolean item's one anonymous choice (number 0); a repeated registration keeps the one.
    void addAnonymousChoice();

    // The options of a registry line; replaces the flag word (option values set earlier stay).
    void FlagsFromString(const QString& text);

private:
    QString m_name = QStringLiteral("unknown");
    int m_type = 0;
    int m_interface = 0;
    int m_protocol = 0;
    uint32_t m_flags = 0;
    QString m_description;
    QString m_fileKey;
    QString m_choiceListId;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_extra = 0;
    QString m_defaultValue;
    QString m_autoValue;
    std::vector<std::unique_ptr<Choice>> m_choices;
};

} // namespace GovaConfig
