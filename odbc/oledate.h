#pragma once

#include <cstdint>

namespace odbc {

// OLE automation dates: a double whose whole part counts days from 30 December 1899 and whose
// fraction is the time of day; before that day the whole part is negative and the fraction still
// counts forward from midnight (so 29 December 1899 06:00 is -1.25).
namespace oledate {

// Days from 30 December 1899 to the proleptic Gregorian date.
int64_t DaysFromEpoch(int year, unsigned month, unsigned day) noexcept;

// The OLE date of a calendar date and a time of day in milliseconds.
double FromParts(int year, unsigned month, unsigned day, int64_t millisecondOfDay) noexcept;

// OLE automation dates cover the years 100 to 9999.
constexpr bool InRange(int year) noexcept
{
    return year >= 100 && year <= 9999;
}

} // namespace oledate
} // namespace odbc
