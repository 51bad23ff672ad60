#pragma once
// The few Windows functions VekVerify's reader calls, for its native fuzz build: the heap
// functions over malloc (with the block size kept in front, for LocalSize), the last error as a
// variable, and the ANSI code page as Latin-1, as the client's reader has it in the same build
// (ClientNativeSupport.cpp), so that both readers decode ANSI bytes alike. wchar_t is 32-bit
// here; the reader only ever stores UTF-16 units in it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define WINAPI
#define CP_ACP 0u
#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u

#define ERROR_NOT_FOUND 1168u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INVALID_DATA 13u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_MESSAGE_EXCEEDS_MAX_SIZE 4336u

inline thread_local unsigned g_vekNativeLastError = 0;

inline void SetLastError(unsigned error)
{
    g_vekNativeLastError = error;
}

inline unsigned GetLastError()
{
    return g_vekNativeLastError;
}

inline void *LocalAlloc(unsigned flags, size_t bytes)
{
    const size_t header = alignof(max_align_t);
    if (bytes > SIZE_MAX - header)
        return nullptr;
    auto *block = static_cast<unsigned char *>(malloc(header + bytes));
    if (!block)
        return nullptr;
    memcpy(block, &bytes, sizeof bytes);
    if (flags & LMEM_ZEROINIT)
        memset(block + header, 0, bytes);
    return block + header;
}

inline size_t LocalSize(const void *memory)
{
    size_t bytes = 0;
    memcpy(&bytes, static_cast<const unsigned char *>(memory) - alignof(max_align_t), sizeof bytes);
    return bytes;
}

inline void *LocalFree(void *memory)
{
    if (memory)
        free(static_cast<unsigned char *>(memory) - alignof(max_align_t));
    return nullptr;
}

inline void SecureZeroMemory(void *memory, size_t bytes)
{
    volatile unsigned char *p = static_cast<volatile unsigned char *>(memory);
    while (bytes--)
        *p++ = 0;
}

// Only the form the reader uses: an explicit byte count, a size query or a conversion.
inline int MultiByteToWideChar(unsigned, unsigned, const char *bytes, int count, wchar_t *out, int room)
{
    if (count <= 0)
        return 0;
    if (!out)
        return count;
    if (room < count)
        return 0;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(bytes[i]);
    return count;
}
