/*
 * Move-only owners for GDI objects, icons, memory device contexts and COM interface pointers.
 * UniqueWinHandle calls its Traits' close on the held handle when it is replaced or destroyed, and
 * ComRef calls Release on its pointer. Neither adds a reference or duplicates a handle: each
 * adopts only what it is given through its constructor, reset or put.
 */
#pragma once
// Owners of the Win32 handles the client utilities make: each is released exactly once.
#include <windows.h>
#include <unknwn.h>
#include <utility>

template <typename Handle, typename Traits>
class UniqueWinHandle {
public:
    UniqueWinHandle() = default;
    explicit UniqueWinHandle(Handle h) : h_(h) {}
    ~UniqueWinHandle() { reset(); }
    UniqueWinHandle(UniqueWinHandle&& o) noexcept : h_(o.release()) {}
    UniqueWinHandle& operator=(UniqueWinHandle&& o) noexcept {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    UniqueWinHandle(const UniqueWinHandle&) = delete;
    UniqueWinHandle& operator=(const UniqueWinHandle&) = delete;

    Handle get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // Gives up ownership without closing; from then on the caller must close the handle.
    Handle release() { return std::exchange(h_, nullptr); }
    // The old handle is closed before the new one is stored, and a null handle is never passed to
    // close.
    void reset(Handle h = nullptr) {
        if (h_)
            Traits::close(h_);
        h_ = h;
    }

private:
    Handle h_ = nullptr;
};

struct GdiObjectTraits { static void close(HGDIOBJ h) { DeleteObject(h); } };
struct IconTraits { static void close(HICON h) { DestroyIcon(h); } };
struct MemoryDcTraits { static void close(HDC h) { DeleteDC(h); } };

using GdiBitmap = UniqueWinHandle<HBITMAP, GdiObjectTraits>;
using IconHandle = UniqueWinHandle<HICON, IconTraits>;
using MemoryDc = UniqueWinHandle<HDC, MemoryDcTraits>;

// A COM interface pointer that holds one reference.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComRef& operator=(ComRef&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        // Releasing first keeps a reused ComRef from leaking its old reference when a creator
        // writes through the slot.
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    // Hands the reference to the caller.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (p_)
            std::exchange(p_, nullptr)->Release();
    }

private:
    T* p_ = nullptr;
};
