/*
 * These are the out-of-line parts of a registered setting. valueKey computes the key the setting
 * is stored under, and the choice methods manage its choice list. FlagsFromString turns the option
 * text of a registry line into the flag word and option values. The loader calls FlagsFromString
 * on each line that registers the item, while choices arrive later from the ":Choices" part, so a
 * repeated registration keeps the choices already added.
 */
#include "app/settings/RegistrationItem.h"

#include "app/log/LogCategory.h"
#include "app/settings/NumberText.h"

namespace GovaConfig {

QString RegistrationItem::valueKey() const {
    // A file key of only white space counts as none. For example, name "PerformanceFlags" on
    // interface 3 gives "_PerformanceFlags_adv".
    const QString key = m_fileKey.simplified();
    if (!key.isEmpty())
        return key;
    return QLatin1Char('_') + m_name + QLatin1Char('_') + interfaceName(m_interface);
}

int RegistrationItem::indexOfChoiceNumber(int number) const {
    // This is a linear scan, so with duplicate numbers the first choice wins.
    for (size_t i = 0; i < m_choices.size(); ++i)
        if (m_choices[i]->number() == number)
            return static_cast<int>(i);
    return -1;
}

void RegistrationItem::addChoice(int number, const QString& text) {
    m_choices.push_back(std::make_unique<Choice>(number, text, false));
}

void RegistrationItem::addAnonymousChoice() {
    // A second registration of the same boolean item must not give it a second choice: the
    // widget binding maps positions to choices, and a doubled one would shift them.
    for (const auto& c : m_choices)
        if (c->isAnonymous())
            return;
    m_choices.push_back(std::make_unique<Choice>(0, QStringLiteral("anonymous"), true));
}

// Parts are compared exactly, so " hide" with a space is unknown and only logged. For example,
// "hide,min=1,max=8" gives FlagHide|FlagMin|FlagMax with minimum 1 and maximum 8. "hide,,max=8"
// stops at the empty part and gives only FlagHide.
void RegistrationItem::FlagsFromString(const QString& text) {
    struct Plain {
        const char* option;
        uint32_t bit;
    };
    static const Plain kPlain[] = {
        {"managed", FlagManaged},   {"hide", FlagHide},       {"truefalse", FlagTrueFalse},
        {"writeonly", FlagWriteOnly}, {"init", FlagInit},     {"nosave", FlagNoSave},
        {"invert", FlagInvert},     {"undocumented", FlagUndocumented},
        {"unused", FlagUnused},     {"rgb", FlagRgb},         {"signable", FlagSignable},
    };
    uint32_t flags = 0;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        if (part.isEmpty())
            break; // an empty part (and so an empty text) ends the list
        bool known = false;
        for (const Plain& p : kPlain) {
            if (part == QLatin1String(p.option)) {
                flags |= p.bit;
                known = true;
                break;
            }
        }
        if (known)
            continue;
        const int eq = part.indexOf(QLatin1Char('='));
        // The value is everything after the first "=". A numeric option that is no number, such as
        // "min=abc", still sets its flag, with the value 0.
        const QString value = eq >= 0 ? part.mid(eq + 1) : QString();
        if (part.startsWith(QLatin1String("auto="))) {
            m_autoValue = value;
            flags |= FlagAuto;
        } else if (part.startsWith(QLatin1String("choice="))) {
            m_choiceListId = value;
            flags |= FlagChoice;
        } else if (part.startsWith(QLatin1String("min="))) {
            m_minimum = decimalOrZero(value);
            flags |= FlagMin;
        } else if (part.startsWith(QLatin1String("max="))) {
            m_maximum = decimalOrZero(value);
            flags |= FlagMax;
        } else if (part.startsWith(QLatin1String("extra="))) {
            m_extra = decimalOrZero(value);
            flags |= FlagExtra;
        } else if (part.startsWith(QLatin1String("default="))) {
            m_defaultValue = value;
            flags |= FlagDefault;
        } else {
            qDebug() << LogGovaConfig << "FlagsFromString: unknown option:" << part;
        }
    }
    // The whole word is replaced, but option values not named in this text keep what earlier calls
    // stored.
    m_flags = flags;
}

} // namespace GovaConfig
