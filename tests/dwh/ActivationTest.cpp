// Activation of dummy windows and the foreground, which is one for the whole desktop (the test
// program has a Wine prefix of its own). The host's log is switched on (HKLM debugging key) so
// that the test can see a minimized window's activation arrive and go unreported.

#include "HostProcess.h"

#include <libcommon/DebugLog.h>
#include <libcommon/DummyWindowProtocol.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

void SetDebugValue(const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDwhDebugKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The host's log file in the folder (the one file a single host run writes there).
std::string ReadHostLog(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\VekDwh_*.log").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return "";
    FindClose(find);
    HANDLE file = CreateFileW((folder + L"\\" + data.cFileName).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

class DummyWindowActivation : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        logFolder = std::wstring(temp) + L"vekdwh-activation-" + std::to_wstring(GetTickCount());
        CreateDirectoryW(logFolder.c_str(), nullptr);
        SetDebugValue(L"mode", L"file");
        SetDebugValue(L"logfolder", logFolder);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kDwhDebugKey); }
    std::wstring logFolder;
};

TEST_F(DummyWindowActivation, ReportedAndForegroundHandedBackUnlessIconic)
{
    HostSession session;
    ASSERT_TRUE(session.Started());
    FakeController& controller = session.Controller();
    HWND window = session.NewDummy(600);
    // The newest dummy window is its thread's active window: Wine sends no activation messages to
    // a window that regains the foreground while its thread still counts it active.
    HWND other = session.NewDummy(601);
    ASSERT_TRUE(window && other);
    // A new window is activated when shown, before it is listed: not reported (anything posted
    // then came before the VEK_DW_NEW answer), and the host gives the foreground back to the
    // controller.
    EXPECT_EQ(controller.Pending(VEK_DW_ACTIVE), 0u);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == controller.Window(); }, 2000));

    // The user activates the dummy window (its taskbar button).
    SetForegroundWindow(window);
    ControllerMessage m = {};
    ASSERT_TRUE(controller.WaitFor(VEK_DW_ACTIVE, 600, 5000, &m));
    EXPECT_EQ(m.lParam, 0);
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == controller.Window(); }, 2000));

    // Minimized, its activation is not reported. The activation message is sent directly: under
    // Wine, WM_NCACTIVATE's flag for a window activated through the foreground depends on a race
    // between the two threads.
    SendMessageW(window, controller.Message(), VEK_DW_SYSCOMMAND, 1);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(window) != FALSE; }, 2000));
    ASSERT_TRUE(session.Sync());
    controller.Clear();
    SendMessageW(window, WM_NCACTIVATE, TRUE, 0);
    ASSERT_TRUE(session.Sync());
    EXPECT_FALSE(controller.WaitFor(VEK_DW_ACTIVE, 600, 300));
    EXPECT_NE(ReadHostLog(logFolder).find("not sending VEK_DW_ACTIVE - iconic"), std::string::npos)
        << ReadHostLog(logFolder);

    // Restored, the same message is reported.
    SendMessageW(window, controller.Message(), VEK_DW_SYSCOMMAND, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsIconic(window); }, 2000));
    ASSERT_TRUE(session.Sync());
    controller.Clear();
    SendMessageW(window, WM_NCACTIVATE, TRUE, 0);
    EXPECT_TRUE(controller.WaitFor(VEK_DW_ACTIVE, 600, 5000));
}

} // namespace
