/*
 * Walks the calling thread's stack with dbghelp and reports it through overridable On* hooks,
 * which by default become text lines in OnOutput. ShowCallstack captures the context and then,
 * under one process-wide mutex, initialises dbghelp with a search path built from the options. It
 * loads every module of the process and steps frame by frame with StackWalk64, filling a
 * CallstackEntry with symbol, line and module data as the option bits ask. Each frame goes to
 * OnCallstackEntry, followed by an empty LastEntry, and dbghelp is then cleaned up. Output formats
 * every line into a 2048-byte buffer and truncates longer text.
 */
#include <libcommon/StackWalk.h>

#include <libcommon/Mutex.h>

#include <dbghelp.h>
#include <psapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// dbghelp keeps per-process state and is not thread-safe: one walk at a time.
Mutex &DbgHelpMutex()
{
    // A function-local static, built on first use with thread-safe initialisation.
    static Mutex mutex;
    return mutex;
}

void CopyText(char *target, size_t size, const char *source)
{
    if (size == 0)
        return;
    // snprintf truncates to size and always terminates the text; a null source gives an empty
    // string.
    snprintf(target, size, "%s", source ? source : "");
}

void AppendPath(char *path, size_t size, const char *part)
{
    if (!part || !*part)
        return;
    // Parts are joined with ';', and the first part has no separator. Example: appending "a" and
    // then "b" gives "a;b". Text beyond size is truncated.
    size_t used = strlen(path);
    snprintf(path + used, size - used, "%s%s", used ? ";" : "", part);
}

// Label for each dbghelp symbol type; values not listed here give "-unknown-".
const char *SymTypeText(SYM_TYPE type)
{
    switch (type) {
    case SymNone: return "-nosymbols-";
    case SymCoff: return "COFF";
    case SymCv: return "CV";
    case SymPdb: return "PDB";
    case SymExport: return "-exported-";
    case SymDeferred: return "-deferred-";
    case SymSym: return "SYM";
    case SymDia: return "DIA";
    case SymVirtual: return "Virtual";
    default: return "-unknown-";
    }
}

// Returns 0 when the image has no version resource or the fixed file info cannot be read.
uint64_t FileVersionOf(const char *imageName)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(imageName, &handle);
    if (size == 0)
        return 0;
    char *data = new char[size];
    uint64_t version = 0;
    VS_FIXEDFILEINFO *info = nullptr;
    UINT infoSize = 0;
    if (GetFileVersionInfoA(imageName, 0, size, data) &&
        VerQueryValueA(data, "\\", reinterpret_cast<void **>(&info), &infoSize) && info &&
        infoSize >= sizeof(VS_FIXEDFILEINFO)) {
        version = (static_cast<uint64_t>(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
    }
    delete[] data;
    return version;
}

} // namespace

StackWalker::StackWalker(int options) : m_options(options) {}

StackWalker::~StackWalker() = default;

void StackWalker::Output(const char *format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    OnOutput(line);
}

// The path stays empty when SymBuildPath is off, and ShowCallstack then passes nullptr to
// SymInitialize. Entries are added in this order: current folder, program folder, the two symbol
// path variables, system folder.
void StackWalker::BuildSearchPath(char *path, size_t size)
{
    path[0] = '\0';
    if (!(m_options & SymBuildPath))
        return;
    char folder[MAX_PATH];
    if (GetCurrentDirectoryA(sizeof folder, folder) > 0)
        AppendPath(path, size, folder);
    DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
    // A length equal to the buffer size means the name was truncated, so it is skipped.
    if (length > 0 && length < sizeof folder) {
        // Cuts the file name off to leave the program's folder.
        char *slash = strrchr(folder, '\\');
        if (slash)
            *slash = '\0';
        AppendPath(path, size, folder);
    }
    const char *variables[] = {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH"};
    for (const char *name : variables) {
        char value[1024];
        DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
        // A result at or above the buffer size is the size a value would need, so a value too long
        // for the buffer is left out.
        if (n > 0 && n < sizeof value)
            AppendPath(path, size, value);
    }
    char system[MAX_PATH];
    UINT n = GetSystemDirectoryA(system, sizeof system);
    if (n > 0 && n < sizeof system)
        AppendPath(path, size, system);
    // SymUseSymSrv is deliberately ignored: a report must not wait for a network symbol store.
}

void StackWalker::LoadModules(HANDLE process)
{
    HMODULE modules[1024];
    DWORD needed = 0;
    if (!EnumProcessModules(process, modules, sizeof modules, &needed)) {
        OnDbgHelpErr("EnumProcessModules", GetLastError(), 0);
        return;
    }
    // needed can report more modules than the array holds; the count is capped at 1024.
    DWORD count = needed / sizeof(HMODULE);
    if (count > sizeof modules / sizeof modules[0])
        count = sizeof modules / sizeof modules[0];
    for (DWORD i = 0; i < count; ++i) {
        MODULEINFO info = {};
        char imageName[MAX_PATH] = {};
        char moduleName[MAX_PATH] = {};
        if (!GetModuleInformation(process, modules[i], &info, sizeof info))
            continue;
        // Results are not checked: on failure the names stay the zero-filled empty strings.
        GetModuleFileNameExA(process, modules[i], imageName, sizeof imageName);
        GetModuleBaseNameA(process, modules[i], moduleName, sizeof moduleName);
        DWORD64 base = SymLoadModuleEx(process, nullptr, imageName, moduleName,
                                       reinterpret_cast<DWORD64>(info.lpBaseOfDll),
                                       info.SizeOfImage, nullptr, 0);
        // The error code is what OnLoadModule reports as the load result.
        DWORD result = base ? ERROR_SUCCESS : GetLastError();
        // Every module is loaded for symbol lookup; this option controls only whether it is
        // reported.
        if (!(m_options & RetrieveModuleInfo))
            continue;
        IMAGEHLP_MODULE64 symbols = {};
        symbols.SizeOfStruct = sizeof symbols;
        const char *symType = "-unknown-";
        const char *pdbName = "";
        if (SymGetModuleInfo64(process, reinterpret_cast<DWORD64>(info.lpBaseOfDll), &symbols)) {
            symType = SymTypeText(symbols.SymType);
            pdbName = symbols.LoadedPdbName;
        }
        uint64_t version = (m_options & RetrieveFileVersion) ? FileVersionOf(imageName) : 0;
        OnLoadModule(imageName, moduleName, reinterpret_cast<uint64_t>(info.lpBaseOfDll),
                     info.SizeOfImage, result, symType, pdbName, version);
    }
}

bool StackWalker::ShowCallstack()
{
    // Captured first, so that the walk starts in this function and not in dbghelp's set-up.
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_FULL;
    // The context is captured before the lock and the dbghelp set-up, so the first frame lies in
    // this function.
    RtlCaptureContext(&context);

    // Held until return, which covers SymCleanup as well.
    MutexLock lock(DbgHelpMutex());
    HANDLE process = GetCurrentProcess();
    HANDLE thread = GetCurrentThread();

    char searchPath[4096];
    BuildSearchPath(searchPath, sizeof searchPath);
    // FALSE: dbghelp does not enumerate modules itself; LoadModules loads them.
    if (!SymInitialize(process, searchPath[0] ? searchPath : nullptr, FALSE)) {
        OnDbgHelpErr("SymInitialize", GetLastError(), 0);
        return false;
    }
    DWORD symOptions = SymGetOptions() | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS |
                       SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS;
    // SymSetOptions returns the options now in force, and those are what OnSymInit reports.
    symOptions = SymSetOptions(symOptions);
    char userName[256] = {};
    DWORD userNameSize = sizeof userName;
    if (!GetUserNameA(userName, &userNameSize))
        userName[0] = '\0';
    OnSymInit(searchPath, symOptions, userName);
    LoadModules(process);

    STACKFRAME64 frame = {};
#if defined(_M_X64) || defined(__x86_64__)
    const DWORD machine = IMAGE_FILE_MACHINE_AMD64;
    frame.AddrPC.Offset = context.Rip;
    // On x64 the frame address is also seeded from Rsp.
    frame.AddrFrame.Offset = context.Rsp;
    frame.AddrStack.Offset = context.Rsp;
#elif defined(_M_IX86) || defined(__i386__)
    const DWORD machine = IMAGE_FILE_MACHINE_I386;
    frame.AddrPC.Offset = context.Eip;
    frame.AddrFrame.Offset = context.Ebp;
    frame.AddrStack.Offset = context.Esp;
#else
#error "StackWalker: unsupported processor"
#endif
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Mode = AddrModeFlat;

    // SymFromAddr needs room for the name behind the structure.
    union {
        SYMBOL_INFO info;
        // SYMBOL_INFO already holds one name character, so 1024 extra bytes leave room for the
        // MaxNameLen of 1024 set below.
        char bytes[sizeof(SYMBOL_INFO) + 1024];
    } symbol;

    int frames = 0;
    CallstackEntry entry;
    // kMaxFrames caps the walk, so a corrupt stack cannot loop forever.
    for (int i = 0; i < kMaxFrames; ++i) {
        // A null memory-read routine makes StackWalk64 read this process's own memory.
        if (!StackWalk64(machine, process, thread, &frame, &context, nullptr,
                         SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
            break;
        }
        if (frame.AddrPC.Offset == 0)
            break;
        // The same return address as program counter means the walk no longer moves.
        if (frame.AddrPC.Offset == frame.AddrReturn.Offset && i > 0) {
            OnDbgHelpErr("StackWalk64-Endless-Callstack!", 0, frame.AddrPC.Offset);
            break;
        }
        // Cleared on every frame, so a field dbghelp cannot fill never carries the previous
        // frame's value.
        entry = CallstackEntry();
        entry.offset = frame.AddrPC.Offset;
        if (m_options & RetrieveSymbol) {
            memset(&symbol, 0, sizeof symbol);
            symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
            symbol.info.MaxNameLen = 1024;
            DWORD64 displacement = 0;
            if (SymFromAddr(process, frame.AddrPC.Offset, &displacement, &symbol.info)) {
                CopyText(entry.name, sizeof entry.name, symbol.info.Name);
                entry.offsetFromSymbol = displacement;
            }
        }
        if (m_options & RetrieveLine) {
            IMAGEHLP_LINE64 line = {};
            line.SizeOfStruct = sizeof line;
            DWORD displacement = 0;
            if (SymGetLineFromAddr64(process, frame.AddrPC.Offset, &displacement, &line)) {
                entry.lineNumber = line.LineNumber;
                CopyText(entry.lineFileName, sizeof entry.lineFileName, line.FileName);
            }
        }
        IMAGEHLP_MODULE64 module = {};
        module.SizeOfStruct = sizeof module;
        if (SymGetModuleInfo64(process, frame.AddrPC.Offset, &module)) {
            CopyText(entry.moduleName, sizeof entry.moduleName, module.ModuleName);
            CopyText(entry.loadedImageName, sizeof entry.loadedImageName, module.LoadedImageName);
            entry.baseOfImage = module.BaseOfImage;
        }
        OnCallstackEntry(i == 0 ? FirstEntry : NextEntry, entry);
        ++frames;
        // A frame with no return address is reported and then ends the walk.
        if (frame.AddrReturn.Offset == 0)
            break;
    }
    entry = CallstackEntry();
    // LastEntry is sent even when no frame was walked, so a hook can always close its report.
    OnCallstackEntry(LastEntry, entry);
    SymCleanup(process);
    // Succeeds when at least one frame was reported.
    return frames > 0;
}

void StackWalker::OnSymInit(const char *searchPath, DWORD symOptions, const char *userName)
{
    Output("SymInit: Symbol-SearchPath: '%s', symOptions: %lu, UserName: '%s'\n", searchPath,
           static_cast<unsigned long>(symOptions), userName);
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL known = GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&version));
#pragma GCC diagnostic pop
    if (known) {
        Output("OS-Version: %lu.%lu.%lu (%s) 0x%x-0x%x\n",
               static_cast<unsigned long>(version.dwMajorVersion),
               static_cast<unsigned long>(version.dwMinorVersion),
               static_cast<unsigned long>(version.dwBuildNumber), version.szCSDVersion,
               version.wSuiteMask, version.wProductType);
    }
}

void StackWalker::OnLoadModule(const char *imageName, const char *moduleName, uint64_t baseAddress,
                               DWORD size, DWORD result, const char *symType, const char *pdbName,
                               uint64_t fileVersion)
{
    // 0 means no version was read, either because RetrieveFileVersion is off or because the image
    // has no version resource.
    if (fileVersion == 0) {
        Output("%s:%s (%016llx), size: %lu (result: %lu), SymType: '%s', PDB: '%s'\n", imageName,
               moduleName, static_cast<unsigned long long>(baseAddress),
               static_cast<unsigned long>(size), static_cast<unsigned long>(result), symType,
               pdbName);
    } else {
        Output("%s:%s (%016llx), size: %lu (result: %lu), SymType: '%s', PDB: '%s', "
               "fileVersion: %u.%u.%u.%u\n",
               imageName, moduleName, static_cast<unsigned long long>(baseAddress),
               static_cast<unsigned long>(size), static_cast<unsigned long>(result), symType,
               pdbName, static_cast<unsigned>((fileVersion >> 48) & 0xffff),
               static_cast<unsigned>((fileVersion >> 32) & 0xffff),
               static_cast<unsigned>((fileVersion >> 16) & 0xffff),
               static_cast<unsigned>(fileVersion & 0xffff));
    }
}

void StackWalker::OnCallstackEntry(CallstackEntryType type, CallstackEntry &entry)
{
    // Skips the closing LastEntry and any frame without an address.
    if (type == LastEntry || entry.offset == 0)
        return;
    const char *name = entry.name[0] ? entry.name : "(function-name not available)";
    const char *module = entry.moduleName[0] ? entry.moduleName : "(module-name not available)";
    // The address leads every frame line: with symbols missing (a stripped program, or debug
    // information dbghelp cannot read) it is what remains to find the frame.
    if (entry.lineFileName[0]) {
        Output("%016llx %s!%s + 0x%llx [%s (%lu)]\n", static_cast<unsigned long long>(entry.offset),
               module, name, static_cast<unsigned long long>(entry.offsetFromSymbol),
               entry.lineFileName, static_cast<unsigned long>(entry.lineNumber));
    } else {
        Output("%016llx %s!%s + 0x%llx\n", static_cast<unsigned long long>(entry.offset), module,
               name, static_cast<unsigned long long>(entry.offsetFromSymbol));
    }
}

void StackWalker::OnDbgHelpErr(const char *function, DWORD lastError, uint64_t address)
{
    Output("ERROR: %s, GetLastError: %lu (Address: %016llx)\n", function,
           static_cast<unsigned long>(lastError), static_cast<unsigned long long>(address));
}

// The default sink is the debugger output; a subclass overrides this to send the text elsewhere.
void StackWalker::OnOutput(const char *text)
{
    OutputDebugStringA(text);
}
