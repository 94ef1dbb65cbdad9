#pragma once

#include "foundation/xstring.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Month and weekday names of the user's locale (LC_TIME), in Windows-1252 and at most 19 bytes
// each, and the window that turns two-digit years into full ones. Loaded on first use; Load reads
// them again (call it after setlocale when the locale changes).
class XDateLocale
{
public:
    static constexpr std::size_t MaxNameBytes = 19;

    // Reads the names from the current LC_TIME locale and sets the window from the current year.
    static void Load();
    // Replaces the names (already Windows-1252; cut to MaxNameBytes). January first, Monday first.
    static void SetNames(const std::array<std::string, 12>& months,
                         const std::array<std::string, 7>& weekdays);
    // Sets the two-digit-year window as it would be in the given year.
    static void SetCurrentYear(int year);

    // month 1 to 12; weekday 0 (Monday) to 6 (Sunday).
    static std::string_view MonthName(int month);
    static std::string_view WeekdayName(int weekday);
    // A two-digit year (0 to 99) as a full year: with b = (Y - 80) mod 100 and c the century of
    // Y - 80, v > b gives c + v, otherwise c + 100 + v.
    static int ExpandTwoDigitYear(int value);

    // A locale text in the given character set, as Windows-1252 cut to MaxNameBytes.
    static std::string ToAnsiName(std::string_view text, const char* codeset);
};

// A calendar date: days since 1 January 1600 (proleptic Gregorian); -1 is none.
class XDate
{
public:
    static constexpr int32_t None = -1;

    XDate() = default;
    explicit XDate(int32_t day) : day_(day) {}

    static XDate Today();
    // Day number of a calendar date; none before 1600 or for a month or day of 0 (or less).
    // Days and months past their end roll over (2015-02-30 is 2015-03-02).
    static int32_t DayNumber(int year, int month, int day);
    static XDate FromYMD(int year, int month, int day) { return XDate(DayNumber(year, month, day)); }
    // OLE automation date (days since 30 December 1899); 0.0 is none.
    static XDate FromAutomation(double value);
    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);

    void Set(int32_t day) { day_ = day; }
    int32_t Day() const noexcept { return day_; }
    bool IsNone() const noexcept { return day_ == None; }
    // Calendar parts; all 0 for none.
    void ToYMD(int& year, int& month, int& day) const;
    int Year() const;
    int Month() const;
    int DayOfMonth() const;
    // 0 = Monday ... 6 = Sunday; -1 for none.
    int Weekday() const;

    // Plain day arithmetic; a result before 1 January 1600 is none.
    XDate operator+(int32_t days) const;
    XDate operator-(int32_t days) const;
    XDate& operator+=(int32_t days) { return *this = *this + days; }
    XDate& operator-=(int32_t days) { return *this = *this - days; }
    // Calendar arithmetic: months first, then days, rolling over month ends (31 January + 1 month
    // is 3 March in a common year). A none date counts as day 0.
    XDate Add(int years, int months, int days) const;
    XDate Subtract(int years, int months, int days) const;

    // None orders before every date.
    auto operator<=>(const XDate&) const = default;

    XString Format(const char* format) const;
    XString FormatISO() const { return Format("YYYY-MM-DD"); }
    // Sets the date (none on failure) and tells whether it succeeded.
    bool Parse(const char* format, const char* text);
    bool ParseISO(const char* text) { return Parse("YYYY-MM-DD", text); }

private:
    int32_t day_ = None;
};

// A time of day: milliseconds since midnight, 0 to 86399999; -1 is none.
class XTime
{
public:
    static constexpr int32_t None = -1;
    static constexpr int32_t MsPerDay = 86400000;

    XTime() = default;
    explicit XTime(int32_t milliseconds) : ms_(milliseconds) {}
    static XTime FromHMS(int hour, int minute, int second, int millisecond = 0);
    // Fraction of an OLE automation date, to the nearest millisecond; 0.0 is none.
    static XTime FromAutomation(double value);

    int32_t Milliseconds() const noexcept { return ms_; }
    bool IsNone() const noexcept { return ms_ == None; }
    int Hour() const { return IsNone() ? 0 : ms_ / 3600000; }
    int Minute() const { return IsNone() ? 0 : ms_ / 60000 % 60; }
    int Second() const { return IsNone() ? 0 : ms_ / 1000 % 60; }
    int Millisecond() const { return IsNone() ? 0 : ms_ % 1000; }

    // Sum on the 24-hour clock; overflowDays receives the whole days passed. None counts as 0.
    XTime Add(XTime other, int& overflowDays) const;
    // Difference on the 24-hour clock; borrowedDays receives the whole days borrowed.
    XTime Subtract(XTime other, int& borrowedDays) const;
    // end - start, adding 24 hours when negative.
    static XTime Difference(XTime start, XTime end);

    auto operator<=>(const XTime&) const = default;

    XString Format(const char* format) const;
    bool Parse(const char* format, const char* text);

private:
    int32_t ms_ = None;
};

// A date and a time; none when both are none.
class XDateTime
{
public:
    XDateTime() = default;
    explicit XDateTime(XDate date) : date_(date) {}
    XDateTime(XDate date, XTime time) : date_(date), time_(time) {}

    static XDateTime Now();
    static XDateTime FromAutomation(double value);

    XDate Date() const noexcept { return date_; }
    XTime Time() const noexcept { return time_; }
    void SetDate(XDate date) { date_ = date; }
    void SetTime(XTime time) { time_ = time; }
    bool IsNone() const noexcept { return date_.IsNone() && time_.IsNone(); }

    // The time part first; the whole days it passes go to the date. A none time counts as
    // midnight, a none date as day 0.
    XDateTime Add(int years, int months, int days, int hours = 0, int minutes = 0, int seconds = 0,
                  int milliseconds = 0) const;
    XDateTime Subtract(int years, int months, int days, int hours = 0, int minutes = 0, int seconds = 0,
                       int milliseconds = 0) const;

    // Dates first, then times; none is earliest in both.
    bool LaterThan(const XDateTime& other) const;
    bool operator==(const XDateTime&) const = default;

    // The date tokens, then the time tokens of the result. Empty for a none date.
    XString Format(const char* format) const;
    // Succeeds unless both parts end none.
    bool Parse(const char* format, const char* text);
    // "YYYY-MM-DD" at the start, "HH:NN:SS.LLL" from the twelfth character.
    bool ParseISO(const char* text);

private:
    XDate date_;
    XTime time_;
};
