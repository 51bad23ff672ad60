// StackWalker: the calling thread's call stack as lines of text, collected with dbghelp
// (StackWalk64, SymFromAddr, SymGetLineFromAddr64).
//
// Every notification hook formats one line and hands it to OnOutput; a derived class overrides
// OnOutput to collect the lines (and may override a hook to change its wording). dbghelp is not
// thread-safe, so walks of several threads are serialised inside ShowCallstack.
#pragma once

#include <windows.h>

#include <cstdint>

class StackWalker
{
public:
    // Option bits: what each frame line carries and how the symbol search path is made.
    enum Options : int {
        RetrieveNone = 0,
        RetrieveSymbol = 0x1,        // function name and displacement
        RetrieveLine = 0x2,          // source file and line
        RetrieveModuleInfo = 0x4,    // module name; one line per loaded module before the walk
        RetrieveFileVersion = 0x8,   // file version of each loaded module
        RetrieveVerbose = 0xF,
        SymBuildPath = 0x10,         // search path: current folder, program folder, _NT_SYMBOL_PATH...
        SymUseSymSrv = 0x20,         // accepted for compatibility; no symbol server is contacted
        OptionsAll = 0x3F,
    };

    enum CallstackEntryType { FirstEntry, NextEntry, LastEntry };

    // One frame as the walk found it; texts are empty when dbghelp has nothing for the address.
    struct CallstackEntry {
        uint64_t offset = 0;            // program counter of the frame
        char name[512] = {};            // function name
        uint64_t offsetFromSymbol = 0;  // displacement from the function's start
        uint32_t lineNumber = 0;
        char lineFileName[MAX_PATH] = {};
        char moduleName[MAX_PATH] = {};
        uint64_t baseOfImage = 0;
        char loadedImageName[MAX_PATH] = {};
    };

    explicit StackWalker(int options = OptionsAll);
    virtual ~StackWalker();
    StackWalker(const StackWalker &) = delete;
    StackWalker &operator=(const StackWalker &) = delete;

    // Walks the calling thread's stack from the caller of this function outwards. False when
    // dbghelp could not be initialised or not one frame was found.
    bool ShowCallstack();

    // Upper bound of frames reported, so that a corrupt stack cannot loop for ever.
    static constexpr int kMaxFrames = 128;

protected:
    virtual void OnSymInit(const char *searchPath, DWORD symOptions, const char *userName);
    virtual void OnLoadModule(const char *imageName, const char *moduleName, uint64_t baseAddress,
                              DWORD size, DWORD result, const char *symType, const char *pdbName,
                              uint64_t fileVersion);
    virtual void OnCallstackEntry(CallstackEntryType type, CallstackEntry &entry);
    virtual void OnDbgHelpErr(const char *function, DWORD lastError, uint64_t address);
    // Receives every line, each ending in "\n". The base writes it to the debugger output.
    virtual void OnOutput(const char *text);

private:
    // Formats one line and passes it to OnOutput.
    void Output(const char *format, ...);
    void BuildSearchPath(char *path, size_t size);
    void LoadModules(HANDLE process);

    int m_options;
};
