#pragma once
// The option grammar of the client's command line: "/name", "--name", "-n", "/n" flags and
// "/name:value" values, names compared with regard to case; the first matching option wins and
// options nobody knows are ignored.
#include <QString>
#include <QStringList>

#include "app/startup/CommandLineOptions.h"

bool findOption(const QString& argument, const QString& longName, const QString& shortName);
// value: everything after the first ':' (later colons stay in the value).
bool findOptionValue(const QString& argument, const QString& longName, const QString& shortName,
                     QString* value);
// 1 when the arguments are exactly the program and "/clearrecent" or "--clearrecent".
int isClearRecent(const QStringList& arguments);
// Appends "." and the extension unless the name already ends with the extension (any case).
void ensureExtension(QString& name, const QString& extension);
// The usage box's text for the connection-file extension (without its dot).
QString usageText(const QString& extension);

// What the walk over the arguments found besides the option record.
struct ArgumentScan {
    QString registryFile;  // set only by "registry"
    QString fileName;      // the connection file as given, empty when none
    bool edit = false;
    bool showUsage = false;  // the parse fails with the usage box
    QString failure;         // the log line of a failed parse
};
// Walks arguments[1..] into options (which must hold its initial values) and scan. False when
// the parse fails (help asked for, an argument missing, two connection files).
bool scanArguments(const QStringList& arguments, CommandLineOptions& options, ArgumentScan& scan);
