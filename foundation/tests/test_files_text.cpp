#include "foundation/cp1252.h"
#include "foundation/tests/temp_folder.h"
#include "foundation/xfilespec.h"
#include "foundation/xtextfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::vector<std::string>>;

class XTextFileTest : public foundation_test::TempFolderTest
{
protected:
    // The file of that name in the test's folder.
    void Put(const char* name, const std::string& bytes) const { TempFolderTest::Put(Path(name), bytes); }
    std::string Get(const char* name) const { return TempFolderTest::Get(Path(name)); }

    // Every line of the file as its fields, read the way a caller walks a delimited file.
    static Lines ReadAll(XTextFile& file)
    {
        Lines lines;
        std::vector<std::string> fields;
        for (;;) {
            XString field;
            const int ender = file.ReadField(field);
            fields.emplace_back(field.c_str());
            if (ender == XFile::EndOfFile || ender == '\r' || ender == '\n') {
                lines.push_back(fields);
                fields.clear();
                if (ender == XFile::EndOfFile) {
                    break;
                }
                file.SkipLineEnds();
                if (file.PeekChar() == XFile::EndOfFile) {
                    break;
                }
            }
        }
        return lines;
    }
};

TEST_F(XTextFileTest, LineEndingsAreDetectedAndRead)
{
    struct Case
    {
        const char* title;
        std::string bytes;
        XTextFile::LineEnding ending;
        uint32_t lineEnds;
        Lines lines;
    };
    const Lines twoLines = {{"a", "b"}, {"c", "", "d"}};
    const std::string longFirstLine(1100, 'x');
    const Case cases[] = {
        {"LF", "a\tb\nc\t\td\n", XTextFile::LineEnding::LF, 2, twoLines},
        {"CR LF", "a\tb\r\nc\t\td\r\n", XTextFile::LineEnding::CRLF, 2, twoLines},
        {"CR", "a\tb\rc\t\td\r", XTextFile::LineEnding::CR, 2, twoLines},
        {"byte-order mark means LF", "\xEF\xBB\xBFq\r\n", XTextFile::LineEnding::LF, 1, {{"q"}}},
        {"empty lines are skipped and counted",
         "a\r\n\r\n\r\nb",
         XTextFile::LineEnding::CRLF,
         3,
         {{"a"}, {"b"}}},
        {"no line end in the file", "only\tone", XTextFile::LineEnding::CRLF, 0, {{"only", "one"}}},
        {"line end after the first 1023 bytes is not seen",
         longFirstLine + "\n",
         XTextFile::LineEnding::CRLF,
         1,
         {{longFirstLine}}},
        {"CR at the end of the sample followed by LF",
         std::string(1022, 'y') + "\r\nz",
         XTextFile::LineEnding::CRLF,
         1,
         {{std::string(1022, 'y')}, {"z"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Put("lines.txt", c.bytes);
        XTextFile file('\t');
        file.OpenRead(Spec("lines.txt"));
        EXPECT_EQ(file.GetLineEnding(), c.ending);
        EXPECT_EQ(ReadAll(file), c.lines);
        EXPECT_EQ(file.GetLineCount(), c.lineEnds);
    }
}

TEST_F(XTextFileTest, QuotedFields)
{
    struct Case
    {
        const char* bytes;
        Lines lines;
    };
    // The quote sets of the host's import files: ' and " open and close; ' counts only first in a field.
    const Case cases[] = {
        {"\"a b\"\tc", {{"a b", "c"}}},
        {"'x\ty'\tz", {{"x\ty", "z"}}},
        {"O'Brien\tTom's", {{"O'Brien", "Tom's"}}},
        {"'lead\tx", {{"lead\tx"}}},
        {"a\"b c\"d", {{"ab cd"}}},
        {"\"say \"\"hi\"\"\"\tnext", {{"say \"hi\"", "next"}}},
        {"''", {{""}}},
        {"\"open\tto the end\r\nnext\tline", {{"open\tto the end"}, {"next", "line"}}},
        {"\"mixed'\"\t'x\"'", {{"mixed'", "x\""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Put("quotes.txt", c.bytes);
        XTextFile file('\t', "'\"", "'\"", "'");
        file.OpenRead(Spec("quotes.txt"));
        EXPECT_EQ(ReadAll(file), c.lines);
    }
}

TEST_F(XTextFileTest, StopCharactersAndSkipping)
{
    Put("stops.txt", "  key=value;rest of line\r\nsecond");
    XTextFile file(' ');
    file.OpenRead(Spec("stops.txt"));
    EXPECT_EQ(file.SkipBlanks(), 'k');
    XString field;
    EXPECT_EQ(file.ReadField(field, "="), '=');
    EXPECT_STREQ(field.c_str(), "key");
    EXPECT_EQ(file.ReadField(field, ";"), ';');
    EXPECT_STREQ(field.c_str(), "value");
    file.SkipToEndOfLine();
    EXPECT_EQ(file.PeekChar(), '\r');
    file.SkipLineEnds();
    EXPECT_EQ(file.GetLineCount(), 1u);
    EXPECT_EQ(file.ReadField(field, ";"), XFile::EndOfFile);
    EXPECT_STREQ(field.c_str(), "second");
}

TEST_F(XTextFileTest, CodePageModes)
{
    struct Case
    {
        const char* title;
        int mode;
        std::string bytes;
        std::string field;
    };
    // 0x8E is e acute in Macintosh Roman; 0xE9 is e acute in Windows-1252.
    const Case cases[] = {
        {"Mac to Windows on a CR file", XTextFile::MacToWindows, "caf\x8E\r", "caf\xE9"},
        {"Mac to Windows leaves a CR LF file", XTextFile::MacToWindows, "caf\x8E\r\n", "caf\x8E"},
        {"Windows to Mac on a CR LF file", XTextFile::WindowsToMac, "caf\xE9\r\n", "caf\x8E"},
        {"Windows to Mac leaves an LF file", XTextFile::WindowsToMac, "caf\xE9\n", "caf\xE9"},
        {"no conversion", XTextFile::NoConversion, "caf\x8E\r", "caf\x8E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Put("cp.txt", c.bytes);
        XTextFile file('\t', nullptr, nullptr, nullptr, c.mode);
        file.OpenRead(Spec("cp.txt"));
        XString field;
        file.ReadField(field);
        EXPECT_EQ(std::string(field.c_str()), c.field);
    }
}

TEST(XTextFileTables, MacRomanAgreesWithUnicode)
{
    // Spot checks against the published Macintosh Roman chart.
    struct Pair
    {
        unsigned char mac;
        char16_t unicode;
    };
    const Pair chart[] = {{0x80, 0x00C4}, {0x8E, 0x00E9}, {0xA5, 0x2022}, {0xAA, 0x2122},
                          {0xC9, 0x2026}, {0xD0, 0x2013}, {0xD2, 0x201C}, {0xDB, 0x20AC},
                          {0xE4, 0x2030}, {0xFF, 0x02C7}, {0xB9, 0x03C0}, {0xF0, 0xF8FF}};
    for (const Pair& p : chart) {
        SCOPED_TRACE(static_cast<int>(p.mac));
        EXPECT_EQ(static_cast<unsigned char>(XTextFile::MacRomanToWindows(p.mac)),
                  static_cast<unsigned char>(cp1252::FromUnicode(p.unicode)));
    }
    // Both directions agree wherever both sides have the character, and bytes below 0x80 pass.
    int macOnly = 0;
    int windowsOnly = 0;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const unsigned char windows = XTextFile::MacRomanToWindows(byte);
        if (b < 0x80) {
            EXPECT_EQ(windows, byte);
            EXPECT_EQ(XTextFile::WindowsToMacRoman(byte), byte);
            continue;
        }
        if (windows == '?') {
            ++macOnly;
        } else {
            EXPECT_EQ(XTextFile::WindowsToMacRoman(windows), byte) << b;
        }
        const unsigned char mac = XTextFile::WindowsToMacRoman(byte);
        if (mac == '?') {
            ++windowsOnly;
        } else {
            EXPECT_EQ(XTextFile::MacRomanToWindows(mac), byte) << b;
        }
    }
    // 25 Mac characters (math signs, Greek letters, ligatures, the Apple logo...) have no Windows byte,
    // and 25 Windows bytes (the five undefined ones, fractions, Icelandic letters...) no Mac one.
    EXPECT_EQ(macOnly, 25);
    EXPECT_EQ(windowsOnly, 25);
}

TEST_F(XTextFileTest, WritingFieldsAndLines)
{
    XTextFile file('\t');
    file.Open(Spec("out.pef"), XFile::ModeWrite);
    EXPECT_TRUE(file.AtLineStart());
    file.WriteField("a");
    EXPECT_FALSE(file.AtLineStart());
    file.WriteField("");
    file.WriteField(XString("c \"quoted\" 'kept'"));
    file.EndLine();
    file.EndLine();
    file.WriteField("");
    file.WriteField("x");
    file.EndLine();
    EXPECT_EQ(file.GetLineCount(), 3u);
    file.Close();
    EXPECT_EQ(Get("out.pef"), "a\t\tc \"quoted\" 'kept'\r\n\r\n\tx\r\n");

    // Reopening for writing starts a fresh line.
    file.Open(Spec("out.pef"), XFile::ModeWrite);
    file.WriteField("z");
    file.EndLine();
    file.Close();
    EXPECT_EQ(Get("out.pef"), "z\r\n");
}

TEST_F(XTextFileTest, RowsAcrossWriteBufferBoundaries)
{
    // Field lengths that keep landing on different offsets of the write buffer, plus one field longer
    // than the whole buffer.
    XTextFile file('\t');
    file.Open(Spec("rows.pef"), XFile::ModeWrite);
    std::string expected;
    for (int row = 0; row < 20000; ++row) {
        for (int field = 0; field < 5; ++field) {
            const std::string text(static_cast<std::size_t>((row + field) % 13),
                                   static_cast<char>('a' + field));
            file.WriteField(text);
            expected += (field == 0 ? "" : "\t") + text;
        }
        if (row == 7777) {
            const std::string huge(XFile::WriteBufferSize + 5, 'H');
            file.WriteField(huge);
            expected += "\t" + huge;
        }
        file.EndLine();
        expected += "\r\n";
    }
    EXPECT_EQ(file.GetPosition(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(file.GetLineCount(), 20000u);
    file.Close();
    EXPECT_EQ(Get("rows.pef"), expected);
}

} // namespace
