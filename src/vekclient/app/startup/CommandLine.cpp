/*
 * Parses the client's command line: scanArguments walks every argument after the program name
 * once, testing each against the known options in a fixed chain, with findOption for bare flags
 * and findOptionValue for "name:value" forms, both trying the spellings Spellings builds; a word
 * starting with neither '/' nor '-' is the connection file.
 */
#include "app/startup/CommandLine.h"

#include "app/log/LogCategory.h"

namespace {

// Only the first character decides, so "//server/share/a.rdp" counts as an option and, matching
// none, is dropped.
bool IsOption(const QString& argument) {
    return argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('-'));
}

// The spellings an option may take, in the matchers' order.
QStringList Spellings(const QString& longName, const QString& shortName) {
    // For "width" and "w" the forms are "--width", "/width", "-w", "/w"; an empty name adds none,
    // so options without a short name have no single-dash form.
    QStringList forms;
    if (!longName.isEmpty())
        forms << "--" + longName << "/" + longName;
    if (!shortName.isEmpty())
        forms << "-" + shortName << "/" + shortName;
    return forms;
}

} // namespace

// The comparison is exact and case-sensitive: "/Admin" or "/admin:1" matches no flag.
bool findOption(const QString& argument, const QString& longName, const QString& shortName) {
    for (const QString& form : Spellings(longName, shortName)) {
        if (argument == form) {
            qDebug() << LogMain << "found option" << longName << shortName;
            return true;
        }
    }
    return false;
}

bool findOptionValue(const QString& argument, const QString& longName, const QString& shortName,
                     QString* value) {
    for (const QString& form : Spellings(longName, shortName)) {
        // Requiring the colon keeps a bare "/w" out; "/w:" still matches, with an empty value.
        if (argument.startsWith(form + ":")) {
            *value = argument.mid(form.size() + 1);
            qDebug() << LogMain << "found option" << longName << shortName << *value;
            return true;
        }
    }
    return false;
}

int isClearRecent(const QStringList& arguments) {
    // Any further argument makes this 0, and with no short name "-clearrecent" is not recognised.
    return arguments.size() == 2 && findOption(arguments[1], "clearrecent", QString()) ? 1 : 0;
}

void ensureExtension(QString& name, const QString& extension) {
    // For "rdp": "conn" and "conn." both become "conn.rdp", and "A.RDP" is kept.
    if (name.endsWith(extension, Qt::CaseInsensitive))
        return;
    if (!name.endsWith(QLatin1Char('.')))
        name += QLatin1Char('.');
    name += extension;
}

QString usageText(const QString& extension) {
    static const char* const kEntries[][2] = {
        {"<connection file>", "Specifies the name of an .%1 file for the connection."},
        {"/v:<server[:port]>", "Specifies the remote computer to which you want to connect."},
        {"/admin", "Connects you to the session for administering a server."},
        {"/fullscreen", "Starts Remote Desktop in full-screen mode. (short option: /f)"},
        {"/w:<width>", "Specifies the width of the Remote Desktop Window."},
        {"/h:<height>", "Specifies the height of the Remote Desktop Window."},
        {"/public", "Runs Remote Desktop in public mode."},
        {"/span", "Matches the remote desktop width and height with the local virtual desktop, "
                  "spanning across multiple monitors, if necessary. To span across monitors, the "
                  "monitors must be arranged to form a rectangle."},
        {"/multimon", "Configures the remote desktop session monitor layout to be identical to "
                      "the current client-side configuration."},
        {"/edit", "Opens the specified connection file for editing."},
    };
    // The two-argument arg fills each entry in one pass without rescanning what it inserts, so the
    // first entry's ".%1" survives until the final arg puts the extension in.
    QString text = "vekclient [<connection file> [/edit]] [/v:<server[:port]>] [/admin] "
                   "[/fullscreen] [/w:<width> /h:<height>] [/public] [/span] [/multimon]\n";
    for (const auto& entry : kEntries)
        text += QString("\n%1\n%2\n").arg(QLatin1String(entry[0]), QLatin1String(entry[1]));
    return text.arg(extension);
}

bool scanArguments(const QStringList& args, CommandLineOptions& o, ArgumentScan& scan) {
    // Each failure logs its line, stores it in scan.failure and asks for the usage box, so help
    // and a malformed command line reach the caller alike.
    auto fail = [&scan](const char* line) {
        qDebug() << LogMain << line;
        scan.failure = QLatin1String(line);
        scan.showUsage = true;
        return false;
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!IsOption(a)) {
            if (!scan.fileName.isEmpty())
                return fail("Already have a filename..");
            scan.fileName = a;
            o.fileGiven = true;
            continue;
        }
        // Options taking the next word consume it with ++i whatever it is: "/name /public" names
        // the connection "/public" and leaves public mode off.
        const bool hasNext = i + 1 < args.size();
        QString value;
        // Help's "/h" must match exactly, so "/h:600" falls through to the height value matcher
        // further down.
        if (a == "/?" || findOption(a, "help", "h")) {
            return fail("Show help");
        } else if (findOption(a, "registry", QString())) {
            if (!hasNext)
                return fail("registry parameter has no argument");
            scan.registryFile = args[++i];
        } else if (findOption(a, "edit", "e")) {
            scan.edit = true;
        } else if (findOption(a, "forceVEK", QString())) {
            o.forceVEK = true;
        } else if (findOption(a, "create", QString())) {
            if (!hasNext)
                return fail("create parameter has no argument");
            o.create = true;
            // Only the exact word "remoteapp" sets createRemoteApp; any other word is still
            // consumed.
            o.createRemoteApp = args[++i] == "remoteapp";
        } else if (findOption(a, "feedback", QString())) {
            o.feedback = true;
        } else if (findOption(a, "name", QString())) {
            if (!hasNext)
                return fail("name parameter has no argument");
            o.name = args[++i];
        } else if (findOption(a, "public", "p")) {
            o.publicMode = true;
        } else if (findOption(a, "span", QString())) {
            o.span = true;
        } else if (findOption(a, "multimon", QString())) {
            o.multimon = true;
        } else if (findOption(a, "fullscreen", "f")) {
            o.fullscreen = true;
        } else if (findOption(a, "admin", QString())) {
            o.admin = true;
        } else if (findOptionValue(a, "width", "w", &value)) {
            o.width = value.toInt();  // 0 when it is no number
        } else if (findOptionValue(a, "height", "h", &value)) {
            o.height = value.toInt();
        } else if (findOptionValue(a, "server", "v", &value)) {
            o.server = value;
        } else if (findOption(a, "fallback", QString())) {
            o.fallback = true;
        } else if (findOption(a, "allowcredentialsaving", QString())) {
            o.allowCredentialSaving = true;
        } else if (findOption(a, "readonly", QString())) {
            o.readOnly = true;
        } else if (findOption(a, "groupwithcm", QString())) {
            o.groupWithCm = true;
        } else if (findOption(a, "recent", QString())) {
            o.recent = true;
        } else if (findOption(a, "apc", QString())) {
            o.apc = true;
        } else if (findOptionValue(a, "retry", QString(), &value)) {
            o.retryCopy = value;
        }
    }
    // Editing turns the compact view off wherever "/edit" stood.
    if (scan.edit)
        o.compactView = false;
    return true;
}
