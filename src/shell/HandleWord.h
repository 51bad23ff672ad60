#pragma once
// Window and icon handles as the channel and 32-bit programs carry them: their low 32 bits.
//
// The system widens a 32-bit handle value by sign extension (a handle of a 32-bit program, seen
// from this 64-bit process, and the handles the system gives out compare that way). A word that
// becomes a handle is widened the same way here; widened with zeros, a handle with the top bit set
// would compare unequal to the one the system reports for the same window.

#include <cstdint>
#include <windows.h>

template <class H = HWND>
inline H HandleFromWord(uint32_t word)
{
    return reinterpret_cast<H>(static_cast<intptr_t>(static_cast<int32_t>(word)));
}

template <class H>
inline uint32_t HandleWord(H handle)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

// For the "0x%lx" of the log lines.
template <class H>
inline unsigned long HandleText(H handle)
{
    return static_cast<unsigned long>(HandleWord(handle));
}
