#include "foundation/linerule.h"
#include "foundation/xstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LineRule, BreaksBecomeSpacesAndCleanTextStays)
{
    const struct
    {
        const char* title;
        QString text;
        QString field;
        QString oneLine;
    } cases[] = {
        {"clean text", QStringLiteral("C:\\Out\\Data é"), QStringLiteral("C:\\Out\\Data é"),
         QStringLiteral("C:\\Out\\Data é")},
        {"empty", QString(""), QString(""), QString("")},
        {"injected protocol line", QStringLiteral("x\nerror\tinjected"), QStringLiteral("x error injected"),
         QStringLiteral("x error\tinjected")},
        {"CR LF is two spaces", QStringLiteral("1\r\nfake"), QStringLiteral("1  fake"),
         QStringLiteral("1  fake")},
        {"only breaks", QStringLiteral("\t\r\n"), QStringLiteral("   "), QStringLiteral("\t  ")},
        // A reader of C strings would end the line at the NUL and lose the fields after it.
        {"NUL inside and at the end", QString::fromUtf16(u"ad\0min\0", 7), QStringLiteral("ad min "),
         QStringLiteral("ad min ")},
        // ESC starts a terminal's control sequence, BEL rings, VT and FF end a line for many readers.
        {"other control characters and DEL", QStringLiteral("\x1b[31mred\x07\x0b\x0c\x01\x1f\x7f"),
         QStringLiteral(" [31mred      "), QStringLiteral(" [31mred      ")},
        {"TAB among them", QStringLiteral("a\t\x1b"), QStringLiteral("a  "), QStringLiteral("a\t ")},
        // C1 code points and everything from U+0080 up are text.
        {"not controls", QStringLiteral("~\u0080\u009b\u00ff\u20ac"),
         QStringLiteral("~\u0080\u009b\u00ff\u20ac"), QStringLiteral("~\u0080\u009b\u00ff\u20ac")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(LineRule::field(c.text), c.field);
        EXPECT_EQ(LineRule::oneLine(c.text), c.oneLine);
    }
}

TEST(LineRule, CleanTextIsTheSameString)
{
    const QString text = QStringLiteral("no breaks here");
    // Shared, not copied: the rule costs nothing on the usual, clean value.
    EXPECT_EQ(LineRule::field(text).constData(), text.constData());
    EXPECT_EQ(LineRule::oneLine(text).constData(), text.constData());
}

// The import files' 8-bit values: the same rule, found by the eight-bytes-at-a-time scan wherever
// the byte stands.
TEST(LineRule, ControlBytesOfEightBitValuesBecomeSpaces)
{
    const struct
    {
        const char* title;
        std::string text;
        std::size_t first;
        std::string blanked;
    } cases[] = {
        {"empty", "", std::string::npos, ""},
        {"clean, Windows-1252 letters and C1 bytes", "Caf\xe9 \x80\x9b\xff~ and more than eight",
         std::string::npos, "Caf\xe9 \x80\x9b\xff~ and more than eight"},
        {"ESC first", "\x1b[31m", 0, " [31m"},
        {"DEL in the second block of eight", "abcdefghij\x7fk", 10, "abcdefghij k"},
        {"in the tail after a clean block", "abcdefgh\x01", 8, "abcdefgh "},
        {"NUL, TAB, CR, LF, BEL, VT, US", std::string("12345678\0\t\r\n\x07\x0b\x1f!", 16), 8,
         "12345678       !"},
        {"space and the bytes just past the ranges stay", " \x20\x7e\x80", std::string::npos,
         " \x20\x7e\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(LineRule::firstControl(c.text), c.first);
        XString value(c.text.data(), c.text.size());
        EXPECT_EQ(std::string(value.BlankControls().View()), c.blanked);
    }
}

} // namespace
