// Every form of PlainField this processor runs against PlainField itself
// (TrimBlanks, then PlainText), the reference.
#include "text/field_text.h"
#include "text/waypoint_text.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace trallix {
namespace {

void ExpectEveryFormAgrees(const std::vector<std::string>& fields)
{
    const auto forms = PlainFieldForms();
    ASSERT_FALSE(forms.empty());
    for (const std::string& field : fields) {
        const std::string expected = testkit::WrittenText(field, PlainField);
        for (const auto& [name, form] : forms) {
            ASSERT_EQ(testkit::WrittenText(field, form), expected)
                << name << ", a field of " << field.size() << " bytes";
        }
    }
}

TEST(PlainFieldTest, EveryByteValueInEveryPartOfAField)
{
    std::vector<std::string> fields;
    // The record's widths, one either side of a chunk, and shorter than one.
    for (const std::size_t size : {0u, 1u, 5u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 255u}) {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            // Alone in its filler at the start, the middle and the end.
            for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
                if (at < size) {
                    std::string field(size, '\0');
                    field[at] = c;
                    fields.push_back(field);
                }
            }
            // Between letters, with blanks of every kind before and after.
            if (size >= 8) {
                std::string field(size, '\0');
                field.replace(0, 8, std::string("\x01 \x1F") + "a" + c + "b" + "\x1F ");
                fields.push_back(field);
            }
            // Filling the field.
            fields.emplace_back(size, c);
        }
    }
    ExpectEveryFormAgrees(fields);
}

TEST(PlainFieldTest, RandomTexts)
{
    std::mt19937 random(1250);
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < 20000; ++i) {
        const std::size_t size = std::vector<std::size_t>{32, 64, 255, 1 + random() % 300}[i % 4];
        std::string field(size, '\0');
        const std::size_t start = random() % 3 == 0 ? random() % size : 0;
        const std::size_t end = start + random() % (size - start + 1);
        for (std::size_t j = 0; j < size; ++j) {
            // Blanks outside the text (codes 0 to 32), any byte inside it.
            field[j] = static_cast<char>(j >= start && j < end ? random() % 256 : random() % 33);
        }
        fields.push_back(field);
    }
    ExpectEveryFormAgrees(fields);
}

}  // namespace
}  // namespace trallix
