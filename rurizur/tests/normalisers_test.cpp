#include "rurizur/expengine.h"
#include "rurizur/lookuptables.h"

#include <gtest/gtest.h>

namespace {

const char* const kUnparsable = ", cannot parse into right format.  This means that the phone number in your "
                                "database is not in phone number format.";

TEST(PhoneFormatTest, LaysOutDigitsByTheirCount)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"5551234", "555-1234"},
        {"55512345", "55512345"},
        {"555123456", "555123456"},
        {"5551234567", "555 123-4567"},
        {"15551234567", "+1-555-123-4567"},
        {"445551234567", "+44 555 123-4567"},
        {"4415551234567", "+441 555 123-4567"},
        {"44125551234567", "+4412 555 123-4567"},
        // Brackets, blanks and dashes go before counting.
        {"(555) 123-4567", "555 123-4567"},
        {"1-555-123-4567", "+1-555-123-4567"},
        // Extensions: "ext", then "Ext", then "x"; the marker's tail is kept as written.
        {"(555) 123-4567 ext 12", "555 123-4567 x12"},
        {"1234567x89", "123-4567 x89"},
        {"555-1234 Ext.5", "555-1234 x.5"},
        {"555 123 4567 ext", "555 123-4567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        XString warning = "stale";
        EXPECT_EQ(DataAccessBase::PhoneFormat(c.text, warning), XString(c.expected));
        EXPECT_TRUE(warning.IsEmpty());
    }
}

TEST(PhoneFormatTest, ReturnsWhatItCannotReadExactlyAsGiven)
{
    // The extension is part of the text already and must not be appended a second time.
    for (const char* text : {"555-12", "555.123.4567", "555.123.4567 x12", "+44 20 7946 0958",
                             "123456789012345", "x12", "Mother: 555-1234"}) {
        SCOPED_TRACE(text);
        XString warning;
        EXPECT_EQ(DataAccessBase::PhoneFormat(text, warning), XString(text));
        EXPECT_EQ(warning, "Phone number: " + XString(text) + kUnparsable);
    }
}

TEST(RelationshipCategoryTest, FindsTheWordWithoutStepPossessiveAndPunctuation)
{
    ExpEngine engine;
    const struct
    {
        const char* text;
        const char* category;
    } cases[] = {
        {"Mother", "Family"},           {"Step-Father", "Family"}, {"Mother's", "Family"},
        {"grand-mother", "Family"},     {"PARTNER", "Family"},     {"Dr.", "Health"},
        {"dentist", "Health"},          {"Guardian", "Emergency"}, {"EMERGENCY", "Emergency"},
        {"STEPSON", "Contact"},         {"Neighbour", "Contact"},  {"", "Contact"},
        {"Aunt (maternal)", "Contact"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(engine.RelationshipCategory(c.text), XString(c.category));
    }
}

TEST(JoinTest, LeavesOutTheSeparatorBesideAnEmptyPart)
{
    EXPECT_EQ(DataAccessBase::Join("", "b", ", "), XString("b"));
    EXPECT_EQ(DataAccessBase::Join("a", "", ", "), XString("a"));
    EXPECT_EQ(DataAccessBase::Join("", "", ", "), XString(""));
    EXPECT_EQ(DataAccessBase::Join("Lee", "Ann M", ", "), XString("Lee, Ann M"));
}

TEST(LookupTableTest, KeepsTheFirstEntryOfAKeyAndComparesBytes)
{
    TextLookupTable table;
    EXPECT_TRUE(table.Insert("S1", "first"));
    EXPECT_FALSE(table.Insert("S1", "second"));
    EXPECT_TRUE(table.Insert("s1", "lower"));
    ASSERT_NE(table.Find("S1"), nullptr);
    EXPECT_EQ(*table.Find("S1"), XString("first"));
    EXPECT_EQ(table.Size(), 2u);
    EXPECT_FALSE(table.Contains("S1 "));
    table.Clear();
    EXPECT_FALSE(table.Contains("S1"));
}

TEST(StaffTableTest, SearchesByNameAndCounsellorAnswerTheLowestTeacherId)
{
    StaffTable staff;
    EXPECT_TRUE(staff.Insert({"T3", "Ann", "", "Lee", "C1", "Ann Lee"}));
    EXPECT_TRUE(staff.Insert({"T1", "Ann", "", "Lee", "C1", "Ann Lee"}));
    EXPECT_TRUE(staff.Insert({"T2", "Bob", "", "Ray", "", "Bob Ray"}));
    // A second record with a TEACHER_ID already there is not taken, and is not found by name.
    EXPECT_FALSE(staff.Insert({"T2", "Cy", "", "Doe", "C9", "Cy Doe"}));
    EXPECT_EQ(staff.Size(), 3u);
    ASSERT_NE(staff.FindByTeacherName("Ann Lee"), nullptr);
    EXPECT_EQ(staff.FindByTeacherName("Ann Lee")->teacherId, XString("T1"));
    EXPECT_EQ(staff.FindByCounselorId("C1")->teacherId, XString("T1"));
    EXPECT_EQ(staff.FindByTeacherName("Cy Doe"), nullptr);
    EXPECT_EQ(staff.FindByCounselorId("C9"), nullptr);
    EXPECT_EQ(staff.FindByTeacherName("ann lee"), nullptr);
    EXPECT_EQ(staff.FindById("T2")->firstName, XString("Bob"));
}

} // namespace
