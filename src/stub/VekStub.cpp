// VekStub64 / VekStub32: started by the 64-bit shell with the notify window's number as the
// whole command line; installs the hook library of this program's bitness and stays until the
// session ends.

#include <shellhook/ShellHook.h>

#include <cwchar>
#include <string>

namespace {

#if defined(_WIN64)
constexpr wchar_t kFailedText[] = L"Failed installing 64 bit hook\n";
#else
constexpr wchar_t kFailedText[] = L"Failed installing 32 bit hook\n";
#endif

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const wchar_t* commandLine = GetCommandLineW();
    std::wstring text = L"Installing hook: ";
    text += commandLine;
    text += L"\n";
    OutputDebugStringW(text.c_str());

    unsigned long number = 0;
    if (swscanf(commandLine, L"%lu", &number) == 1) {
        // The shell writes the handle's low 32 bits; window handles are 32-bit values that
        // widen by sign extension (as LongToHandle does).
        InstallHook(reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(number))));
    } else {
        OutputDebugStringW(kFailedText);
    }

    // Wait for ever, but keep the message queue served: on 64-bit Windows the system runs a
    // 32-bit global hook for 64-bit processes on the thread that installed it, and a thread
    // that never takes messages would block those processes. The stub ends with the session.
    for (;;) {
        MSG msg;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else if (got < 0) {
            Sleep(INFINITE); // no queue to serve: do not spin
        }
    }
}
