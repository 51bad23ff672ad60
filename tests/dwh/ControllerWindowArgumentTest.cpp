// The host's reading of its command line, in process.
#include "DummyWindowHost.h"

#include <gtest/gtest.h>

namespace {

TEST(ControllerWindowArgument, ReadsTheHandleInDecimal)
{
    struct Case {
        const char* commandLine;
        bool ok;
        intptr_t handle;
    };
    const Case cases[] = {
        {"12345", true, 12345},
        {"  131130", true, 131130},
        {"65604 trailing words", true, 65604},
        // A 32-bit controller's handle with the top bit set is sign-extended, as LongToHandle does.
        {"4294967294", true, -2},
        {"", false, 0},
        {"abc", false, 0},
        {"x12345", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(-7));
        EXPECT_EQ(ParseControllerWindow(c.commandLine, &window), c.ok);
        if (c.ok) {
            EXPECT_EQ(reinterpret_cast<intptr_t>(window), c.handle);
        }
    }
    HWND window = nullptr;
    EXPECT_FALSE(ParseControllerWindow(nullptr, &window));
}

} // namespace
