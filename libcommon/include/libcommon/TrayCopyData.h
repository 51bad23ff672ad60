#pragma once
// The NOTIFYICONDATA that programs pass to Shell_NotifyIcon, in whichever of the four layouts the
// program was built with (ANSI or Unicode, 32-bit or 64-bit), and the icon identifier of
// Shell_NotifyIconGetRect. Both arrive at the session shell's tray window as WM_COPYDATA blocks from
// other programs: every field is read through bounds-checked accessors, never by casting the block
// to a structure.
//
// No windows.h (see PacketHeader.h): handles are plain numbers here, and the conversion of ANSI
// text is handed in by the caller.

#include <libcommon/NotifyIconImage.h>
#include <libcommon/WireGuid.h>

#include <cstddef>
#include <cstdint>
#include <string>

// WM_COPYDATA block of Shell_NotifyIcon (dwData 1) and Shell_NotifyIconGetRect (dwData 3).
constexpr uint32_t kTrayCopyDataIconCommand = 1;
constexpr uint32_t kTrayCopyDataIconRect = 3;
constexpr uint32_t kTrayCopyDataSignature = 0x34753423;
// Signature and command (or selector) words before the structure.
constexpr size_t kTrayCopyDataHeaderBytes = 8;

// The classification handed to every icon operation.
struct TrayCommandClass {
    uint32_t version = 0; // 1 to 4
    bool ansi = false;
    bool is32Bit = false;
    uint32_t adjustments = 0; // kTrayAdjustment1, kTrayAdjustment2 (NotifyIconImage.h)
};

struct NotifyIconDataSize {
    uint32_t version;
    bool ansi;
    bool is32Bit;
    uint32_t cbSize;
};
// Version 1 to 4, each in the column order ANSI 32-bit, ANSI 64-bit, Unicode 32-bit, Unicode 64-bit.
extern const NotifyIconDataSize NotifyIconDataSizes[16];

// cbSize -> class, searched in table order: a version-1 row refuses; a version-2 row of a 32-bit
// layout refuses; a version-2 row of a 64-bit layout is passed over (so 504 and 952 classify as
// version 3 of a 32-bit program); a version-3 or 4 row classifies.
bool ClassifyNotifyIconData(uint32_t cbSize, TrayCommandClass* result);

// ANSI text of a field (bytes, no terminator) as UTF-16; the caller's code page decides.
typedef std::u16string (*TrayAnsiToWide)(const char* text, size_t bytes);

// Read-only view of one NOTIFYICONDATA of a classified layout. Every field lies within cbSize
// bytes, which Init checked against the block; a field that the layout's version does not have
// (beyond cbSize) reads as zero or empty.
class NotifyIconDataFields {
public:
    // False when size is shorter than the structure's own cbSize.
    bool Init(const uint8_t* data, size_t size, const TrayCommandClass& commandClass, TrayAnsiToWide ansiToWide);

    const TrayCommandClass& Class() const { return m_class; }
    // The adjustments CheckClientCompatibility chose for the forwarded record.
    void SetAdjustments(uint32_t adjustments) { m_class.adjustments = adjustments; }
    uint32_t CbSize() const { return m_size; }
    // Handle values; those of a 32-bit program are sign-extended, as the system widens them.
    uint64_t WindowValue() const;
    uint64_t IconValue() const;
    uint64_t BalloonIconValue() const;
    uint32_t Id() const;
    uint32_t Flags() const;
    uint32_t CallbackMessage() const;
    uint32_t State() const;
    uint32_t StateMask() const;
    uint32_t TimeoutOrVersion() const;
    uint32_t InfoFlags() const;
    WireGuid GuidItem() const;
    // Up to the field's NUL, and never more than the field's size minus one characters (a program
    // may fill a field to its last character and leave out the terminator; the client's field
    // must still hold the terminator).
    std::u16string Tip() const;
    std::u16string Info() const;
    std::u16string InfoTitle() const;

    // Field offsets of one of the four layouts (defined in the .cpp).
    struct Layout;

private:
    const Layout& TheLayout() const;
    uint32_t Word(size_t offset) const;
    uint64_t Handle(size_t offset) const;
    std::u16string Text(size_t offset, size_t fieldChars) const;

    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    TrayCommandClass m_class;
    TrayAnsiToWide m_ansiToWide = nullptr;
};

// The record the shell forwards for these fields: everything but the icon pixels, the
// adjustments not yet applied.
NotifyIconImage NotifyIconImageFromFields(const NotifyIconDataFields& data);

// The 32-byte identifier of a rectangle request: cbSize (32), 4 unused bytes, hWnd (4 bytes),
// uID, guidItem.
struct NotifyIconIdentifier {
    uint32_t cbSize = 0;
    uint32_t window = 0; // the low 32 bits of the handle
    uint32_t id = 0;
    WireGuid guid;
};
constexpr uint32_t kNotifyIconIdentifierBytes = 32;
// False when fewer than 32 bytes are there; cbSize is not checked here.
bool ReadNotifyIconIdentifier(const uint8_t* data, size_t size, NotifyIconIdentifier* identifier);
