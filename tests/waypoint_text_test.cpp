#include "waypoint_text.h"
#include "windows1250.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace trallix {
namespace {

TEST(PlainTextTest, DocumentedExamples)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // "Łódź <Rynek> & #3" in Windows-1250
        {"\xA3\xF3\x64\x9F <Rynek> & #3", "Lodz  Rynek     3"},
        {"\"quoted\" and 'single'", "\"quoted\" and 'single'"},
        {std::string(5, '\0'), "     "},
        {"\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF", "acelnoszz"},
        {"\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF", "ACELNOSZZ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testkit::PlainTextOf(c.in), c.out) << c.in;
    }
}

TEST(PlainTextTest, EveryByteIsKeptOrTurnedIntoALetterOrASpace)
{
    const std::string kept =
        "!\"$%'(),+-.0123456789:;?@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const std::string polish =
        "\xB9\xA5\xE6\xC6\xEA\xCA\xB3\xA3\xF1\xD1\xF3\xD3\x9C\x8C\x9F\x8F\xBF\xAF";
    int unchanged = 0;
    int letters = 0;
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        const char out = testkit::PlainTextOf(std::string(1, in))[0];
        if (kept.find(in) != std::string::npos) {
            EXPECT_EQ(out, in) << "byte " << b;
            ++unchanged;
        } else if (polish.find(in) != std::string::npos) {
            EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(out))) << "byte " << b;
            ++letters;
        } else {
            EXPECT_EQ(out, ' ') << "byte " << b;
        }
    }
    EXPECT_EQ(unchanged, 77);
    EXPECT_EQ(letters, 18);
}

TEST(WaypointNamesTest, CountPerPrefixAcrossTheFile)
{
    WaypointNames names;
    const std::string expected[] = {"Ho0001", "Ho0002", "Re0001", "Ho0003"};
    const std::string categories[] = {"Hotel", "Hostel", "Restauracja", "Hotel"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(
            names.NextWaypointName(categories[i] + std::string(32 - categories[i].size(), '\0')),
            expected[i]);
    }
    names.ClearWaypointNames();
    EXPECT_EQ(names.NextWaypointName("Hotel"), "Ho0001");
}

TEST(WaypointNamesTest, NumberGrowsPastFourDigits)
{
    WaypointNames names;
    std::string last;
    for (int i = 0; i < 10000; ++i) {
        last = names.NextWaypointName("Pa");
    }
    EXPECT_EQ(last, "Pa10000");
}

TEST(WaypointNamesTest, NamesAreValidXmlTextAndUnique)
{
    struct Case {
        std::string category;
        std::string name;
    };
    // In order: each line's counter has seen the lines above it.
    const Case cases[] = {
        {"\x8C"
         "cie\xBFka",
         "\xC5\x9A"
         "c0001"},  // "Ścieżka": Ś as UTF-8
        {"\xAF\xB3",
         "\xC5\xBB\xC5\x82"
         "0001"},  // "Żł"
        {"<a", "&lt;a0001"},
        {"a>", "a&gt;0001"},
        {"&&", "&amp;&amp;0001"},
        {std::string("A\0", 2), "A0001"},  // a one-letter category and its filler
        {"A\x01", "A0002"},                // the same name text counts on
        {std::string("\0A", 2), "A0003"},
        {"\x7F"
         "A",
         "A0004"},
        {"\x81"
         "A",
         "A0005"},  // undefined in the code page
        {std::string("\0\0", 2), "0001"},
        {"W\xEA",
         "W\xC4\x99"
         "0001"},  // "Wę" no longer shares "Xi"'s counter
        {"Xi", "Xi0001"},
        {"\xFF\xFF",
         "\xCB\x99\xCB\x99"
         "0001"},
        {" x", " x0001"},  // a space is a character like any other
    };
    WaypointNames names;
    for (const Case& c : cases) {
        EXPECT_EQ(names.NextWaypointName(c.category), c.name);
    }
}

TEST(WaypointNamesTest, ShortPrefixesNeverRepeatAnotherPrefixsName)
{
    // Past 9999 a blank category's "10001" is also "1" + "0001"; "A" and "A1" likewise.
    struct Group {
        std::string category;
        int count;
    };
    const Group groups[] = {
        {std::string(2, '\0'), 10011}, {"1", 11}, {"10", 3}, {"A", 10003}, {"A1", 2}, {"1", 2}};
    WaypointNames names;
    std::set<std::string> given;
    std::string firstOfOne;
    for (const Group& group : groups) {
        for (int i = 0; i < group.count; ++i) {
            const std::string name(names.NextWaypointName(group.category));
            EXPECT_TRUE(given.insert(name).second) << name << " given twice";
            if (group.category == "1" && firstOfOne.empty()) {
                firstOfOne = name;
            }
        }
    }
    EXPECT_EQ(firstOfOne, "10012");  // "10001" to "10011" were the blank category's
    names.ClearWaypointNames();
    EXPECT_EQ(names.NextWaypointName("1"), "10001");
}

// glibc's converter is an independent reading of the code page. Windows'
// own reads the five bytes the code page leaves undefined as C1 controls.
TEST(Windows1250Test, AgreesWithTheSystemConverter)
{
    TRALLIX_POSIX_ONLY("glibc's iconv is the reference reading of Windows-1250");
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        const std::optional<char32_t> expected =
            testkit::SystemWindows1250(static_cast<unsigned char>(b));
        EXPECT_EQ(Windows1250ToUnicode(static_cast<unsigned char>(b)), expected.value_or(0))
            << "byte " << b;
        undefined += expected ? 0 : 1;
        if (expected) {
            unsigned char back = 0;
            EXPECT_TRUE(UnicodeToWindows1250(*expected, back));
            EXPECT_EQ(back, b);
        }
    }
    EXPECT_EQ(undefined, 5);
}

}  // namespace
}  // namespace trallix
