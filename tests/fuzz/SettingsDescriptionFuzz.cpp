// The loader of the settings description file (registration lines, ":Virtuals", ":Choices" and
// ":Category:" parts) over any file, read from disk as the client reads it. Checked beyond
// crashes: every registered setting has a name, a known type and a protocol version in range (an
// ordinary one 1 to 8 and a named interface, a virtual one 0 to 8 and none), is the one setting
// of its name and interface, and every category lists only registered settings, each once; and a
// second load of the same file registers the same settings.
//
// Input: the file's bytes.
#include "FuzzCheck.h"

#include "app/settings/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

namespace {

QString FilePath()
{
    static const QString path = QDir::temp().filePath(QStringLiteral("fuzz_settings_description-%1.dat")
                                                          .arg(QCoreApplication::applicationPid()));
    return path;
}

QString Describe(const GovaConfig::RegistrationItem& item)
{
    QString text = item.name() + QLatin1Char('|') + item.fileKey() + QLatin1Char('|') + item.description();
    text += QStringLiteral("|%1|%2|%3|%4|%5|%6|%7|%8|")
                .arg(item.type())
                .arg(item.interfaceIndex())
                .arg(item.protocol())
                .arg(item.flags())
                .arg(item.minimum())
                .arg(item.maximum())
                .arg(item.extra())
                .arg(item.choiceCount());
    text += item.defaultValue() + QLatin1Char('|') + item.autoValue() + QLatin1Char('|') + item.choiceListId();
    for (int i = 0; i < item.choiceCount(); ++i)
        text += QStringLiteral("|%1=").arg(item.choice(i)->number()) + item.choice(i)->text();
    return text;
}

QStringList Load(GovaConfig::Registry& registry)
{
    FUZZ_CHECK(registry.loadRegistry(FilePath()), "the loader cannot open the file");
    QStringList described;
    for (int i = 0; i < registry.itemCount(); ++i)
        described.append(Describe(*registry.item(i)));
    return described;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(FilePath());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
                   "the input cannot be written");
    }
    GovaConfig::Registry registry;
    const QStringList described = Load(registry);
    for (int i = 0; i < registry.itemCount(); ++i) {
        const GovaConfig::RegistrationItem* item = registry.item(i);
        FUZZ_CHECK(!item->name().isEmpty(), "a setting without a name");
        FUZZ_CHECK(item->type() == GovaConfig::TypeString || item->type() == GovaConfig::TypeInteger,
                   "a setting of an unknown type");
        if (item->interfaceIndex() == GovaConfig::InterfaceUnk)
            FUZZ_CHECK(item->protocol() >= 0 && item->protocol() <= 8, "a virtual setting's protocol out of range");
        else
            FUZZ_CHECK(item->protocol() >= 1 && item->protocol() <= 8, "a setting's protocol out of range");
        FUZZ_CHECK(registry.findItem(item->name(), item->interfaceIndex()) == item,
                   "two settings of one name and interface");
    }
    for (int c = 0; c < registry.categoryCount(); ++c) {
        const GovaConfig::Category* category = registry.category(c);
        QSet<const GovaConfig::RegistrationItem*> listed;
        for (const GovaConfig::RegistrationItem* item : category->items) {
            FUZZ_CHECK(registry.findItem(item->name(), item->interfaceIndex()) == item,
                       "a category lists a setting that is not registered");
            FUZZ_CHECK(!listed.contains(item), "a category lists a setting twice");
            listed.insert(item);
        }
    }
    GovaConfig::Registry again;
    FUZZ_CHECK(Load(again) == described, "a second load registers other settings");
    return 0;
}
