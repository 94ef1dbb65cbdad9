#include "pde/sentmarks.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Visited = std::vector<std::pair<int64_t, std::string>>;

Visited Marks(const SentMarks& marks, bool daily)
{
    Visited visited;
    marks.ForEach(daily,
                  [&](int64_t rowid, const XString& code) { visited.emplace_back(rowid, code.Std()); });
    return visited;
}

} // namespace

TEST(SentMarksTest, EachMarkKeepsItsOwnCodeAndTable)
{
    // Codes that differ only by case or a blank, and the empty code of a withdrawn mark, must
    // each come back as written: the flag compares them with the cache's code.
    const std::tuple<bool, int64_t, const char*> written[] = {
        {false, 7, "A"}, {true, 3, "T"},   {false, 8, "a"}, {false, 9, ""},
        {true, 4, "A"},  {false, 1, "A "}, {false, 2, "A"}, {true, 5, ""},
    };
    SentMarks marks;
    for (const auto& [daily, rowid, code] : written) {
        marks.Add(daily, rowid, XString(code));
    }
    EXPECT_EQ(marks.Size(), 8u);
    EXPECT_EQ(Marks(marks, false), (Visited{{7, "A"}, {8, "a"}, {9, ""}, {1, "A "}, {2, "A"}}));
    EXPECT_EQ(Marks(marks, true), (Visited{{3, "T"}, {4, "A"}, {5, ""}}));

    marks.Clear();
    EXPECT_TRUE(marks.Empty());
    EXPECT_TRUE(Marks(marks, false).empty());
    // Codes seen before the clear are not mixed up with new ones.
    marks.Add(false, 11, XString("E"));
    EXPECT_EQ(Marks(marks, false), (Visited{{11, "E"}}));
}
