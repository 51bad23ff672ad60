// The client's .rdp reader over any file: the mark decides the encoding (UTF-16LE, UTF-16BE,
// UTF-8, else the ANSI code page), every line is taken as "key:letter:value", only settings the
// shipped description file registers are kept, and the "signature" and "signscope" lines decide
// which values a signature covers. Checked beyond crashes:
// - every kept value is registered, has its registered type and lies on one line;
// - when the signscope names exactly the covered lines read (the first step of the signature
//   check), every value of a covered key read from the file is frozen as signed;
// - the file the writer makes from what was read reads back to the same values, signature state
//   included, except what the writer leaves out by rule (settings never saved, and in a signed
//   file the signable values the signature does not cover); writing that again gives the same
//   text, and its bytes decode to that text.
//
// Input: the file's bytes.
#include "FuzzCheck.h"
#include "RegistrySettings.h"

#include "app/rdp/AddressExchange.h"
#include "app/rdp/RdpFileReader.h"
#include "app/rdp/RdpFileWriter.h"
#include "app/rdp/RdpSignCheck.h"
#include "app/rdp/RdpTextCodec.h"
#include "app/rdp/SignScopeTable.h"

#include <algorithm>

namespace {

const QString kHook = QStringLiteral("hook_alternatefulladdress");

RegistrySettings Read(const QByteArray& bytes)
{
    RegistrySettings settings(ShippedRegistry());
    readRdpText(decodeRdpBytes(bytes).text, settings);
    return settings;
}

void CheckValues(RegistrySettings& settings)
{
    QStringList keys;
    for (const RdpSettingsAccess::StoredValue& v : settings.values()) {
        RdpSettingsAccess::Registration item;
        FUZZ_CHECK(settings.findRegistration(v.key, &item), "an unregistered value was kept");
        FUZZ_CHECK(v.type == item.type, "a value kept with another type than its registration");
        FUZZ_CHECK(!v.text.contains(QLatin1Char('\r')) && !v.text.contains(QLatin1Char('\n')) &&
                       !v.text.contains(QChar(0)),
                   "a value runs past its line");
        FUZZ_CHECK(!keys.contains(v.key), "a key kept twice");
        keys.append(v.key);
    }
    (void)signedText(settings.signedLines(), settings.signScope());
    if (settings.signature().isEmpty() || !scopeMatchesLinesRead(settings))
        return;
    for (const RdpSettingsAccess::StoredValue& v : settings.values()) {
        if ((v.flags & RdpFlags::FromFile) && !signScopeNameOfKey(v.key).isEmpty())
            FUZZ_CHECK(v.flags & RdpFlags::Signed, "a covered value passes unsigned beside a matching signscope");
    }
}

struct Kept {
    QString key;
    int type;
    QString text;
    bool isSigned;
    bool operator==(const Kept& o) const
    {
        return key == o.key && type == o.type && text == o.text && isSigned == o.isSigned;
    }
};

// The values as the file keeps them (addresses exported), without those the writer leaves out, by
// key.
QList<Kept> AsWritten(RegistrySettings settings)
{
    applyAlternateFullAddressHook(settings, kHook, false);
    const bool signedFile = !settings.signature().isEmpty();
    QList<Kept> kept;
    for (const RdpSettingsAccess::StoredValue& v : settings.values()) {
        RdpSettingsAccess::Registration item;
        settings.findRegistration(v.key, &item);
        if (item.flags & RdpFlags::NoSave)
            continue;
        if (signedFile && (item.flags & RdpFlags::Signable) && !(v.flags & RdpFlags::Signed) &&
            v.key != QLatin1String("signscope"))
            continue;
        kept.append(Kept{v.key, v.type, v.text, (v.flags & RdpFlags::Signed) != 0});
    }
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.key < b.key; });
    return kept;
}

// The same units under the other mark: FF FE and FE FF with every byte pair swapped.
void CheckByteOrders(const QByteArray& bytes)
{
    const bool little = bytes.startsWith("\xFF\xFE"), big = bytes.startsWith("\xFE\xFF");
    if (!little && !big)
        return;
    QByteArray swapped = bytes;
    char* b = swapped.data();
    for (int i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(b[i], b[i + 1]);
    const RdpDecodedText one = decodeRdpBytes(bytes), other = decodeRdpBytes(swapped);
    FUZZ_CHECK(one.encoding == (little ? RdpEncoding::Utf16LE : RdpEncoding::Utf16BE) &&
                   other.encoding == (little ? RdpEncoding::Utf16BE : RdpEncoding::Utf16LE),
               "a byte-order mark was not recognised");
    FUZZ_CHECK(one.text == other.text, "a UTF-16 file reads otherwise under the other byte order");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    CheckByteOrders(input);
    RegistrySettings first = Read(input);
    CheckValues(first);

    const QString text = rdpFileText(first);
    RdpEncoding encoding = RdpEncoding::Ansi;
    const QByteArray bytes = encodeRdpText(text, &encoding);
    const RdpDecodedText decoded = decodeRdpBytes(bytes);
    FUZZ_CHECK(decoded.text == text && decoded.encoding == encoding, "the written text does not decode to itself");

    RegistrySettings second = Read(bytes);
    CheckValues(second);
    FUZZ_CHECK(second.signature() == first.signature() && second.signScope() == first.signScope(),
               "the signature lines came back changed");
    FUZZ_CHECK(AsWritten(second) == AsWritten(first), "a file read, written and read again holds other values");
    FUZZ_CHECK(second.signedLines() == first.signedLines(), "the covered lines came back changed");
    FUZZ_CHECK(rdpFileText(second) == text, "writing what was read back gives another file");
    return 0;
}
