// The settings description file: one registry line per setting, a ":Virtuals" part, a ":Choices"
// part and ":Category:" lines. Rejected lines are logged and skipped; reading never stops early.
#include "app/log/LogCategory.h"
#include "app/settings/NumberText.h"
#include "app/settings/Registry.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace GovaConfig {

namespace {

// count fields separated by ":"; the last one takes the rest of the line, colons included.
// Missing fields are empty texts.
QStringList splitFields(const QString& line, int count) {
    // For example, "a:b" with count 4 gives "a", "b", "", "", and "a:b:c:d" with count 3 gives
    // "a", "b", "c:d".
    QStringList fields;
    int start = 0;
    for (int i = 0; i < count - 1; ++i) {
        const int colon = line.indexOf(QLatin1Char(':'), start);
        if (colon < 0) {
            fields.append(start <= line.size() ? line.mid(start) : QString());
            // Moving start past the end makes every later field an empty text instead of repeating
            // the rest of the line.
            start = line.size() + 1;
            continue;
        }
        fields.append(line.mid(start, colon - start));
        start = colon + 1;
    }
    fields.append(start <= line.size() ? line.mid(start) : QString());
    return fields;
}

void logProtocol(const char* what, const QString& line, int32_t number, const QString& field) {
    qDebug() << LogGovaConfig << what << line << "protcol version:" << number << field << 0 << 9;
}

// The section flags only ever switch on. Once ":Choices" is seen, every later line is a choice
// line, even after a ":Virtuals". Category lines work in any section, and "__none__" stops adding
// items to a category.
class Loader {
public:
    explicit Loader(Registry& registry) : m_registry(registry) {}

    void line(const QString& line) {
        // Section markers must match the whole line, so a trailing space turns a marker into an
        // item line.
        if (line.simplified().isEmpty() || line.startsWith(QLatin1Char('#')))
            return;
        if (line == QLatin1String(":Virtuals")) {
            m_virtuals = true;
            return;
        }
        if (line == QLatin1String(":Choices")) {
            m_choices = true;
            return;
        }
        if (line.startsWith(QLatin1String(":Category:"))) {
            // The name is the rest of the line, untrimmed, and a repeated name reuses the existing
            // category.
            const QString name = line.mid(static_cast<int>(qstrlen(":Category:")));
            m_category = name == QLatin1String("__none__") ? nullptr : m_registry.addCategory(name);
            return;
        }
        if (m_choices)
            choiceLine(line);
        else if (m_virtuals)
            virtualItem(line);
        else
            ordinaryItem(line);
    }

private:
    void ordinaryItem(const QString& line) {
        // The fields are name, file key, type letter, interface, protocol, options and
        // description. A valid example is "desktopwidth:desktopwidth:i:rdp:1:min=200:Width".
        const QStringList f = splitFields(line, 7);
        const int type = typeFromLetter(f[2]);
        if (f[0].isEmpty()) {
            qDebug() << LogGovaConfig << "ignoring empty key:" << line;
            return;
        }
        if (type == TypeUnknown) {
            qDebug() << LogGovaConfig << "ignoring unknown type:" << line;
            return;
        }
        const int interfaceIndex = interfaceFromName(f[3]);
        if (interfaceIndex == InterfaceUnk) { // "unk" itself is refused as well
            qDebug() << LogGovaConfig << "ignoring unknown interface:" << line;
            return;
        }
        const int32_t protocol = decimalOrZero(f[4]);
        if (protocol < 1 || protocol > 8) {
            logProtocol("ignoring unknown protocol:", line, protocol, f[4]);
            return;
        }
        // The checks above run before registering, so a rejected line never creates or changes an
        // item.
        RegistrationItem* item = m_registry.registerItem(f[0], interfaceIndex, type);
        item->setFileKey(f[1]);
        item->setInterfaceIndex(interfaceIndex);
        item->setProtocol(protocol);
        // The options replace the flag word, so the last registration's options win. The anonymous
        // choice below is added at most once.
        item->FlagsFromString(f[5]);
        item->setDescription(f[6]);
        if (item->hasFlags(FlagTrueFalse))
            item->addAnonymousChoice();
        if (m_category)
            m_category->addItem(item);
    }

    void virtualItem(const QString& line) {
        // Virtual lines have no interface field (name, file key, type, protocol, options,
        // description) and are registered under "unk".
        const QStringList f = splitFields(line, 6);
        const int type = typeFromLetter(f[2]);
        if (f[0].isEmpty()) {
            qDebug() << LogGovaConfig << "virtuals: ignoring empty key:" << line;
            return;
        }
        if (type == TypeUnknown) {
            qDebug() << LogGovaConfig << "virtuals: ignoring unknown type:" << line;
            return;
        }
        // Compared unsigned: a negative version fails as well as one above 8.
        const int32_t protocol = decimalOrZero(f[3]);
        // Unlike ordinary items, protocol 0 is accepted here, so the range is 0..8.
        if (static_cast<uint32_t>(protocol) > 8) {
            logProtocol("virtuals: ignoring unknown protocol:", line, protocol, f[3]);
            return;
        }
        RegistrationItem* item = m_registry.registerItem(f[0], InterfaceUnk, type);
        item->setProtocol(protocol);
        item->FlagsFromString(f[4]);
        // FlagVirtual is added after FlagsFromString, because that call replaces the whole flag
        // word.
        item->addFlags(FlagVirtual);
        item->setDescription(f[5]);
        item->setFileKey(f[1]);
        if (m_category)
            m_category->addItem(item);
    }

    void choiceLine(const QString& line) {
        // A line without a leading colon names a choice list and selects the first item with that
        // "choice=" id, or none. Choice lines that follow while nothing is selected are dropped.
        if (!line.startsWith(QLatin1Char(':'))) {
            m_choiceItem = m_registry.findByChoiceList(line);
            return;
        }
        if (!m_choiceItem)
            return;
        // For ":3:High", the fields are "", "3" and "High". The text field keeps any further
        // colons, and a number that is no number adds choice 0.
        const QStringList f = splitFields(line, 3);
        m_choiceItem->addChoice(decimalOrZero(f[1]), f[2]);
    }

    Registry& m_registry;
    bool m_virtuals = false;
    bool m_choices = false;
    Category* m_category = nullptr;
    RegistrationItem* m_choiceItem = nullptr;
};

void readStream(Registry& registry, QTextStream& stream) {
    // A fresh Loader per stream starts with no section or category. Items still accumulate in the
    // registry across loads.
    Loader loader(registry);
    QString line;
    while (stream.readLineInto(&line))
        loader.line(line);
}

} // namespace

bool Registry::loadRegistry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    readStream(*this, stream);
    // The answer is true once the file opens, even if every line was rejected.
    return true;
}

void Registry::loadRegistryText(const QString& text) {
    // QTextStream needs a non-const string, hence the copy.
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    readStream(*this, stream);
}

} // namespace GovaConfig
