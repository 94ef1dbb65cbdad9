#include "foundation/cp1252.h"
#include "foundation/xexception.h"
#include "foundation/xstring.h"

#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(XStringBasics, ConstructionForms)
{
    EXPECT_STREQ(XString().c_str(), "");
    EXPECT_STREQ(XString(static_cast<const char*>(nullptr)).c_str(), "");
    EXPECT_STREQ(XString('x').c_str(), "x");
    EXPECT_STREQ(XString(int32_t{-2147483647 - 1}).c_str(), "-2147483648");
    EXPECT_STREQ(XString(int64_t{9007199254740993}).c_str(), "9007199254740993");
    EXPECT_STREQ(XString(3.14159, 2).c_str(), "3.14");
    EXPECT_STREQ(XString(2.5f, 0).c_str(), "2");
    EXPECT_STREQ(XString(-0.125, 3).c_str(), "-0.125");
    const XString copy(XString("abc"));
    EXPECT_EQ(copy.Length(), 3u);
}

TEST(XStringBasics, NumbersAreWrittenAsPrintfWritesThem)
{
    // Ties of the binary value, carries, negative zero, tiny, huge and non-finite values.
    const struct
    {
        double value;
        int decimals;
    } cases[] = {
        {0.125, 2},    {0.375, 2},     {2.5, 0},      {3.5, 0},         {-0.0, 4},   {-0.00001, 4},
        {0.99995, 4},  {9.99999, 4},   {1.0, 4},      {123456.7891, 4}, {1e-300, 4}, {4.9e-324, 4},
        {1e300, 4},    {-1.7e308, 4},  {1.0 / 3, 20}, {0.1, 30},        {1e22, 0},   {1e15 + 0.3, 1},
        {HUGE_VAL, 4}, {-HUGE_VAL, 2}, {NAN, 4},      {12.34, -1},
    };
    for (const auto& c : cases) {
        char expected[512];
        std::snprintf(expected, sizeof expected, "%.*f", c.decimals, c.value);
        SCOPED_TRACE(expected);
        EXPECT_STREQ(XString(c.value, c.decimals).c_str(), expected);
    }
}

TEST(XStringBasics, EmptyConcatenationStaysTerminated)
{
    const XString both = XString("") + XString("");
    EXPECT_EQ(both.Length(), 0u);
    ASSERT_NE(both.c_str(), nullptr);
    EXPECT_EQ(both.c_str()[0], '\0');
    EXPECT_EQ(both[0], '\0');
}

TEST(XStringBasics, AssignAndAppend)
{
    XString s("abc");
    s = s; // self-assignment keeps the text
    EXPECT_EQ(s, "abc");
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s, "");
    s.Assign("hello world", 5);
    EXPECT_EQ(s, "hello");
    s += ", ";
    s += XString("you");
    s += '!';
    EXPECT_EQ(s, "hello, you!");
    EXPECT_EQ("<" + s + ">", "<hello, you!>");
    EXPECT_EQ(s.Length(), 11u);
    s = s.c_str() + 7; // assigning from its own tail
    EXPECT_EQ(s, "you!");
}

TEST(XStringBasics, EqualityTreatsNullAsEmpty)
{
    EXPECT_TRUE(XString("") == nullptr);
    EXPECT_FALSE(XString("a") == nullptr);
    EXPECT_TRUE(XString("a") != "b");
    EXPECT_FALSE(XString("a") != "a");
    EXPECT_TRUE("a" == XString("a"));
}

struct CompareCase
{
    const char* left;
    const char* right;
    int sign;
};

class XStringCompareTest : public ::testing::TestWithParam<CompareCase>
{
};

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST_P(XStringCompareTest, SignedByteOrder)
{
    const CompareCase& c = GetParam();
    EXPECT_EQ(Sign(XString(c.left).Compare(c.right)), c.sign);
    EXPECT_EQ(Sign(XString(c.left).Compare(XString(c.right))), c.sign);
    EXPECT_EQ(Sign(XStringCompare(XString(c.right), XString(c.left))), -c.sign);
}

INSTANTIATE_TEST_SUITE_P(Cases, XStringCompareTest,
                         ::testing::Values(CompareCase{"abc", "abc", 0}, CompareCase{"abc", "abd", -1},
                                           CompareCase{"ab", "abc", -1}, CompareCase{"", "a", -1},
                                           CompareCase{"B", "a", -1},
                                           // bytes from 0x80 up are negative as signed 8-bit values
                                           CompareCase{"\xe9", "e", -1}, CompareCase{"ab", "ab\x80", 1},
                                           CompareCase{"\xff", "\x80", 1}));

TEST(XStringCompare, CaseInsensitive)
{
    EXPECT_EQ(XString("Hello").CompareNoCase("hELLO"), 0);
    EXPECT_LT(XString("apple").CompareNoCase("BANANA"), 0);
    EXPECT_GT(XString("apples").CompareNoCase("APPLE"), 0);
    EXPECT_EQ(XString("").CompareNoCase(nullptr), 0);
    EXPECT_EQ(XString("Key").CompareNoCase(XString("KEY")), 0);
}

TEST(XStringParts, LeftMidInsert)
{
    const XString s("abc");
    EXPECT_EQ(s.Left(2), "ab");
    EXPECT_EQ(s.Left(10), "abc");
    EXPECT_EQ(s.Mid(1), "bc");
    EXPECT_EQ(s.Mid(3), "");
    EXPECT_EQ(s.Mid(5), "");
    XString t("abef");
    t.Insert("cd", 2);
    EXPECT_EQ(t, "abcdef");
    t.Insert(XString(">"), 0);
    EXPECT_EQ(t, ">abcdef");
    t.Insert("<", 99);
    EXPECT_EQ(t, ">abcdef<");
}

TEST(XStringParts, Searching)
{
    const XString s("a=b=c");
    EXPECT_EQ(s.IndexOf('='), 1u);
    EXPECT_EQ(s.IndexOf('x'), 5u);
    EXPECT_EQ(s.Find("b=c"), 2u);
    EXPECT_EQ(s.Find("=", 2), 3u);
    EXPECT_EQ(s.Find("zz"), XString::npos);
    EXPECT_EQ(s.Quoted(), "\"a=b=c\"");
    EXPECT_EQ(XString().Quoted(), "\"\"");
}

TEST(XStringFormat, BoundedFormatting)
{
    XString s;
    s.Format(64, "%s-%04d", "id", 42);
    EXPECT_EQ(s, "id-0042");
    EXPECT_EQ(s.Length(), 7u);
    // Longer than the buffer: cut to maxSize - 1 bytes, and the length says so.
    s.Format(5, "%s", "abcdefgh");
    EXPECT_EQ(s, "abcd");
    EXPECT_EQ(s.Length(), 4u);
    s.Format(0, "%s", "x");
    EXPECT_EQ(s, "");
    // Results longer than the short-result buffer, cut and uncut.
    const std::string long_text(600, 'q');
    s.Format(1025, "<%s>", long_text.c_str());
    EXPECT_EQ(s.Std(), "<" + long_text + ">");
    s.Format(301, "<%s>", long_text.c_str());
    EXPECT_EQ(s.Std(), "<" + long_text.substr(0, 299));
    s.Format(256, "%s", long_text.c_str());
    EXPECT_EQ(s.Std(), long_text.substr(0, 255));
    s.Format(257, "%s", long_text.c_str());
    EXPECT_EQ(s.Std(), long_text.substr(0, 256));
}

struct EditCase
{
    const char* name;
    const char* input;
    XString (*edit)(XString);
    const char* expected;
};

class XStringEditTest : public ::testing::TestWithParam<EditCase>
{
};

TEST_P(XStringEditTest, Edits)
{
    const EditCase& c = GetParam();
    const XString out = c.edit(XString(c.input));
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(out.Length(), std::strlen(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XStringEditTest,
    ::testing::Values(
        EditCase{"TruncateShorter", "abcdef", [](XString s) { return s.Truncate(3); }, "abc"},
        EditCase{"TruncateLonger", "ab", [](XString s) { return s.Truncate(3); }, "ab"},
        EditCase{"RemoveApostrophes", "O'Brien's", [](XString s) { return s.RemoveChars("'"); }, "OBriens"},
        EditCase{"RemoveSet", "a-b c.d", [](XString s) { return s.RemoveChars(" -."); }, "abcd"},
        EditCase{"RemoveRangePunct", "A1 b@[z]{~}", [](XString s) { return s.RemoveRange(32, 64); },
                 "Ab[z]{~}"},
        EditCase{"RemoveRangeHigh", "caf\xe9\x80!", [](XString s) { return s.RemoveRange(0x80, 0xff); },
                 "caf!"},
        EditCase{"RemoveAll", "JOHN'S MOTHER'S", [](XString s) { return s.RemoveAll("'S"); }, "JOHN MOTHER"},
        EditCase{"RemoveAllOverlap", "aaaa", [](XString s) { return s.RemoveAll("aa"); }, ""},
        EditCase{"RemoveAllEmpty", "abc", [](XString s) { return s.RemoveAll(""); }, "abc"},
        EditCase{"Replace", "a\tb\tc", [](XString s) { return s.Replace('\t', ' '); }, "a b c"},
        EditCase{"TrimLeftSet", "00120", [](XString s) { return s.TrimLeft("0"); }, "120"},
        EditCase{"TrimRightSet", "120;;", [](XString s) { return s.TrimRight(";"); }, "120"},
        EditCase{"TrimRightOnlySet", "''", [](XString s) { return s.TrimRight("'"); }, ""},
        EditCase{"TrimLeftOnlySet", "''", [](XString s) { return s.TrimLeft("'"); }, ""},
        EditCase{"TrimWhite", " \t\r\n x y \v\f", [](XString s) { return s.Trim(); }, "x y"},
        EditCase{"TrimAllWhite", " \t ", [](XString s) { return s.Trim(); }, ""},
        EditCase{"TrimKeepsNbsp", "\xa0x", [](XString s) { return s.Trim(); }, "\xa0x"},
        EditCase{"Upper", "Mixed Case 1\xe9", [](XString s) { return s.MakeUpper(); }, "MIXED CASE 1\xe9"},
        EditCase{"Lower", "Mixed Case 1\xc9", [](XString s) { return s.ToLower(); }, "mixed case 1\xc9"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

struct NumberCase
{
    const char* text;
    bool digits;
    bool number;
    int32_t asInt;
    double asDouble;
};

class XStringNumberTest : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(XStringNumberTest, TestsAndConversions)
{
    const NumberCase& c = GetParam();
    const XString s(c.text);
    EXPECT_EQ(s.IsDigits(), c.digits);
    EXPECT_EQ(s.IsNumber(), c.number);
    EXPECT_EQ(s.ToInt(), c.asInt);
    EXPECT_DOUBLE_EQ(s.ToDouble(), c.asDouble);
    EXPECT_FLOAT_EQ(s.ToFloat(), static_cast<float>(c.asDouble));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XStringNumberTest,
    ::testing::Values(NumberCase{"", true, true, 0, 0.0}, NumberCase{"0123", true, true, 123, 123.0},
                      NumberCase{"12.5", false, true, 12, 12.5}, NumberCase{".5", false, true, 0, 0.5},
                      NumberCase{"1.2.3", false, false, 1, 1.2}, NumberCase{"-7", false, false, -7, -7.0},
                      NumberCase{"abc", false, false, 0, 0.0}, NumberCase{"12a", false, false, 12, 12.0}));

TEST(XStringWide, ToWideUsesWindows1252)
{
    const XString s("\x80\xe9\x81z");
    EXPECT_EQ(s.ToWide(), std::u16string(u"\u20ac\u00e9\u0081z"));
    char16_t buffer[3];
    EXPECT_EQ(s.ToWide(buffer, 3), 2u);
    EXPECT_EQ(buffer[0], u'\u20ac');
    EXPECT_EQ(buffer[1], u'\u00e9');
    EXPECT_EQ(buffer[2], u'\0');
}

TEST(XStringWide, FromWideInCodePage)
{
    const std::u16string text = u"\u20ac\u00e9\u4e2dA";
    EXPECT_EQ(XString::FromWide(text), "\x80\xe9?A");
    EXPECT_EQ(XString::FromWide(text, XString::CodePage::Utf8), "\xe2\x82\xac\xc3\xa9\xe4\xb8\xad"
                                                                "A");
}

TEST(XStringWide, FromWideKeepsALeadingByteOrderCharacter)
{
    // Text, not a byte order mark: neither dropped nor read as swapped bytes.
    const struct
    {
        std::u16string text;
        const char* utf8;
        const char* ansi;
    } cases[] = {
        {u"\ufeffAb",
         "\xef\xbb\xbf"
         "Ab",
         "?Ab"},
        {u"\ufffeAb",
         "\xef\xbf\xbe"
         "Ab",
         "?Ab"},
        {u"A\ufeff", "A\xef\xbb\xbf", "A?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(XString::FromWide(c.text, XString::CodePage::Utf8), c.utf8);
        EXPECT_EQ(XString::FromWide(c.text), c.ansi);
    }
}

TEST(XStringWide, QtRoundTrip)
{
    const QString q = QString::fromUtf8("Zo\xc3\xab \xe2\x80\x9cquoted\xe2\x80\x9d \xf0\x9f\x98\x80");
    const XString s = XString::FromQString(q);
    EXPECT_EQ(s, "Zo\xeb \x93quoted\x94 ?");
    EXPECT_EQ(XString("Zo\xeb").ToQString(), QString::fromUtf8("Zo\xc3\xab"));
}

// --- Windows-1252 ---------------------------------------------------------------------------

struct CodeCase
{
    unsigned char byte;
    char16_t unicode;
};

class Cp1252MapTest : public ::testing::TestWithParam<CodeCase>
{
};

TEST_P(Cp1252MapTest, BothDirections)
{
    const CodeCase& c = GetParam();
    EXPECT_EQ(cp1252::ToUnicode(c.byte), c.unicode);
    EXPECT_EQ(static_cast<unsigned char>(cp1252::FromUnicode(c.unicode)), c.byte);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cp1252MapTest,
    ::testing::Values(CodeCase{0x00, 0x0000}, CodeCase{0x41, 0x0041}, CodeCase{0x7f, 0x007f},
                      CodeCase{0x80, 0x20ac}, CodeCase{0x81, 0x0081}, CodeCase{0x8a, 0x0160},
                      CodeCase{0x8d, 0x008d}, CodeCase{0x8f, 0x008f}, CodeCase{0x90, 0x0090},
                      CodeCase{0x91, 0x2018}, CodeCase{0x96, 0x2013}, CodeCase{0x99, 0x2122},
                      CodeCase{0x9d, 0x009d}, CodeCase{0x9f, 0x0178}, CodeCase{0xa0, 0x00a0},
                      CodeCase{0xe9, 0x00e9}, CodeCase{0xff, 0x00ff}));

TEST(Cp1252, EveryByteRoundTrips)
{
    for (int b = 0; b < 256; ++b) {
        const char16_t u = cp1252::ToUnicode(static_cast<unsigned char>(b));
        EXPECT_EQ(static_cast<unsigned char>(cp1252::FromUnicode(u)), b) << b;
    }
}

TEST(Cp1252, MissingCharactersBecomeQuestionMarks)
{
    EXPECT_EQ(cp1252::FromUnicode(0x0100), '?'); // A with macron: no best fit
    EXPECT_EQ(cp1252::FromUnicode(0x0085), '?'); // a C1 control Windows-1252 replaces
    EXPECT_EQ(cp1252::FromUnicode(0x1F600), '?');
    EXPECT_EQ(cp1252::FromUtf16(u"a\U0001F600b"), "a?b"); // one '?' for a surrogate pair
    EXPECT_EQ(cp1252::FromUtf16(std::u16string(1, char16_t(0xD800)) + u"x"), "?x");
}

struct Utf8Case
{
    const char* utf8;
    const char* ansi;
};

class Cp1252Utf8Test : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Cp1252Utf8Test, FromUtf8)
{
    EXPECT_EQ(cp1252::FromUtf8(GetParam().utf8), GetParam().ansi);
}

INSTANTIATE_TEST_SUITE_P(Cases, Cp1252Utf8Test,
                         ::testing::Values(Utf8Case{"plain", "plain"}, Utf8Case{"caf\xc3\xa9", "caf\xe9"},
                                           Utf8Case{"\xe2\x82\xac"
                                                    "5",
                                                    "\x80"
                                                    "5"},
                                           Utf8Case{"\xc2\x81", "\x81"}, Utf8Case{"\xe4\xb8\xad", "?"},
                                           Utf8Case{"\xf0\x9f\x98\x80!", "?!"},
                                           Utf8Case{"bad\xff", "bad?"},     // invalid lead byte
                                           Utf8Case{"cut\xc3", "cut?"},     // truncated sequence
                                           Utf8Case{"\xc3x", "?x"},         // missing continuation
                                           Utf8Case{"\xc0\xaf", "??"},      // overlong
                                           Utf8Case{"\xed\xa0\x80", "?"})); // encoded surrogate

TEST(Cp1252, Utf8RoundTripOfAllBytes)
{
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    EXPECT_EQ(cp1252::FromUtf8(cp1252::ToUtf8(all)), all);
    EXPECT_EQ(cp1252::FromUtf16(cp1252::ToUtf16(all)), all);
    EXPECT_EQ(cp1252::FromQString(cp1252::ToQString(all)), all);
    EXPECT_EQ(cp1252::ToUtf8("\x80"), "\xe2\x82\xac");
}

// --- XException ------------------------------------------------------------------------------

TEST(XExceptionTest, TextAndCode)
{
    const XException e("Could not open", 2);
    EXPECT_STREQ(e.Text(), "Could not open");
    EXPECT_STREQ(e.what(), "Could not open");
    EXPECT_EQ(e.Code(), 2);
    const XException copy(e);
    EXPECT_STREQ(copy.Text(), "Could not open");
    EXPECT_EQ(copy.Code(), 2);
}

TEST(XExceptionTest, RaiseFormatsWithCode)
{
    try {
        XException::Raise(17, "Could not open file ( %d ): %s", 2, "/tmp/x");
        FAIL() << "Raise returned";
    } catch (const XException& e) {
        EXPECT_STREQ(e.Text(), "Could not open file ( 2 ): /tmp/x");
        EXPECT_EQ(e.Code(), 17);
    }
}

TEST(XExceptionTest, LongMessageIsCutTo1024)
{
    const std::string long_text(2000, 'x');
    try {
        XException::Raise(0, "%s", long_text.c_str());
        FAIL() << "Raise returned";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::strlen(e.what()), 1024u);
        EXPECT_EQ(std::string(e.what()), long_text.substr(0, 1024));
    }
}

} // namespace
