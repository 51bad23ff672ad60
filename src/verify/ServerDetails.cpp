// Connection settings of an .rdp text in the caller's ServerDetails record.

#include <verify/VekVerify.h>

#include <libcommon/CodePage.h>

#include <stddef.h>
#include <string.h>
#include <wchar.h>

#include <new>

#include "RdpText.h"

using namespace vekverify;

namespace {

struct TextField
{
    const wchar_t *key;
    size_t offset;
};

struct NumberField
{
    const wchar_t *key;
    size_t offset;
};

// The address is looked up apart (two keys).
const TextField kTextFields[] = {
    {L"username", offsetof(ServerDetails, userName)},
    {L"domain", offsetof(ServerDetails, domain)},
    {L"plaintext password", offsetof(ServerDetails, password)},
    {L"drivestoredirect", offsetof(ServerDetails, drives)},
    {L"alternate shell", offsetof(ServerDetails, alternateShell)},
    {L"shell working directory", offsetof(ServerDetails, workingDirectory)},
    {L"gatewayhostname", offsetof(ServerDetails, gatewayHost)},
    {L"remoteapplicationname", offsetof(ServerDetails, applicationName)},
    {L"remoteapplicationid", offsetof(ServerDetails, applicationId)},
};

const NumberField kNumberFields[] = {
    {L"screen mode id", offsetof(ServerDetails, screenMode)},
    {L"desktopwidth", offsetof(ServerDetails, width)},
    {L"desktopheight", offsetof(ServerDetails, height)},
    {L"session bpp", offsetof(ServerDetails, colourDepth)},
    {L"displayconnectionbar", offsetof(ServerDetails, connectionBar)},
    {L"audiomode", offsetof(ServerDetails, audioMode)},
    {L"keyboardhook", offsetof(ServerDetails, keyboardHook)},
    {L"redirectprinters", offsetof(ServerDetails, printers)},
    {L"redirectclipboard", offsetof(ServerDetails, clipboard)},
    {L"redirectcomports", offsetof(ServerDetails, comPorts)},
    {L"redirectsmartcards", offsetof(ServerDetails, smartCards)},
    {L"disable wallpaper", offsetof(ServerDetails, wallpaperOff)},
    {L"allow font smoothing", offsetof(ServerDetails, fontSmoothing)},
    {L"allow desktop composition", offsetof(ServerDetails, desktopComposition)},
    {L"disable full window drag", offsetof(ServerDetails, fullWindowDragOff)},
    {L"disable menu anims", offsetof(ServerDetails, menuAnimationsOff)},
    {L"disable themes", offsetof(ServerDetails, themesOff)},
    {L"autoreconnection enabled", offsetof(ServerDetails, autoReconnection)},
    {L"authentication level", offsetof(ServerDetails, authenticationLevel)},
    {L"gatewayusagemethod", offsetof(ServerDetails, gatewayUsage)},
    {L"gatewayprofileusagemethod", offsetof(ServerDetails, gatewayProfileUsage)},
    {L"gatewaycredentialsource", offsetof(ServerDetails, gatewayCredentialsSource)},
    {L"promptcredentialonce", offsetof(ServerDetails, promptCredentialsOnce)},
    {L"compression", offsetof(ServerDetails, compression)},
    {L"bitmapcachepersistenable", offsetof(ServerDetails, persistentBitmapCache)},
    {L"redirectposdevices", offsetof(ServerDetails, posDevices)},
};

template <typename T> T &FieldAt(ServerDetails &record, size_t offset)
{
    return *reinterpret_cast<T *>(reinterpret_cast<char *>(&record) + offset);
}

template <typename T> const T &FieldAt(const ServerDetails &record, size_t offset)
{
    return *reinterpret_cast<const T *>(reinterpret_cast<const char *>(&record) + offset);
}

int32_t ReadNumber(const RdpText *text, const wchar_t *key, int32_t defaultValue)
{
    size_t afterKey = 0;
    if (!text || !FindRdpKey(*text, key, &afterKey))
        return defaultValue;
    wchar_t *value = ReadRdpValue(*text, afterKey);
    int32_t number = value ? static_cast<int32_t>(wcstol(value, nullptr, 10)) : 0;
    FreeString(value);
    return number;
}

char *ToAnsi(const wchar_t *text)
{
    try {
        return WideToAnsi(text);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The ANSI forms of address, user name and domain (those present) joined without separator, or
// "VEKWINC" when that leaves nothing.
char *MakeConnectionKey(const ServerDetails &record)
{
    char *pieces[3] = {ToAnsi(record.address), ToAnsi(record.userName), ToAnsi(record.domain)};
    size_t length = 0;
    for (char *piece : pieces)
        length += piece ? strlen(piece) : 0;
    const char *fallback = "VEKWINC";
    if (length == 0)
        length = strlen(fallback);
    char *key = static_cast<char *>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, length + 1));
    if (key) {
        bool any = false;
        for (char *piece : pieces) {
            if (piece && *piece) {
                strcat(key, piece);
                any = true;
            }
        }
        if (!any)
            strcpy(key, fallback);
    }
    for (char *piece : pieces)
        delete[] piece;
    return key;
}

} // namespace

extern "C" void WINAPI GetServerDetails(const void *bytes, uint32_t count, ServerDetails *out,
                                        const ServerDetails *defaults)
{
    // The decoded text holds any plaintext password of the file; RdpText wipes it when freed.
    RdpText decoded = DecodeRdpText(bytes, count);
    if (!out)
        return;
    const RdpText *text = decoded.IsNull() ? nullptr : &decoded;
    const ServerDetails noDefaults = {};
    const ServerDetails &fallback = defaults ? *defaults : noDefaults;

    // Built aside and copied at the end, so that out may be the defaults record itself.
    ServerDetails result = fallback;
    result.reserved43 = out->reserved43;

    // "alternate full address" first; without one (or with an empty one) "full address", and only
    // when neither key is there the default. Passing the default to the first lookup would let it
    // hide the file's "full address".
    result.address = LookupRdpString(text, L"alternate full address", nullptr);
    if (!result.address)
        result.address = LookupRdpString(text, L"full address", fallback.address);
    for (const TextField &field : kTextFields)
        FieldAt<wchar_t *>(result, field.offset) =
            LookupRdpString(text, field.key, FieldAt<wchar_t *>(fallback, field.offset));
    for (const NumberField &field : kNumberFields)
        FieldAt<int32_t>(result, field.offset) =
            ReadNumber(text, field.key, FieldAt<int32_t>(fallback, field.offset));

    // "remoteapplicationicon" and "remoteapplicationiconmask" are not carried: the icon fields
    // are always cleared.
    result.credentialsFlag = result.promptCredentialsOnce != 0 ? 0 : 1;
    result.constant2 = 0;
    result.constant3 = 1;
    result.constant4 = 0;
    result.icon = nullptr;
    result.iconMask = 0;
    result.connectionKey = MakeConnectionKey(result);

    *out = result;
}
