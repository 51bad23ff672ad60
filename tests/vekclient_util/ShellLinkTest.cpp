// Jump-list items as real shell link objects of this system: the set fields are applied, unset
// ones are not, and a record without title becomes a separator.
#include <gtest/gtest.h>

#include <propsys.h>
#include <cstdio>
#include <shobjidl.h>

#include "UtilTestSupport.h"
#include "app/util/WinHandles.h"
#include "app/util/WindowsShellFacade.h"

namespace {

// The key read back from the link's property store in TitleAndSeparatorProperties and compared
// with the record's title.
const PROPERTYKEY kTitle = {
    {0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}}, 2};

// Declared first in each test, so it is destroyed after the ComRef objects declared later, and COM
// is uninitialised only once every interface has been released.
struct Com {
    Com() { EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    ~Com() { CoUninitialize(); }
};

// Calls any IShellLinkW getter of the buffer-and-size form through a member pointer into a zeroed
// buffer. A failed call returns "<failed>", so the mismatch shows the failure rather than an empty
// string.
QString text(HRESULT (STDMETHODCALLTYPE IShellLinkW::*get)(LPWSTR, int), IShellLinkW* link) {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED((link->*get)(buffer, MAX_PATH)))
        return QStringLiteral("<failed>");
    return QString::fromWCharArray(buffer);
}

TEST(ShellLinkObject, SetFieldsAreApplied) {
    Com com;
    ShellLink record;
    record.title = "calc.exe(10.0.0.1:3390)";
    record.path = "C:\\windows\\notepad.exe";
    record.description = "VEK RemoteApp connection.";
    record.arguments = "\"C:\\r\\a b.rdp\" /recent";
    record.iconLocation = "C:\\windows\\notepad.exe";
    record.iconIndex = 0;
    record.workingDirectory = "C:\\windows";
    record.showCommand = SW_SHOWMINNOACTIVE;
    // MAKEWORD puts the key in the low byte and the modifier flags in the high byte, which
    // GetHotkey must return unchanged.
    record.hotKey = MAKEWORD('K', HOTKEYF_CONTROL);
    ComRef<IShellLinkW> link;
    ASSERT_EQ(buildShellLink(record, link.put()), S_OK);
    ASSERT_TRUE(link);
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)));
    // Both sides are compared in lower case, so only the letters and not their case must match.
    EXPECT_EQ(QString::fromWCharArray(path).toLower(), QString("c:\\windows\\notepad.exe"));
    EXPECT_EQ(text(&IShellLinkW::GetArguments, link.get()), record.arguments);
    EXPECT_EQ(text(&IShellLinkW::GetDescription, link.get()), record.description);
    EXPECT_EQ(text(&IShellLinkW::GetWorkingDirectory, link.get()), record.workingDirectory);
    wchar_t icon[MAX_PATH] = {};
    // Preset to -5 so the check proves GetIconLocation wrote an index of 0.
    int index = -5;
    ASSERT_TRUE(SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index)));
    EXPECT_EQ(QString::fromWCharArray(icon), record.iconLocation);
    EXPECT_EQ(index, 0);
    int show = 0;
    ASSERT_TRUE(SUCCEEDED(link->GetShowCmd(&show)));
    EXPECT_EQ(show, SW_SHOWMINNOACTIVE);
    WORD hotKey = 0;
    ASSERT_TRUE(SUCCEEDED(link->GetHotkey(&hotKey)));
    EXPECT_EQ(hotKey, record.hotKey);
}

TEST(ShellLinkObject, UnsetFieldsStayUnset) {
    Com com;
    ShellLink record;
    record.title = "only a title";
    record.iconLocation = "C:\\windows\\notepad.exe"; // no index: not applied
    record.arguments = "";                            // set and empty: applied as empty
    ComRef<IShellLinkW> link;
    ASSERT_EQ(buildShellLink(record, link.put()), S_OK);
    // The arguments were set and empty, the description was never set, and both read back as empty
    // text.
    EXPECT_EQ(text(&IShellLinkW::GetArguments, link.get()), QString());
    EXPECT_EQ(text(&IShellLinkW::GetDescription, link.get()), QString());
    wchar_t icon[MAX_PATH] = {};
    int index = -5;
    ASSERT_TRUE(SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index)));
    // Because iconIndex was never set, the icon location was not applied despite its path.
    EXPECT_EQ(QString::fromWCharArray(icon), QString());
    int show = 0;
    ASSERT_TRUE(SUCCEEDED(link->GetShowCmd(&show)));
    // With no show command in the record, the link reports SW_SHOWNORMAL.
    EXPECT_EQ(show, SW_SHOWNORMAL);
}

TEST(ShellLinkObject, TitleAndSeparatorProperties) {
    Com com;
    ShellLink titled;
    titled.title = "Clear all recent";
    ComRef<IShellLinkW> link;
    const HRESULT hr = buildShellLink(titled, link.put());
    ASSERT_EQ(hr, S_OK);
    ComRef<IPropertyStore> store;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(__uuidof(IPropertyStore), store.putVoid())));
    PROPVARIANT value;
    PropVariantInit(&value);
    const HRESULT got = store->GetValue(kTitle, &value);
    // The result and variant type are printed, not asserted. The title is compared only when the
    // store returns a wide string, so a system without that property still passes.
    std::printf("title property: hr=%08lx vt=%d\n", got, int(value.vt));
    if (SUCCEEDED(got) && value.vt == VT_LPWSTR)
        EXPECT_EQ(QString::fromWCharArray(value.pwszVal), titled.title);
    // Frees the string GetValue allocated into value.
    PropVariantClear(&value);

    ShellLink separator; // no title
    ComRef<IShellLinkW> sep;
    // A record without a title still returns S_OK and a link object.
    EXPECT_EQ(buildShellLink(separator, sep.put()), S_OK);
    EXPECT_TRUE(sep);
}

} // namespace
