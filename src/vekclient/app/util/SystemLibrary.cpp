/*
 * Loads a named system library on the first proc call and caches each looked-up entry point, one
 * object per library. A mutex guards both the load and the cache, so threads may look up entry
 * points at the same time.
 */
#include "app/util/SystemLibrary.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

struct SystemLibrary::Impl {
    const wchar_t* name;
    QMutex mutex;
    bool tried = false;
    HMODULE module = nullptr;
    QHash<QByteArray, FARPROC> procs;
};

SystemLibrary::SystemLibrary(const wchar_t* name) : impl_(new Impl) { impl_->name = name; }

// The objects live until the process ends: the library is never freed while a looked-up entry
// point might still be called.
SystemLibrary& SystemLibrary::shell32() {
    static SystemLibrary* lib = new SystemLibrary(L"shell32.dll");
    return *lib;
}

SystemLibrary& SystemLibrary::crypt32() {
    static SystemLibrary* lib = new SystemLibrary(L"crypt32.dll");
    return *lib;
}

SystemLibrary& SystemLibrary::advapi32() {
    static SystemLibrary* lib = new SystemLibrary(L"Advapi32.dll");
    return *lib;
}

FARPROC SystemLibrary::proc(const char* name) {
    QMutexLocker lock(&impl_->mutex);
    // The load is tried only once: when it fails, module stays null, and this call and every later
    // one return null without retrying.
    if (!impl_->tried) {
        impl_->tried = true;
        impl_->module = LoadLibraryW(impl_->name);
    }
    if (!impl_->module)
        return nullptr;
    const QByteArray key(name);
    auto it = impl_->procs.find(key);
    if (it == impl_->procs.end())
        it = impl_->procs.insert(key, GetProcAddress(impl_->module, name));
    return it.value();
}
