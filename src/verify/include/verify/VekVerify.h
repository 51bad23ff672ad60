// VekVerify.dll: reads the .rdp text of a launch request and carries the program to start from the
// client's plug-in to the session shell.
//
// The plug-in (x86) turns an .rdp file into an AppStruct and sends it in an execute packet; the
// shell (x64) unpacks the received payload with GetApplicationDetails. Both link the DLL built for
// their own architecture, so every type here has a layout that depends only on the pointer size.
//
// Memory handed out by the library is freed only through its own free functions, with one
// exception: the strings of a ServerDetails (there is no free function for them). Those are
// LocalAlloc blocks: give each to LocalFree, and SecureZeroMemory the password first.
#pragma once

#include <stdint.h>
#include <wchar.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// The shell puts a packet together in a 16384-byte reassembly buffer; an execute packet is the
// 32-byte header plus floor(size / 4) + 1 payload words, so a larger app struct could never
// arrive. FillAppStruct refuses such a request instead of letting the shell drop it.
#define VEK_CHANNEL_PACKET_MAX 16384u
#define VEK_PACKET_HEADER_SIZE 32u
#define VEK_APPSTRUCT_MAX_SIZE ((VEK_CHANNEL_PACKET_MAX - VEK_PACKET_HEADER_SIZE) / 4u * 4u - 1u)

// One contiguous block: the size word (bytes of the whole block, this word included), then the
// program, the arguments and the working directory, each UTF-16LE with its zero unit, one after
// the other. Only the size word has a fixed place; read the rest with GetApplicationDetails.
typedef struct AppStruct
{
    uint32_t size;
} AppStruct;

typedef struct ApplicationDetails
{
    uint64_t reserved;          // zero
    wchar_t *program;           // never empty
    wchar_t *arguments;         // an empty string when there are none
    wchar_t *workingDirectory;  // null when none was given
} ApplicationDetails;

// Connection settings of an .rdp text. Text fields are new LocalAlloc strings or null; numbers are
// signed 32-bit. Field order and natural alignment are the record's contract with its callers.
typedef struct ServerDetails
{
    int32_t credentialsFlag;        // 1; 0 when promptcredentialonce is not 0
    int32_t constant2;              // 0
    int32_t constant3;              // 1
    int32_t constant4;              // 0
    char *connectionKey;            // ANSI address + user name + domain, or "VEKWINC"
    wchar_t *address;               // "alternate full address", else "full address"
    wchar_t *userName;              // "username"
    wchar_t *domain;                // "domain"
    wchar_t *password;              // "plaintext password": wipe before LocalFree
    int32_t screenMode;             // "screen mode id"
    int32_t width;                  // "desktopwidth"
    int32_t height;                 // "desktopheight"
    int32_t colourDepth;            // "session bpp"
    int32_t connectionBar;          // "displayconnectionbar"
    int32_t audioMode;              // "audiomode"
    int32_t keyboardHook;           // "keyboardhook"
    int32_t printers;               // "redirectprinters"
    int32_t clipboard;              // "redirectclipboard"
    int32_t comPorts;               // "redirectcomports"
    int32_t smartCards;             // "redirectsmartcards"
    wchar_t *drives;                // "drivestoredirect"
    wchar_t *alternateShell;        // "alternate shell"
    wchar_t *workingDirectory;      // "shell working directory"
    int32_t wallpaperOff;           // "disable wallpaper"
    int32_t fontSmoothing;          // "allow font smoothing"
    int32_t desktopComposition;     // "allow desktop composition"
    int32_t fullWindowDragOff;      // "disable full window drag"
    int32_t menuAnimationsOff;      // "disable menu anims"
    int32_t themesOff;              // "disable themes"
    int32_t autoReconnection;       // "autoreconnection enabled"
    int32_t authenticationLevel;    // "authentication level"
    int32_t gatewayUsage;           // "gatewayusagemethod"
    int32_t gatewayProfileUsage;    // "gatewayprofileusagemethod"
    wchar_t *gatewayHost;           // "gatewayhostname"
    int32_t gatewayCredentialsSource; // "gatewaycredentialsource"
    int32_t promptCredentialsOnce;  // "promptcredentialonce"
    int32_t compression;            // "compression"
    int32_t persistentBitmapCache;  // "bitmapcachepersistenable"
    int32_t posDevices;             // "redirectposdevices"
    wchar_t *applicationName;       // "remoteapplicationname"
    wchar_t *applicationId;         // "remoteapplicationid"
    void *icon;                     // set to null
    void *reserved43;               // left as the caller had it
    int32_t iconMask;               // set to 0
} ServerDetails;

// The callback of ProcessAppstruct gets the app struct and the number of bytes received with it,
// to hand both on to GetApplicationDetails.
typedef int(WINAPI *AppStructCallback)(const void *appStruct, uint32_t receivedSize, void *context);

// New app struct from an .rdp file's bytes, or null with the last error set:
// ERROR_INVALID_PARAMETER (no bytes), ERROR_NO_UNICODE_TRANSLATION (the text cannot be decoded),
// ERROR_NOT_FOUND (no "remoteapplicationprogram" or an empty one), ERROR_MESSAGE_EXCEEDS_MAX_SIZE
// (the block would exceed VEK_APPSTRUCT_MAX_SIZE and could not be sent).
AppStruct *WINAPI FillAppStruct(const void *bytes, uint32_t count);
void WINAPI FreeAppstruct(AppStruct *appStruct);

// Calls callback(appStruct, receivedSize, context) and returns its result; 1 without a callback.
int WINAPI ProcessAppstruct(const void *appStruct, uint32_t receivedSize, AppStructCallback callback,
                            void *context);

// Unpacks a received app struct. Every read stays within receivedSize bytes; a block that is short,
// whose size word exceeds what was received, whose strings lack their zero units or do not end
// exactly at the size word, or whose program is empty, gives null with ERROR_INVALID_DATA.
ApplicationDetails *WINAPI GetApplicationDetails(const void *appStruct, uint32_t receivedSize);
void WINAPI FreeApplicationDetails(ApplicationDetails *details);

// Fills out from the .rdp text; a field whose key is absent takes the defaults' field (a text as a
// new copy). A null out only decodes the text; null defaults count as all zero.
void WINAPI GetServerDetails(const void *bytes, uint32_t count, ServerDetails *out,
                             const ServerDetails *defaults);

#ifdef __cplusplus
}
#endif
