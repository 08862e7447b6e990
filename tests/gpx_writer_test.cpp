/*
 * Compares the GPX writer's output byte for byte with literal text, and its XML escaping with a
 * plain character-by-character version. Document joins the header, the waypoint items and the
 * footer, keeping from each item's oversized buffer only the bytes before the end that
 * WriteGpxWaypoint returns. Lines then counts CRLF pairs, so a dropped line, or one ended by a
 * bare line feed, lowers the total.
 */
#include "gpx/gpx_writer.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <random>
#include <string>

namespace trallix {
namespace {

using testkit::kGpxFooter;
using testkit::kGpxHeader;

std::size_t Lines(std::string_view text)
{
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string_view::npos; at += 2) {
        ++lines;
    }
    return lines;
}

std::string Document(std::initializer_list<std::array<const char*, 6>> waypoints)
{
    std::string text(GpxHeader());
    for (const auto& w : waypoints) {
        // GpxWaypointFrameSize takes no arguments, so it cannot account for the values; the 64
        // extra bytes hold them, at most 37 here (9 + 9 + 6 + 4 + 5 + 4).
        std::string item(GpxWaypointFrameSize() + 64, '\0');
        const char* end = WriteGpxWaypoint(
            item.data(), w[0], w[1], w[2], w[3], w[4], w[5],
            [](std::string_view raw, char* out) { return std::copy(raw.begin(), raw.end(), out); });
        text.append(item.data(), static_cast<std::size_t>(end - item.data()));
    }
    text += GpxFooter();
    return text;
}

TEST(GpxDocumentTest, EmptyDocumentIsHeaderAndFooter)
{
    const std::string document = Document({});
    EXPECT_EQ(document, kGpxHeader + kGpxFooter);
    EXPECT_EQ(Lines(document), 5U);
    // The first line feed must directly follow a carriage return. A document with neither fails
    // too, since npos + 1 wraps to 0.
    EXPECT_EQ(document.find('\n'), document.find("\r\n") + 1);
}

TEST(GpxDocumentTest, WaypointItemIsElevenLines)
{
    const std::string document =
        Document({{"52.365948", "19.000000", "Ho0001", "Opis", "Hotel", "Most"}});
    const std::string waypoint =
        "<wpt lat=\"52.365948\" lon=\"19.000000\">\r\n"
        "<name>Ho0001</name>\r\n"
        "<desc>Opis</desc>\r\n"
        "<sym>Dot</sym>\r\n"
        "<type>Hotel</type>\r\n"
        "<extensions>\r\n"
        "<label xmlns=\"http://www.topografix.com/GPX/gpx_overlay/0/3\">\r\n"
        "<label_text>Most</label_text>\r\n"
        "</label>\r\n"
        "</extensions>\r\n"
        "</wpt>\r\n";
    EXPECT_EQ(document, kGpxHeader + waypoint + kGpxFooter);
    EXPECT_EQ(Lines(document), 16U);
}

TEST(GpxDocumentTest, EmptyValuesKeepTheirElements)
{
    const std::string document = Document({{"0.000000", "0.000000", "0001", "", "", ""},
                                           {"1.000000", "2.000000", "0002", "", "", ""}});
    // Header and footer give 5 lines and the two items 11 each, 5 + 2 * 11 = 27, so an empty value
    // costs no line.
    EXPECT_EQ(Lines(document), 27U);
    EXPECT_NE(document.find("<desc></desc>\r\n<sym>Dot</sym>\r\n<type></type>"), std::string::npos);
    EXPECT_TRUE(document.ends_with("</gpx>\r\n"));
}

// Names are made as text and escaped here: every length around the eight
// bytes taken at a time, markup anywhere in it.
TEST(GpxDocumentTest, WriteXmlTextEscapesMarkupOnly)
{
    std::mt19937 random(28);
    const std::string alphabet = "ab&<>\xC5\x81 1";
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 40, 'x');
        for (char& c : text) {
            // Drawing single bytes can split the pair C5 81, so bytes above 7F must pass unchanged
            // even where they form no valid UTF-8.
            c = random() % 8 == 0 ? alphabet[random() % alphabet.size()] : 'y';
        }
        std::string expected;
        for (const char c : text) {
            expected += c == '&'   ? "&amp;"
                        : c == '<' ? "&lt;"
                        : c == '>' ? "&gt;"
                                   : std::string(1, c);
        }
        // Five bytes per character is the worst case, a text made wholly of ampersands.
        std::string out(5 * text.size(), '\0');
        out.resize(static_cast<std::size_t>(WriteXmlText(text, out.data()) - out.data()));
        ASSERT_EQ(out, expected) << text;
    }
}

}  // namespace
}  // namespace trallix
