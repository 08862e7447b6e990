/*
 * Pins down how waypoint texts pass between Windows-1250, plain letters and UTF-8, and how names
 * are made from a category and a counter. Tables give exact results, and loops over the 256 byte
 * values check a rule for the whole code page. Seeded random runs compare two ways to one result:
 * names returned with names written to a buffer, names found by seeking with names made in order,
 * and the fast encoder with the exact one. Name makers keep counters between calls, so both sides
 * of a comparison must see the same categories in the same order.
 */
#include "text/waypoint_text.h"
#include "text/waypoint_names.h"
#include "text/windows1250.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace trallix {
namespace {

// One byte in gives one byte out, so lengths and positions stay the same. In the first case the
// space and < make two spaces before Rynek, and the five bytes >, space, &, space and # make five
// before the 3. Zero bytes become spaces too; they do not end the text.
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
        // Values from 128 up turn negative where char is signed. The comparisons work on char on
        // both sides, and isalpha gets an unsigned char because a negative argument is undefined.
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
    // These totals guard the two lists above: a byte missing from `kept` or `polish` would
    // otherwise pass as long as it became a space. The other 161 bytes, the space itself among
    // them, have to give a space.
    EXPECT_EQ(unchanged, 77);
    EXPECT_EQ(letters, 18);
}

TEST(WaypointNamesTest, CountPerPrefixAcrossTheFile)
{
    WaypointNames names;
    const std::string expected[] = {"Ho0001", "Ho0002", "Re0001", "Ho0003"};
    // The first two characters pick the counter, so Hotel and Hostel share one, and the
    // Restauracja between them does not disturb it. The zeros added below fill the category to 32
    // bytes as in a record; the call after the reset shows that an unpadded one works as well.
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
        // Four digits are a minimum width, not a limit: after Pa9999 comes Pa10000.
        last = names.NextWaypointName("Pa");
    }
    EXPECT_EQ(last, "Pa10000");
}

TEST(WaypointNamesTest, NamesAreTextAndUnique)
{
    // Some literals are split after a hex escape because the escape would swallow a following hex
    // digit: the c after \x8C is one.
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
        {"<a", "<a0001"},
        {"a>", "a>0001"},
        {"&&", "&&0001"},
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
    // One object serves the whole table, so the order of the cases matters. The counter belongs to
    // the text of the prefix, not to its bytes: zero, control and undefined bytes drop out, so the
    // five spellings of a lone A count from A0001 to A0005. Two zero bytes leave no prefix, just
    // the number.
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
    // The blank category uses up 0001 to 10011. The first name for "1" would be 10001, which is
    // taken, and so are the following ones up to 10011, so it gets 10012. In the same way "A" has
    // used A10001 to A10003 before "A1" asks for its first name.
    const Group groups[] = {
        {std::string(2, '\0'), 10011}, {"1", 11}, {"10", 3}, {"A", 10003}, {"A1", 2}, {"1", 2}};
    WaypointNames names;
    std::set<std::string> given;
    std::string firstOfOne;
    for (const Group& group : groups) {
        for (int i = 0; i < group.count; ++i) {
            const std::string name(names.NextWaypointName(group.category));
            // `second` is false when the set already holds the name, which is how a repeat is
            // found across categories.
            EXPECT_TRUE(given.insert(name).second) << name << " given twice";
            if (group.category == "1" && firstOfOne.empty()) {
                firstOfOne = name;
            }
        }
    }
    EXPECT_EQ(firstOfOne, "10012");  // "10001" to "10011" were the blank category's
    // Clearing forgets the names given as well as the counters, so 10001 is free again.
    names.ClearWaypointNames();
    EXPECT_EQ(names.NextWaypointName("1"), "10001");
}

TEST(WaypointNamesTest, WrittenNamesAreTheNamesGiven)
{
    // Few first characters, so that prefixes repeat past 9999 and every kind
    // of prefix (plain, escaped, dropped, ending in a digit) comes up.
    const std::string alphabet = std::string("Ab1 <&\0\x01\x7F\x81\xA3", 11) + "0";
    // The fixed seed makes a failure repeat. In the alphabet, the length 11 keeps the zero byte,
    // and the 0 is added separately since \xA30 would read as one escape.
    std::mt19937 random(129);
    WaypointNames given;
    WaypointNames written;
    std::array<char, WaypointNames::kMaxNameSize> out{};
    for (int i = 0; i < 200000; ++i) {
        std::string category(32, '\0');
        // Mostly "A", "b", "1" and " " first and "b" second.
        category[0] = alphabet[random() % (random() % 4 == 0 ? alphabet.size() : 4)];
        category[1] = random() % 2 == 0 ? 'b' : alphabet[random() % alphabet.size()];
        const std::string expected(given.NextWaypointName(category));
        // Both objects get the same categories in step, so their counters agree. The buffer is not
        // cleared between rounds, and `end` alone marks where the name stops. The name is written
        // unescaped; `markup` reports whether it holds <, > or &.
        const WaypointNames::Written name = written.WriteNextWaypointName(category, out.data());
        ASSERT_EQ(std::string(out.data(), name.end), expected) << i;
        ASSERT_EQ(name.markup, expected.find_first_of("<>&") != std::string::npos) << i;
    }
}

TEST(SeekableWaypointNamesTest, AnyOrderGivesTheNamesOfARunInOrder)
{
    struct Case {
        const char* what;
        std::uint32_t records;
        int reads;
        // Past 9999 the blank category's names meet "1"'s, and "A"'s meet
        // "A1"'s; every two bytes at random fill the saved counters past
        // their memory.
        std::string (*category)(std::mt19937&);
    };
    const Case cases[] = {
        {"prefixes that meet", 50000, 3000,
         [](std::mt19937& random) {
             // Repeats in this list are weights. The blank category and "A" have 3 of 11 places
             // each, about 13,600 of the 50,000 records, enough to pass 9999 and run into the
             // names of "1" and "A1".
             const char* common[] = {"", "", "", "1", "A", "A", "A", "A1", "Ab", "10", "\x8C\x63"};
             std::string category(32, '\0');
             const std::string first = common[random() % std::size(common)];
             std::copy(first.begin(), first.end(), category.begin());
             return category;
         }},
        {"every prefix", 400000, 200,
         [](std::mt19937& random) {
             std::string category(32, '\0');
             category[0] = static_cast<char>(random() % 256);
             category[1] = static_cast<char>(random() % 256);
             return category;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(29);
        std::vector<std::string> categories(c.records);
        std::vector<std::string> inOrder(c.records);
        // One plain run from the first record on gives the reference names, as a name depends on
        // the categories before it.
        WaypointNames names;
        for (std::uint32_t i = 0; i < c.records; ++i) {
            categories[i] = c.category(random);
            inOrder[i] = names.NextWaypointName(categories[i]);
        }
        SeekableWaypointNames seekable;
        const auto nameOf = [&](std::uint32_t index, bool named) {
            // Seek returns the record from which counting must go on, at or before `index`. The
            // records in between have to be passed in order so that their counters move, though no
            // name is made for them.
            for (std::uint32_t i = seekable.Seek(index); i < index; ++i) {
                seekable.Pass(categories[i]);
            }
            // A record is either passed or named, not both, as doing both would count it twice. A
            // record left unnamed must still be counted for later names to come out right.
            if (!named) {
                seekable.Pass(categories[index]);
                return std::string();
            }
            return std::string(seekable.Next(categories[index]));
        };
        // Forward by leaps first, as a first read far into a file does,
        // then anywhere, a record's name sometimes left unmade.
        std::vector<std::uint32_t> order{c.records / 2, c.records - 1, 0, 1023, 1024, 1025};
        for (int i = 0; i < c.reads; ++i) {
            order.push_back(static_cast<std::uint32_t>(random() % c.records));
        }
        for (const std::uint32_t index : order) {
            const bool named = random() % 8 != 0;
            ASSERT_EQ(nameOf(index, named), named ? inOrder[index] : "") << index;
        }
        // The saved counters may exceed their limit by no more than 1 MiB. In the large case,
        // 400,000 records spread over 65,536 byte pairs, the interval must have grown from its
        // first value, so that counters are saved at fewer places.
        EXPECT_LE(seekable.SavedBytes(), SeekableWaypointNames::kMaxSavedBytes + (1U << 20U));
        if (c.records > 100000) {
            EXPECT_GT(seekable.Interval(), SeekableWaypointNames::kFirstInterval);
        }
    }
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
        // An undefined byte converts to 0, which is also the right answer for byte 0. The way back
        // is tried just for defined bytes, where it must return the byte it came from.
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

TEST(Utf8TextTest, KeepsEveryLetterAndEscapesMarkup)
{
    struct Case {
        std::string in;  // Windows-1250
        std::string out;
    };
    // Lengths change here, unlike in the plain text: the euro sign takes three bytes and & becomes
    // five. The 14 in the last case covers the zero byte, which would otherwise end the literal
    // after the a.
    const Case cases[] = {
        // "Łódź <Rynek> & #3"
        {"\xA3\xF3\x64\x9F <Rynek> & #3", "\xC5\x81\xC3\xB3\x64\xC5\xBA &lt;Rynek&gt; &amp; #3"},
        {"\"quoted\" 'single'", "\"quoted\" 'single'"},
        {"\x80 \x8A\xFF", "\xE2\x82\xAC \xC5\xA0\xCB\x99"},  // euro sign, Š, dot above
        // Control characters and the undefined bytes are left out.
        {std::string("a\0b\x01\x1F"
                     "c\x7F"
                     "d\x81\x83\x88\x90\x98"
                     "e",
                     14),
         "abcde"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testkit::Utf8TextOf(c.in), c.out) << c.in;
    }
}

// For readers that are not XML: the same characters, markup as it is.
TEST(Utf8TextTest, CharactersAreTheXmlTextUnescaped)
{
    for (unsigned b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        // Sized for the most that one input byte can grow to, as one byte is converted at a time.
        std::array<char, kMaxTextGrowth> out{};
        const std::string characters(out.data(), AppendUtf8Characters(byte, out.data()));
        std::string expected = testkit::Utf8TextOf(byte);
        // These three are the characters the XML text writes as entities, so the byte itself is
        // expected in their place.
        if (b == '&' || b == '<' || b == '>') {
            expected = byte;
        }
        EXPECT_EQ(characters, expected) << b;
    }
}

struct EncodeCase {
    const char* what;
    std::string in;  // UTF-8
    // The limit in bytes of output, not of UTF-8 input.
    std::size_t width;
    std::string out;  // Windows-1250
    std::uint64_t replaced;
    // Counts texts that were cut, not characters lost: abcdef in 4 bytes loses two letters and
    // counts 1.
    std::uint64_t cut;
};

TEST(Utf8ToWindows1250Test, KeepsWhatTheCodePageHasAndReplacesTheRest)
{
    // Replaced counts losses, including letters that keep their base: in "Mañana Ærø ǘ" the ñ
    // becomes n, Æ and ø become question marks and ǘ becomes ü, which makes 4. Malformed input
    // gives one question mark for each byte, 1 + 2 + 3 + 4 = 10. A mark that composes with its
    // letter costs nothing, even when the letter has already filled the width.
    const EncodeCase cases[] = {
        {"Polish letters", "Zażółć gęślą jaźń ŻÓŁW", 64,
         "Za\xBF\xF3\xB3\xE6 g\xEA\x9C\x6C\xB9 ja\x9F\xF1 \xAF\xD3\xA3W", 0, 0},
        {"other letters of the code page", "Říčany Győr €", 64, "\xD8\xED\xE8\x61ny Gy\xF5r \x80",
         0, 0},
        {"base letters", "Mañana Ærø ǘ", 64, "Manana ?r? \xFC", 4, 0},
        {"decomposed marks join their letter", "Zaz\xCC\x87o\xCC\x81\xC5\x82\xC4\x87", 64,
         "Za\xBF\xF3\xB3\xE6", 0, 0},
        {"a mark without a composition is dropped", "n\xCC\x83 \xCC\x81x", 64, "n x", 2, 0},
        {"a leading mark",
         "\xCC\x81"
         "a",
         64, "?a", 1, 0},
        {"no letter to fall back on", "東京 ✓", 64, "?? ?", 3, 0},
        {"tab, CR and LF become spaces", "a\tb\rc\nd", 64, "a b c d", 0, 0},
        {"other control characters", "a\x01\x7F\xC2\x85z", 64, "a???z", 3, 0},
        {"malformed UTF-8", "a\xC3 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80", 64, "a? ?? ??? ????",
         10, 0},
        {"cut at the width", "abcdef", 4, "abcd", 0, 1},
        {"exactly the width", "ąćęł", 4, "\xB9\xE6\xEA\xB3", 0, 0},
        {"a mark after the last letter still joins it", "abce\xCC\x81", 4, "abc\xE9", 0, 0},
        {"replacements after the cut are not counted", "abcdñ", 4, "abcd", 0, 1},
    };
    for (const EncodeCase& c : cases) {
        // The old content must be replaced, not added to.
        std::string out = "old";
        TextConversionCounts counts;
        Utf8ToWindows1250(c.in, c.width, out, counts);
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(counts.Replaced, c.replaced) << c.what;
        EXPECT_EQ(counts.Cut, c.cut) << c.what;
    }
}

// The fast paths give what the conversion character by character gives, on
// texts of ASCII (runs of more than eight bytes among them), the code page's
// letters of two bytes, marks, controls and broken UTF-8, cut anywhere.
TEST(Utf8ToWindows1250Test, TheFastPathsGiveWhatTheExactOneGives)
{
    const auto compare = [](std::string_view text, std::size_t width) {
        std::string fast = "earlier";
        std::string exact;
        // The counters start above zero and the two output strings start out different, so a path
        // that sets a total instead of adding to it, or leaves old text behind, gives a mismatch.
        TextConversionCounts fastCounts{1, 2};
        TextConversionCounts exactCounts{1, 2};
        Utf8ToWindows1250(text, width, fast, fastCounts);
        Utf8ToWindows1250Exact(text, width, exact, exactCounts);
        EXPECT_EQ(fast, exact) << testing::PrintToString(text) << " in " << width;
        EXPECT_EQ(fastCounts.Replaced, exactCounts.Replaced) << testing::PrintToString(text);
        EXPECT_EQ(fastCounts.Cut, exactCounts.Cut) << testing::PrintToString(text);
    };
    const std::string_view pieces[] = {
        "a",
        "Zamek ",
        "\xC5\x81",
        "\xC3\xB3",
        "\xC4\x85",  // Ł ó ą
        "\xCC\x81",
        "\xCC\xA8",
        "\xC3\xB1",
        "\xC2\x80",
        "\xC2\xA0",  // marks, ñ, C1, nbsp
        "\xCB\x87",
        "\t",
        "\x7F",
        "\x01",
        "\xC3",  // caron, controls, cut
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xC0\xAF",
        "\xED\xA0\x80",
        "\xDF\xBF",
        " ",
        "~\x1F",  // the ends of printable ASCII, which eight bytes at a time are tested for
    };
    for (const std::string_view text :
         {"", "Wawel", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "e\xCC\x81", "a\xCC\xA8" "b", "\xC3"}) {
        // Widths from 0 to 7 cut these short texts at their start, between a letter and its mark,
        // and not at all.
        for (std::size_t width = 0; width < 8; ++width) {
            compare(text, width);
        }
    }
    std::mt19937 random(1250);
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        // Up to 11 pieces are joined, so a broken sequence can be followed by anything, and widths
        // up to 23 cut many of the texts.
        for (auto n = random() % 12; n > 0; --n) {
            text += pieces[random() % std::size(pieces)];
        }
        compare(text, random() % 24);
    }
}

TEST(Utf8ToWindows1250Test, EveryCharacterOfTheCodePageComesBack)
{
    for (int b = 0x20; b < 256; ++b) {
        const char32_t code = Windows1250ToUnicode(static_cast<unsigned char>(b));
        // Undefined bytes have no character to start from, and 0x7F is a control character that
        // the encoder replaces. The loop starts at 0x20 for the same reason.
        if (code == 0 || b == 0x7F) {
            continue;
        }
        std::string utf8;
        AppendUtf8(utf8, code);
        std::string out;
        TextConversionCounts counts;
        // Width 1 is enough, as each of these characters has a single byte in the code page.
        Utf8ToWindows1250(utf8, 1, out, counts);
        EXPECT_EQ(out, std::string(1, static_cast<char>(b))) << "byte " << b;
        EXPECT_EQ(counts.Replaced, 0U) << "byte " << b;
    }
}

}  // namespace
}  // namespace trallix
