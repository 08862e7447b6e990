/*
 * Checks that a TextBuffer keeps its bytes while growing far beyond its reservation, and can be
 * used again after a move and Clear.
 */
#include "text_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace trallix {
namespace {

TEST(TextBufferTest, GrowsPastEveryReservationKeepingItsContents)
{
    TextBuffer buffer;
    std::string expected;
    buffer.Reserve(10);
    // Piece lengths run 0, 1, 2 and so on; 9 MiB is passed after 4345 pieces, the longest 4344
    // bytes.
    for (int i = 0; expected.size() < (std::size_t{9} << 20U); ++i) {
        const std::string piece(static_cast<std::size_t>(i % 5000), static_cast<char>('a' + i % 26));
        buffer.Append(piece);
        expected += piece;
    }
    buffer.Append(std::string_view());
    EXPECT_TRUE(buffer.View() == expected);

    TextBuffer moved = std::move(buffer);
    EXPECT_TRUE(moved.View() == expected);
    EXPECT_EQ(buffer.Size(), 0U);  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
    moved.Clear();
    moved.Append("again");
    EXPECT_EQ(moved.View(), "again");
}

}  // namespace
}  // namespace trallix
