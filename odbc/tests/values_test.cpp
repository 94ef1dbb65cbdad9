#include "odbc/error.h"
#include "odbc/oledate.h"
#include "odbc/resultset.h"
#include "odbc/variant.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using odbc::Decimal;

TEST(DecimalTest, ParsesDecimalTexts)
{
    const struct
    {
        const char* text;
        uint8_t scale;
        uint8_t sign;
        uint32_t hi32;
        uint64_t lo64;
    } cases[] = {
        {"12.50", 2, 0, 0, 1250},
        {"-0.001", 3, Decimal::kNegative, 0, 1},
        {"-0.00", 2, 0, 0, 0}, // no negative zero
        {"+7", 0, 0, 0, 7},
        {".5", 1, 0, 0, 5},
        {"18446744073709551616", 0, 0, 1, 0},
        {"79228162514264337593543950335", 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
        // Fraction digits beyond 28 are dropped.
        {"0.123456789012345678901234567891", 28, 0, 0x3FD35EBu, 0x6D797A91BE38F34Eull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Decimal value;
        ASSERT_TRUE(Decimal::Parse(c.text, value));
        EXPECT_EQ(value.scale, c.scale);
        EXPECT_EQ(value.sign, c.sign);
        EXPECT_EQ(value.hi32, c.hi32);
        EXPECT_EQ(value.lo64, c.lo64);
    }
}

TEST(DecimalTest, RejectsWhatIsNotADecimal)
{
    for (const char* text : {"", "-", ".", "1.2.3", "1e5", "12a", " 1", "79228162514264337593543950336"}) {
        SCOPED_TRACE(text);
        Decimal value;
        EXPECT_FALSE(Decimal::Parse(text, value));
    }
}

TEST(DecimalTest, ConvertsToDouble)
{
    Decimal value;
    ASSERT_TRUE(Decimal::Parse("-1234.5678", value));
    EXPECT_DOUBLE_EQ(value.ToDouble(), -1234.5678);
    ASSERT_TRUE(Decimal::Parse("18446744073709551616.5", value));
    EXPECT_DOUBLE_EQ(value.ToDouble(), 18446744073709551616.5);
}

TEST(ConciseTypeTest, TellsDatesTimesAndTimestampsApartByTheirColumnSize)
{
    // Column sizes as ODBC defines them, as SQL Server's and PostgreSQL's drivers give them.
    const struct
    {
        SQLULEN size;
        SQLSMALLINT digits;
        SQLSMALLINT type;
    } cases[] = {
        {10, 0, SQL_TYPE_DATE},      {8, 0, SQL_TYPE_TIME},       {10, 1, SQL_TYPE_TIME}, // time(1)
        {15, 6, SQL_TYPE_TIME},      {16, 0, SQL_TYPE_TIMESTAMP},                         // smalldatetime
        {19, 0, SQL_TYPE_TIMESTAMP}, {23, 3, SQL_TYPE_TIMESTAMP}, {26, 6, SQL_TYPE_TIMESTAMP},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(odbc::ConciseType(SQL_DATETIME, c.size, c.digits), c.type) << c.size << " " << c.digits;
    }
    // Every other verbose type is its own concise type; intervals read as nothing.
    EXPECT_EQ(odbc::ConciseType(SQL_WVARCHAR, 10, 0), SQL_WVARCHAR);
    EXPECT_EQ(odbc::ConciseType(SQL_INTEGER, 10, 0), SQL_INTEGER);
    EXPECT_EQ(odbc::ConciseType(SQL_INTERVAL, 10, 0), SQL_UNKNOWN_TYPE);
}

TEST(OleDateTest, CountsDaysFromTheEndOf1899)
{
    const struct
    {
        int year;
        unsigned month;
        unsigned day;
        int64_t days;
    } cases[] = {
        {1899, 12, 30, 0},     {1899, 12, 29, -1},      {1900, 1, 1, 2},
        {1900, 3, 1, 61},      {2000, 2, 29, 36585},    {2024, 9, 1, 45536},
        {1600, 1, 1, -109571}, {9999, 12, 31, 2958465}, {100, 1, 1, -657434},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        EXPECT_EQ(odbc::oledate::DaysFromEpoch(c.year, c.month, c.day), c.days);
    }
}

TEST(OleDateTest, TimeOfDayIsTheFractionAlsoBefore1900)
{
    EXPECT_DOUBLE_EQ(odbc::oledate::FromParts(1900, 1, 1, 12 * 3600000), 2.5);
    EXPECT_DOUBLE_EQ(odbc::oledate::FromParts(1899, 12, 29, 6 * 3600000), -1.25);
    EXPECT_DOUBLE_EQ(odbc::oledate::FromParts(1899, 12, 30, 18 * 3600000), 0.75);
}

TEST(ComErrorTest, CodeMeaningAsWindowsWordsIt)
{
    const struct
    {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0x80004005, "Unspecified error"},        {0x80040E14, "IDispatch error #3092"},
        {0x80040E37, "IDispatch error #3127"},    {0x80040E4D, "IDispatch error #3149"},
        {0x80040E31, "IDispatch error #3121"},    {0x800A0E7A, "Unknown error 0x800A0E7A"},
        {0x800A0BCD, "Unknown error 0x800A0BCD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(odbc::ComError::HResultMessage(static_cast<odbc::HRESULT>(c.code)), c.text);
    }
}

TEST(VariantTest, KeepsTypeAndValue)
{
    using odbc::Variant;
    EXPECT_EQ(Variant().Type(), odbc::VT_EMPTY);
    EXPECT_TRUE(Variant::Null().IsNull());
    EXPECT_EQ(Variant::I2(-7).Int(), -7);
    EXPECT_EQ(Variant::I8(9000000000).Int(), 9000000000);
    EXPECT_EQ(Variant::UI1(200).Int(), 200);
    EXPECT_FLOAT_EQ(Variant::R4(1.5f).Float(), 1.5f);
    EXPECT_DOUBLE_EQ(Variant::Date(2.5).OleDate(), 2.5);
    EXPECT_EQ(Variant::Currency(123400).CurrencyValue(), 123400);
    EXPECT_EQ(Variant::Text("\xE9t\xE9").TextValue(), "\xE9t\xE9");
    EXPECT_TRUE(Variant::Bool(true).BoolValue());
    // Equal values of different types differ.
    EXPECT_NE(Variant::I2(1), Variant::I4(1));
    EXPECT_EQ(Variant::I4(1), Variant::I4(1));
    EXPECT_EQ(Variant::Text("abc").Int(), 0);
}

TEST(VariantTest, OwnedTextSurvivesCopiesAndMovesBorrowedTextIsShared)
{
    using odbc::Variant;
    const std::string longText(100, 'x');
    for (const std::string& text : {std::string("short"), longText}) {
        auto original = std::make_unique<Variant>(Variant::Text(text));
        Variant copy(*original);
        Variant assigned;
        assigned = *original;
        Variant moved(std::move(*original));
        original.reset();
        EXPECT_EQ(copy.TextValue(), text);
        EXPECT_EQ(assigned.TextValue(), text);
        EXPECT_EQ(moved.TextValue(), text);
        Variant moveAssigned;
        moveAssigned = std::move(copy);
        EXPECT_EQ(moveAssigned.TextValue(), text);
    }
    const std::string lender = "lent text";
    const Variant borrowed = Variant::BorrowedText(lender);
    const Variant copy = borrowed;
    EXPECT_EQ(copy.TextValue().data(), lender.data());
    EXPECT_EQ(copy, Variant::Text("lent text"));
}

} // namespace
