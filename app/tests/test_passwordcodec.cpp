#include "app/passwordcodec.h"
#include "bridgeprocess.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QtGlobal>

namespace {

// Alphabet used by these cases: index i is the character at position i.
const QString alphabet = QStringLiteral("K7QXM3ZW9PJR5TVH");

struct DecodeCase
{
    const char* name;
    QString encoded;
    QString plain;
};

// Test names show the case name, not its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecodeCases : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeCases, DecodesPairsHighNibbleFirst)
{
    EXPECT_EQ(PasswordCodec(alphabet).decode(GetParam().encoded), GetParam().plain);
}

// 'a' is 0x61: index 6 ('Z') then 1 ('7'); 'b' is 0x62: 'Z' then 'Q'; 'Z' is 0x5A: '3' then 'J'.
const DecodeCase decodeCases[] = {
    {"Empty", QString(), QString()},
    {"Letters", QStringLiteral("Z7ZQ"), QStringLiteral("ab")},
    {"CapitalAndDigit", QStringLiteral("3JXK"), QStringLiteral("Z0")},
    {"Latin1High", QStringLiteral("HH"), QString(QChar(0xFF))},
    // A character missing from the alphabet counts as 3.
    {"UnknownCharacterCountsAsThree", QStringLiteral("!!"), QString(QChar(0x33))},
    // The missing partner of an odd-length text counts as 15.
    {"OddLengthLastLowNibbleIsFifteen", QStringLiteral("Z7Z"), QStringLiteral("a") + QChar(0x6F)},
    // Outside Latin-1 and NUL count as 15.
    {"NonLatin1CountsAsFifteen", QString(QChar(0x20AC)) + QChar(u'K'), QString(QChar(0xF0))},
    {"NulCountsAsFifteen", QString(QChar(u'K')) + QChar(0), QString(QChar(0x0F))},
};

INSTANTIATE_TEST_SUITE_P(Password, DecodeCases, ::testing::ValuesIn(decodeCases), CaseName());

struct AlphabetCase
{
    const char* name;
    QString alphabet;
    bool valid;
};

// Test names show the case name, not its bytes.
void PrintTo(const AlphabetCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlphabetCases : public ::testing::TestWithParam<AlphabetCase>
{
};

TEST_P(AlphabetCases, AcceptsOnlySixteenDistinctPrintables)
{
    EXPECT_EQ(PasswordCodec::isValidAlphabet(GetParam().alphabet), GetParam().valid);
}

const AlphabetCase alphabetCases[] = {
    {"BuiltIn", QString::fromLatin1(PasswordCodec::DefaultAlphabet), true},
    {"Hex", QStringLiteral("0123456789ABCDEF"), true},
    {"TooShort", QStringLiteral("0123456789ABCDE"), false},
    {"TooLong", QStringLiteral("0123456789ABCDEFG"), false},
    {"Repeated", QStringLiteral("0123456789ABCDEE"), false},
    {"Space", QStringLiteral("0123456789ABCDE "), false},
    {"Control", QStringLiteral("0123456789ABCDE\t"), false},
    {"BeyondLatin1", QStringLiteral("0123456789ABCDE") + QChar(0x20AC), false},
};

INSTANTIATE_TEST_SUITE_P(Password, AlphabetCases, ::testing::ValuesIn(alphabetCases), CaseName());

class AlphabetSetting : public ::testing::Test
{
protected:
    void TearDown() override { qunsetenv(PasswordCodec::AlphabetVariable); }
};

TEST_F(AlphabetSetting, DefaultWhenVariableUnset)
{
    qunsetenv(PasswordCodec::AlphabetVariable);
    QString problem;
    EXPECT_EQ(PasswordCodec::fromEnvironment(&problem).alphabet(),
              QString::fromLatin1(PasswordCodec::DefaultAlphabet));
    EXPECT_TRUE(problem.isEmpty());
}

TEST_F(AlphabetSetting, VariableReplacesAlphabet)
{
    qputenv(PasswordCodec::AlphabetVariable, "0123456789ABCDEF");
    QString problem;
    const PasswordCodec codec = PasswordCodec::fromEnvironment(&problem);
    EXPECT_TRUE(problem.isEmpty());
    EXPECT_EQ(codec.decode(QStringLiteral("7365637265") + QStringLiteral("74")), QStringLiteral("secret"));
}

TEST_F(AlphabetSetting, UnusableVariableFallsBackAndSaysWhy)
{
    qputenv(PasswordCodec::AlphabetVariable, "ABC");
    QString problem;
    EXPECT_EQ(PasswordCodec::fromEnvironment(&problem).alphabet(),
              QString::fromLatin1(PasswordCodec::DefaultAlphabet));
    EXPECT_TRUE(problem.startsWith(QLatin1String("RZ_PASSWORD_ALPHABET must hold 16 distinct printable")))
        << problem.toStdString();
}

} // namespace
