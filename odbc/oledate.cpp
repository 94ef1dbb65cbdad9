#include "odbc/oledate.h"

namespace odbc::oledate {

int64_t DaysFromEpoch(int year, unsigned month, unsigned day) noexcept
{
    // Civil-to-days over 400-year eras, counted from 1 March of year 0.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t daysSince1970 = era * 146097 + dayOfEra - 719468;
    constexpr int64_t kEpochTo1970 = 25569; // 30 December 1899 to 1 January 1970
    return daysSince1970 + kEpochTo1970;
}

double FromParts(int year, unsigned month, unsigned day, int64_t millisecondOfDay) noexcept
{
    const int64_t days = DaysFromEpoch(year, month, day);
    const double fraction = static_cast<double>(millisecondOfDay) / 86400000.0;
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

} // namespace odbc::oledate
