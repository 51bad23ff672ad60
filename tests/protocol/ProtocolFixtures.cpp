/*
 * Turns the fixture texts linked in as kProtocolFixtureTexts into byte vectors and lists their
 * names. ParseFixtureText splits the text into lines and drops each "#" comment. It hands every
 * blank-separated token to ParseGroup, which decodes hex pairs and an optional "*count" repeat and
 * appends the result. LoadProtocolFixture looks up a name and parses that entry's text.
 * ProtocolFixtureNames returns the names sorted.
 */
#include "ProtocolFixtures.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

// One linked-in fixture: its name, as the tests look it up, and its text in the hex group format.
struct ProtocolFixtureText {
    const char* name;
    const char* text;
};
// Generated from fixtures/*.hex (ProtocolFixtureTable.cpp).
extern const ProtocolFixtureText kProtocolFixtureTexts[];
extern const size_t kProtocolFixtureCount;

namespace {

// Returns the nibble value of one hex digit in either case, or -1 for any other character, which
// ParseGroup treats as malformed.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends one token's bytes to *bytes. For example "ff*3" gives hex "ff" and repeat 3, so it
// appends ff ff ff. Only the first "*" splits the token, so "ab*2*3" has count "2*3" and is
// refused. On failure nothing from this token is appended.
bool ParseGroup(const std::string& token, std::vector<uint8_t>* bytes)
{
    const size_t star = token.find('*');
    const std::string hex = token.substr(0, star);
    size_t repeat = 1;
    if (star != std::string::npos) {
        const std::string count = token.substr(star + 1);
        if (count.empty() || !std::all_of(count.begin(), count.end(), [](char c) { return isdigit(c); }))
            return false;
        repeat = strtoul(count.c_str(), nullptr, 10);
    }
    // An empty hex part ("*2"), an odd digit count ("012") and a zero repeat ("00*0") are all
    // refused.
    if (hex.empty() || hex.size() % 2 != 0 || repeat == 0)
        return false;
    std::vector<uint8_t> group;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        group.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    for (size_t i = 0; i < repeat; ++i)
        bytes->insert(bytes->end(), group.begin(), group.end());
    return true;
}

} // namespace

bool ParseFixtureText(const std::string& text, std::vector<uint8_t>* bytes)
{
    // On a false return, *bytes keeps the groups parsed before the bad one, so callers must not
    // use it.
    bytes->clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream tokens(line);
        std::string token;
        while (tokens >> token) {
            if (!ParseGroup(token, bytes))
                return false;
        }
    }
    return true;
}

std::vector<std::string> ProtocolFixtureNames()
{
    std::vector<std::string> names;
    for (size_t i = 0; i < kProtocolFixtureCount; ++i)
        names.push_back(kProtocolFixtureTexts[i].name);
    // Sorted so callers can compare the list directly with another sorted list of names.
    std::sort(names.begin(), names.end());
    return names;
}

bool LoadProtocolFixture(const std::string& name, std::vector<uint8_t>* bytes)
{
    // The first entry whose name matches wins.
    for (size_t i = 0; i < kProtocolFixtureCount; ++i) {
        if (name == kProtocolFixtureTexts[i].name)
            return ParseFixtureText(kProtocolFixtureTexts[i].text, bytes);
    }
    // Cleared so a miss never leaves bytes from an earlier load.
    bytes->clear();
    return false;
}
