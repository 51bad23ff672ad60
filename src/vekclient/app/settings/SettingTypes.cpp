/*
 * These are lookup and conversion helpers over two fixed tables: the interface names, indexed by
 * InterfaceIndex, and the resolution rows, whose index is the text stored in VEKResolution. Name
 * and letter conversions are exact and case-sensitive, and they fall back to the "unknown" value
 * instead of failing. The resolution helpers report failure through their bool result and then
 * leave their outputs untouched.
 */
#include "app/settings/SettingTypes.h"

#include "app/settings/NumberText.h"

#include <QDir>
#include <QStandardPaths>

namespace GovaConfig {

namespace {

// The order must match the InterfaceIndex values, since an index reads its name straight from this
// array.
const char* const kInterfaceNames[kInterfaceCount] = {"unk", "rdp", "rns", "adv", "sec",
                                                      "she", "tra", "rpr", "pri", "vek"};

// The row index is the stored text: "10" is 1920 x 1080. The last row, -1 x -1, means full screen.
const Resolution kResolutions[kResolutionCount] = {
    {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1280, 768},  {1280, 1024}, {1440, 900},
    {1440, 1050}, {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {-1, -1},
};

} // namespace

QString notSetMarker() { return QString::fromLatin1(kNotSetMarker); }

// The comparison is exact, so the marker with white space around it is not the marker.
bool isNotSet(const QString& text) { return text == QLatin1String(kNotSetMarker); }

QString typeLetter(int type) { return type == TypeInteger ? QStringLiteral("i") : QStringLiteral("s"); }

int typeFromLetter(const QString& letter) {
    if (letter == QLatin1String("s"))
        return TypeString;
    if (letter == QLatin1String("i"))
        return TypeInteger;
    return TypeUnknown;
}

QString interfaceName(int index) {
    // An index outside 0..9, such as 10 or -1, reads as "unk".
    if (index < 0 || index >= kInterfaceCount)
        return QString::fromLatin1(kInterfaceNames[InterfaceUnk]);
    return QString::fromLatin1(kInterfaceNames[index]);
}

int interfaceFromName(const QString& name) {
    for (int i = 0; i < kInterfaceCount; ++i)
        if (name == QLatin1String(kInterfaceNames[i]))
            return i;
    return InterfaceUnk;
}

bool isInterfaceName(const QString& name) {
    for (const char* known : kInterfaceNames)
        if (name == QLatin1String(known))
            return true;
    return false;
}

// Callers must pass 0..12, because the index is not checked here.
Resolution resolutionRow(int index) { return kResolutions[index]; }

bool resolutionFromIndex(const QString& text, int* width, int* height, int* screenMode) {
    const int32_t index = decimalOrZero(text); // no number is row 0
    // For example, "3" gives 1280 x 720 in mode 1, "12" gives -1 x -1 in mode 2, and "13" or "-1"
    // gives false.
    if (index < 0 || index >= kResolutionCount)
        return false;
    *width = kResolutions[index].width;
    *height = kResolutions[index].height;
    *screenMode = (*width == -1 && *height == -1) ? 2 : 1;
    return true;
}

bool resolutionIndex(int width, int height, QString* index) {
    for (int i = 0; i < kResolutionCount; ++i) {
        // The rows are all different, so the first match is the only one. -1 x -1 finds row 12,
        // and on no match the index text is left unchanged.
        if (kResolutions[i].width == width && kResolutions[i].height == height) {
            *index = QString::number(i);
            return true;
        }
    }
    return false;
}

bool isSecretSetting(const QString& keyOrName) {
    static const char* const kSecretWords[] = {"password", "salt", "cookie"};
    for (const char* word : kSecretWords)
        if (keyOrName.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

QString rdpExtension() { return QStringLiteral("rdp"); }

QString defaultRdpFilePath() {
    // Qt's documents location gives the folder, and QDir::separator is the platform's native
    // separator.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir::toNativeSeparators(documents) + QDir::separator() +
           QStringLiteral("VEKDefault.%1").arg(rdpExtension());
}

} // namespace GovaConfig
