// The two readers of one connection file. The client reads it (the lines its signature check
// covers, with the shipped description file); in the own seamless mode the plug-in reads the same
// bytes with VekVerify's FillAppStruct, and the shell starts what the app struct names. Checked:
// whenever VekVerify gives an app struct, its program, arguments and working directory are exactly
// the "remoteapplicationprogram", "remoteapplicationcmdline" and "shell working directory" values
// the client read, and the client read a program; VekVerify may give nothing where the client
// reads a program (it refuses what it cannot read the client's way), never anything else.
//
// Input: a first byte choosing how the rest reaches both readers, then the bytes:
//   0 as they are (any mark, none, odd counts, stray zero bytes);
//   1, 2, 3 each byte taken as a Latin-1 character and the text written as UTF-16LE, UTF-16BE or
//     UTF-8 with its mark, so that mutations of plain lines reach every encoding;
//   4 as 2, with the rest's bytes appended once more as they are: a big-endian file with raw
//     bytes after its last line, the shape of a signed file with an appended line.
#include "FuzzCheck.h"
#include "RegistrySettings.h"

#include "app/rdp/RdpFileReader.h"
#include "app/rdp/RdpTextCodec.h"
#include "Utf16FileBytes.h"

#include <verify/VekVerify.h>

#include <vector>

namespace {

struct Launch {
    QString program, arguments, directory;
};

QString Stored(const RegistrySettings& settings, const char* key)
{
    RdpSettingsAccess::StoredValue v;
    return settings.findValue(QLatin1String(key), &v) ? v.text : QString();
}

Launch ClientReads(const QByteArray& bytes)
{
    RegistrySettings settings(ShippedRegistry());
    readRdpText(decodeRdpBytes(bytes).text, settings);
    return Launch{Stored(settings, "remoteapplicationprogram"), Stored(settings, "remoteapplicationcmdline"),
                  Stored(settings, "shell working directory")};
}

QString FromUnits(const wchar_t* units)
{
    QString text;
    for (; units && *units; ++units) {
        FUZZ_CHECK(static_cast<uint32_t>(*units) <= 0xFFFF, "VekVerify made a unit that is not UTF-16");
        text.append(QChar(static_cast<ushort>(*units)));
    }
    return text;
}

// False when VekVerify gives no app struct.
bool PluginReads(const QByteArray& bytes, Launch* out)
{
    // As the plug-in reads a file: a buffer one byte longer, zero-terminated.
    std::vector<char> buffer(bytes.constData(), bytes.constData() + bytes.size());
    buffer.push_back('\0');
    AppStruct* app = FillAppStruct(buffer.data(), static_cast<uint32_t>(bytes.size()));
    if (!app)
        return false;
    ApplicationDetails* details = GetApplicationDetails(app, app->size);
    FUZZ_CHECK(details, "the shell cannot unpack the app struct VekVerify made");
    out->program = FromUnits(details->program);
    out->arguments = FromUnits(details->arguments);
    out->directory = FromUnits(details->workingDirectory);
    FreeApplicationDetails(details);
    FreeAppstruct(app);
    return true;
}

QByteArray FileBytes(const uint8_t* data, size_t size)
{
    if (size == 0)
        return QByteArray();
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QString asText = QString::fromLatin1(rest.constData(), rest.size());
    switch (data[0] % 5) {
    case 1:
        return utf16FileBytes(asText, false);
    case 2:
        return utf16FileBytes(asText, true);
    case 3:
        return QByteArray("\xEF\xBB\xBF") + asText.toUtf8();
    case 4:
        return utf16FileBytes(asText, true) + rest;
    default:
        return rest;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FileBytes(data, size);
    Launch plugin;
    if (!PluginReads(bytes, &plugin))
        return 0;
    const Launch client = ClientReads(bytes);
    if (client.program != plugin.program || client.arguments != plugin.arguments ||
        client.directory != plugin.directory) {
        fprintf(stderr, "client:   program \"%s\" arguments \"%s\" directory \"%s\"\n",
                qPrintable(client.program), qPrintable(client.arguments), qPrintable(client.directory));
        fprintf(stderr, "VekVerify: program \"%s\" arguments \"%s\" directory \"%s\"\n",
                qPrintable(plugin.program), qPrintable(plugin.arguments), qPrintable(plugin.directory));
    }
    FUZZ_CHECK(!client.program.isEmpty(), "VekVerify gives a program where the client reads none");
    FUZZ_CHECK(plugin.program == client.program, "VekVerify gives another program than the client read");
    FUZZ_CHECK(plugin.arguments == client.arguments, "VekVerify gives other arguments than the client read");
    FUZZ_CHECK(plugin.directory == client.directory, "VekVerify gives another working directory than the client read");
    return 0;
}
