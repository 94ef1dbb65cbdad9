#include "odbc/narrowtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using odbc::NarrowText;

std::string Convert(const std::string& charset, const std::string& bytes)
{
    NarrowText text(charset);
    std::vector<char> out(bytes.size() + 1, '#');
    const std::size_t length = text.ToWindows1252(bytes.data(), bytes.size(), out.data());
    EXPECT_LE(length, bytes.size());
    return std::string(out.data(), length);
}

TEST(NarrowTextTest, TurnsDriverTextIntoWindows1252)
{
    const struct
    {
        const char* charset;
        std::string bytes;
        std::string expected;
    } cases[] = {
        // UTF-8: e diaeresis, en dash and euro sign exist in Windows-1252, an emoji does not.
        {"UTF-8", "Zo\xC3\xAB \xE2\x80\x93 \xE2\x82\xAC", "Zo\xEB \x96 \x80"},
        {"UTF-8", "a\xF0\x9F\x98\x80z", "a?z"},
        {"UTF-8", "plain ASCII text longer than eight bytes", "plain ASCII text longer than eight bytes"},
        // Malformed: a lead byte without its continuation, an overlong slash, a surrogate, a cut end.
        {"UTF-8", "\xC3(", "?("},
        {"UTF-8", "\xC0\xAF", "??"},
        {"UTF-8", "\xED\xA0\x80", "???"},
        {"UTF-8", "ab\xE2\x82", "ab??"},
        // No set named: valid UTF-8 is decoded, anything else is taken as Windows-1252.
        {"", "Zo\xC3\xAB", "Zo\xEB"},
        {"", "Zo\xEB \x80", "Zo\xEB \x80"},
        {"no-such-set", "\xC5ngstr\xC3\xB6m", "\xC5ngstr\xC3\xB6m"},
        // Single-byte sets: LATIN9 has the euro at 0xA4 and oe at 0xBD; LATIN1's 0x80 is a control
        // Windows-1252 lacks; CP1250's a-ogonek has no place in Windows-1252.
        {"ISO-8859-15", "\xA4 \xBD \xE9", "\x80 \x9C \xE9"},
        {"ISO-8859-1", "\x80\xE9", "?\xE9"},
        {"CP1250", "\x8A\xB9", "\x8A?"},
        {"CP1252", "\x80\x81\xFF", "\x80\x81\xFF"},
        // A multibyte set: hiragana a is no Windows-1252 character; a cut sequence at the end.
        {"EUC-JP",
         "\xA4\xA2"
         "a",
         "?a"},
        {"EUC-JP", "a\xA4", "a?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + ": " + c.bytes);
        EXPECT_EQ(Convert(c.charset, c.bytes), c.expected);
    }
}

TEST(NarrowTextTest, BuffersAreSizedForTheWidestCharacterOfTheSet)
{
    const struct
    {
        const char* charset;
        std::size_t bytes;
    } cases[] = {{"UTF-8", 4}, {"", 4}, {"ISO-8859-15", 1}, {"CP1252", 1}, {"EUC-JP", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(NarrowText(c.charset).MaxBytesPerChar(), c.bytes);
    }
}

TEST(NarrowTextTest, RecognisesWellFormedUtf8)
{
    const struct
    {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},      {"ascii only", true},        {"\xC3\xAB", true},      {"\xF4\x8F\xBF\xBF", true},
        {"\xEB", false}, {"\xF4\x90\x80\x80", false}, {"\xE0\x80\x80", false}, {"\xC3\xAB\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(odbc::IsUtf8(c.bytes), c.valid);
    }
}

TEST(NarrowTextTest, NamesPostgreSqlClientEncodingsAsIconvDoes)
{
    const struct
    {
        const char* encoding;
        const char* charset;
    } cases[] = {
        {"UTF8", "UTF-8"},
        {"LATIN1", "ISO-8859-1"},
        {"LATIN9", "ISO-8859-15"},
        {"LATIN10", "ISO-8859-16"},
        {"WIN1252", "CP1252"},
        {"WIN866", "CP866"},
        {"ISO_8859_5", "ISO-8859-5"},
        {"EUC_JP", "EUC-JP"},
        {"SJIS", "SHIFT_JIS"},
        {"KOI8R", "KOI8-R"},
        {"UHC", "CP949"},
        {"BIG5", "BIG5"},
        {"SQL_ASCII", ""},
        {"MULE_INTERNAL", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        EXPECT_EQ(odbc::CharsetOfPostgreSqlEncoding(c.encoding), c.charset);
    }
}

} // namespace
