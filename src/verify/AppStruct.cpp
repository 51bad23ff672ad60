// The app struct: built on the client from an .rdp text, unpacked in the session from a packet.

#include <verify/VekVerify.h>

#include <string.h>
#include <wchar.h>

#include <initializer_list>

#include "RdpText.h"

using namespace vekverify;

namespace {

// Owns one value string while the block is built.
class ValueString
{
public:
    explicit ValueString(wchar_t *text) : m_text(text) {}
    ~ValueString() { FreeString(m_text); }
    ValueString(const ValueString &) = delete;
    ValueString &operator=(const ValueString &) = delete;

    const wchar_t *Text() const { return m_text ? m_text : L""; }
    size_t Length() const { return m_text ? wcslen(m_text) : 0; }
    bool IsNull() const { return m_text == nullptr; }

private:
    wchar_t *m_text;
};

wchar_t *ReadKey(const RdpText &text, const wchar_t *key)
{
    size_t afterKey = 0;
    return FindRdpKey(text, key, &afterKey) ? ReadRdpValue(text, afterKey) : nullptr;
}

// A received string: from `offset` to its zero unit, which must lie before `end`. Gives the offset
// after the zero unit, or 0 when there is none. Read byte by byte (and copied with memcpy): the
// payload need not be aligned for wchar_t.
size_t FindTerminator(const uint8_t *block, size_t offset, size_t end)
{
    for (size_t at = offset; at + sizeof(wchar_t) <= end; at += sizeof(wchar_t)) {
        if (block[at] == 0 && block[at + 1] == 0)
            return at + sizeof(wchar_t);
    }
    return 0;
}

wchar_t *CopyReceived(const uint8_t *block, size_t from, size_t terminatorEnd)
{
    const size_t length = (terminatorEnd - from) / sizeof(wchar_t) - 1;
    auto *copy = static_cast<wchar_t *>(LocalAlloc(LMEM_FIXED, (length + 1) * sizeof(wchar_t)));
    if (!copy)
        return nullptr;
    memcpy(copy, block + from, length * sizeof(wchar_t));
    copy[length] = 0;
    return copy;
}

} // namespace

extern "C" AppStruct *WINAPI FillAppStruct(const void *bytes, uint32_t count)
{
    if (!bytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RdpText text = DecodeRdpText(bytes, count);
    if (text.IsNull()) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return nullptr;
    }
    ValueString program(ReadKey(text, L"remoteapplicationprogram"));
    ValueString arguments(ReadKey(text, L"remoteapplicationcmdline"));
    ValueString directory(ReadKey(text, L"shell working directory"));
    if (program.IsNull()) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }

    // Each length is below the decoded text's, so the sum cannot wrap before the check.
    const size_t units = program.Length() + 1 + arguments.Length() + 1 + directory.Length() + 1;
    if (units > (VEK_APPSTRUCT_MAX_SIZE - sizeof(uint32_t)) / sizeof(wchar_t)) {
        SetLastError(ERROR_MESSAGE_EXCEEDS_MAX_SIZE);
        return nullptr;
    }
    const uint32_t size = static_cast<uint32_t>(sizeof(uint32_t) + units * sizeof(wchar_t));
    uint8_t *block = static_cast<uint8_t *>(LocalAlloc(LMEM_FIXED, size));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(block, &size, sizeof size);
    size_t at = sizeof(uint32_t);
    for (const ValueString *part : {&program, &arguments, &directory}) {
        size_t bytesWithZero = (part->Length() + 1) * sizeof(wchar_t);
        memcpy(block + at, part->Text(), bytesWithZero);
        at += bytesWithZero;
    }
    return reinterpret_cast<AppStruct *>(block);
}

extern "C" void WINAPI FreeAppstruct(AppStruct *appStruct)
{
    if (appStruct)
        LocalFree(appStruct);
}

extern "C" int WINAPI ProcessAppstruct(const void *appStruct, uint32_t receivedSize,
                                       AppStructCallback callback, void *context)
{
    if (!callback)
        return 1;
    return callback(appStruct, receivedSize, context);
}

extern "C" ApplicationDetails *WINAPI GetApplicationDetails(const void *appStruct, uint32_t receivedSize)
{
    // The block comes from the channel: its size word and its zero units are the sender's claims,
    // so every read is checked against the bytes that actually arrived.
    const uint8_t *block = static_cast<const uint8_t *>(appStruct);
    uint32_t size = 0;
    const size_t minimum = sizeof(uint32_t) + 3 * sizeof(wchar_t);
    if (!block || receivedSize < sizeof(uint32_t)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    memcpy(&size, block, sizeof size);
    if (size < minimum || size > receivedSize || (size - sizeof(uint32_t)) % sizeof(wchar_t) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }

    const size_t programAt = sizeof(uint32_t);
    const size_t argumentsAt = FindTerminator(block, programAt, size);
    const size_t directoryAt = argumentsAt ? FindTerminator(block, argumentsAt, size) : 0;
    const size_t end = directoryAt ? FindTerminator(block, directoryAt, size) : 0;
    if (!end || end != size || argumentsAt == programAt + sizeof(wchar_t)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }

    auto *details = static_cast<ApplicationDetails *>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(ApplicationDetails)));
    if (!details) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    details->program = CopyReceived(block, programAt, argumentsAt);
    details->arguments = CopyReceived(block, argumentsAt, directoryAt);
    if (end - directoryAt > sizeof(wchar_t))
        details->workingDirectory = CopyReceived(block, directoryAt, end);
    if (!details->program || !details->arguments || (end - directoryAt > sizeof(wchar_t) && !details->workingDirectory)) {
        FreeApplicationDetails(details);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return details;
}

extern "C" void WINAPI FreeApplicationDetails(ApplicationDetails *details)
{
    if (!details)
        return;
    FreeString(details->program);
    FreeString(details->arguments);
    FreeString(details->workingDirectory);
    LocalFree(details);
}
