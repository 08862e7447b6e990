#include "text/single_byte_encodings.h"

#include "test_platform.h"
#include "text/windows1250.h"

#include <gtest/gtest.h>

#include <string>

namespace trallix {
namespace {

// A few bytes of each kind of encoding as glibc's iconv reads them (-1: it
// defines none), by the names files use, in any case.
TEST(SingleByteEncodingTest, ReadsBytesAsIconvDoes)
{
    struct Case {
        const char* name;
        unsigned char byte;
        std::int32_t code;
    };
    const Case cases[] = {
        {"ISO-8859-2", 0xA3, 0x0141},
        {"iso-8859-2", 0xBC, 0x017A},
        {"latin2", 0xB1, 0x0105},
        {"L2", 0xEA, 0x0119},
        {"ISO_8859-2:1987", 0xF1, 0x0144},
        {"ISO-8859-3", 0xA5, -1},
        {"ISO-8859-5", 0xD0, 0x0430},
        {"iso8859-7", 0xE1, 0x03B1},
        {"ISO-8859-11", 0xDB, -1},
        {"ISO-8859-13", 0xFE, 0x017E},
        {"latin-9", 0xA4, 0x20AC},
        {"ISO-8859-16", 0xAA, 0x0218},
        {"windows-1250", 0x9F, 0x017A},
        {"x-cp1250", 0x8C, 0x015A},
        {"CP1250", 0x81, -1},
        {"Windows-1251", 0xC0, 0x0410},
        {"windows-1252", 0x80, 0x20AC},
        {"windows-1252", 0x81, -1},
        {"windows-1253", 0xAA, -1},
        {"windows-1255", 0xD4, 0x05F0},
        {"windows-1257", 0xE0, 0x0105},
        {"windows-1258", 0xD2, 0x0309},
        {"windows-874", 0xA1, 0x0E01},
        {"IBM852", 0x9D, 0x0141},
        {"cp852", 0xAB, 0x017A},
        {"852", 0x86, 0x0107},
        {"ibm437", 0x82, 0x00E9},
        {"CP850", 0xD5, 0x0131},
        {"cp737", 0x98, 0x03B1},
        {"cp775", 0x80, 0x0106},
        {"cp866", 0x80, 0x0410},
        {"KOI8-R", 0xC1, 0x0430},
        {"koi8-u", 0xA4, 0x0454},
        {"macintosh", 0x8A, 0x00E4},
        {"x-mac-ce", 0xFC, 0x0141},
        {"TIS-620", 0xA0, -1},
        {"latin1", 0xA3, 0x00A3},
        {"ascii", 0x80, -1},
        {"ASCII", 0x3C, 0x003C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = SingleByteEncoding(c.name);
        ASSERT_TRUE(table.has_value());
        EXPECT_EQ((*table)[c.byte], c.code) << "byte " << static_cast<int>(c.byte);
        for (int byte = 0; byte < 0x80; ++byte) {
            ASSERT_EQ((*table)[static_cast<std::size_t>(byte)], byte) << "not ASCII below 80";
        }
    }
}

// Multi-byte, stateful, EBCDIC and rare ones stay unknown, as do names that
// only look like those of the set.
TEST(SingleByteEncodingTest, KnowsNoOtherName)
{
    for (const char* name :
         {"", "x-no-such", "UTF-7", "Shift_JIS", "GB18030", "ISO-2022-JP", "EBCDIC-US", "IBM037",
          "CP1125", "ISO-8859-12", "iso-8859-2 ", "iso-8859-", "windows-1259", "cp", "koi8"}) {
        EXPECT_FALSE(SingleByteEncoding(name).has_value()) << name;
    }
}

// Every table of the set against the system's iconv, byte for byte: what
// Linux read before the tables were the core's. Windows has no iconv.
TEST(SingleByteEncodingTest, EveryTableIsIconvs)
{
    const std::vector<std::string_view> names = SingleByteEncodingNames();
    ASSERT_FALSE(names.empty());
    for (const std::string_view name : names) {
        SCOPED_TRACE(name);
        const auto system = testkit::SystemSingleByteEncoding(std::string(name));
        if (!system) {
            GTEST_SKIP() << "the system has no iconv";
        }
        EXPECT_EQ(SingleByteEncoding(name), system);
    }
}

// Windows-1250 reads as the UAM texts are read.
TEST(SingleByteEncodingTest, Windows1250IsTheUamTextsTable)
{
    const auto table = SingleByteEncoding("windows-1250");
    ASSERT_TRUE(table.has_value());
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t code = Windows1250ToUnicode(static_cast<unsigned char>(byte));
        EXPECT_EQ((*table)[static_cast<std::size_t>(byte)],
                  byte == 0 || code != 0 ? static_cast<std::int32_t>(code) : -1)
            << byte;
    }
}

}  // namespace
}  // namespace trallix
