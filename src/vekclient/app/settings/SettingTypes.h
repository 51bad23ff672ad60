#pragma once
// The small fixed tables of the connection-settings model: value types and their letters, the
// target interfaces of the RDP control, the item and value flag bits, the "not set" marker, the
// resolution table, and the connection-file extension and default path.
#include <QString>
#include <cstdint>

namespace GovaConfig {

// Value types (a connection setting is always kept as text).
enum ValueType : int {
    TypeUnknown = 0, // "?": not a valid registration type; a Value not yet typed
    TypeString = 1,  // "s"
    TypeInteger = 2, // "i": decimal text
};

// Target interfaces: which part of the RDP control an item configures.
enum InterfaceIndex : int {
    InterfaceUnk = 0, // the client's own handling (drive and device lists)
    InterfaceRdp = 1,
    InterfaceRns = 2,
    InterfaceAdv = 3,
    InterfaceSec = 4,
    InterfaceShe = 5,
    InterfaceTra = 6,
    InterfaceRpr = 7,
    InterfacePri = 8,
    InterfaceVek = 9, // the product's own settings: never applied to the control
};
constexpr int kInterfaceCount = 10;

// Item flag bits (options of a registry line).
enum ItemFlag : uint32_t {
    FlagManaged = 0x1,
    FlagHide = 0x2,
    FlagTrueFalse = 0x4,
    FlagChoice = 0x8,
    FlagMin = 0x10,
    FlagMax = 0x20,
    FlagExtra = 0x40,
    FlagDefault = 0x80,
    FlagWriteOnly = 0x100,
    FlagVirtual = 0x200,
    FlagInit = 0x400,
    FlagNoSave = 0x800,
    FlagInvert = 0x1000,
    FlagUndocumented = 0x2000,
    FlagUnused = 0x4000,
    FlagAuto = 0x8000,
    FlagRgb = 0x10000,
    FlagSignable = 0x20000,
};

// Value flag bits.
enum ValueFlag : int {
    ValueSigned = 1,   // covered by the file's signature: frozen
    ValueAuto = 2,     // set as an auto value
    ValueFromFile = 4, // read from a connection file
};

// What Items::value answers for a setting that is neither stored nor has a default or auto text.
// It is never stored: setting it means "absent".
constexpr char kNotSetMarker[] = "##not##set##";
QString notSetMarker();
bool isNotSet(const QString& text);

// True for settings whose text must never reach a log: passwords, salts and cookies.
bool isSecretSetting(const QString& keyOrName);

// "s" for 1, "i" for 2, "s" for every other value.
QString typeLetter(int type);
// Exact and case-sensitive: "s" 1, "i" 2, anything else 0.
int typeFromLetter(const QString& letter);
// The name of an index; "unk" for an index outside 0..9.
QString interfaceName(int index);
// Exact and case-sensitive; 0 when no name matches (so an unknown name reads as "unk").
int interfaceFromName(const QString& name);
// True when the name is one of the ten interface names (tells "unk" from an unknown name).
bool isInterfaceName(const QString& name);

// The 13-row resolution table; row 12 (-1 x -1) is full screen.
constexpr int kResolutionCount = 13;
struct Resolution {
    int width;
    int height;
};
Resolution resolutionRow(int index); // index 0..12
// text: decimal index (no number gives row 0). False outside 0..12. screenMode 2 for the
// full-screen row, else 1.
bool resolutionFromIndex(const QString& text, int* width, int* height, int* screenMode);
// The first row with this size, as decimal text.
bool resolutionIndex(int width, int height, QString* index);

// "rdp", the extension of connection files.
QString rdpExtension();
// The user's documents folder, a separator, "VEKDefault.rdp".
QString defaultRdpFilePath();

} // namespace GovaConfig
