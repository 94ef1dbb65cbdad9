// Dates and times as they arrive from outside: SchoolConfig.xml's stamps, the attendance cache, dates in
// the host's format and the build date, read with the format tokens. The input is a format, a NUL and
// a text; the text is read with that format and with every format the bridge itself reads with, and
// what was read is formatted again.
#include "foundation/xdatetime.h"
#include "fuzz/fuzzinput.h"

#include <array>
#include <string>

namespace {

// The formats the bridge reads outside text with.
constexpr std::array<const char*, 5> kReadFormats = {
    "dd-mmm-yyyy",          // SchoolConfig.xml update date
    "dd-mmm-yyyy hh:nn:ss", // SchoolConfig.xml update date-time
    "mm/dd/yyyy",           // the host's date format
    "MMM DD YYYY HH:NN:SS", // the build date
    "YYYY-MM-DD",
};

// Formats whose text reads back as the same date (every date of the years 1600 to 9999).
constexpr std::array<const char*, 4> kRoundTripDateFormats = {"YYYY-MM-DD", "mm/dd/yyyy", "dd-mmm-yyyy",
                                                              "YYYYMMDD"};

constexpr std::size_t kMaxFormattedPerFormatByte = XDateLocale::MaxNameBytes + 1;

void CheckDate(const XDate& date)
{
    if (date.IsNone()) {
        FUZZ_REQUIRE(date.FormatISO().IsEmpty());
        return;
    }
    FUZZ_REQUIRE(date.Day() >= 0);
    int year = 0, month = 0, day = 0;
    date.ToYMD(year, month, day);
    FUZZ_REQUIRE(month >= 1 && month <= 12 && day >= 1 && day <= XDate::DaysInMonth(year, month));
    FUZZ_REQUIRE(XDate::FromYMD(year, month, day) == date);
    if (year > 9999) {
        return;
    }
    for (const char* format : kRoundTripDateFormats) {
        const XString text = date.Format(format);
        XDate again;
        FUZZ_REQUIRE(again.Parse(format, text.c_str()));
        FUZZ_REQUIRE(again == date);
    }
}

void CheckTime(const XTime& time)
{
    if (time.IsNone()) {
        return;
    }
    FUZZ_REQUIRE(time.Milliseconds() >= 0 && time.Milliseconds() < XTime::MsPerDay);
    for (const char* format : {"HH:NN:SS.LLL", "HH:NN:SS AA"}) {
        const XString text = time.Format(format);
        XTime again;
        FUZZ_REQUIRE(again.Parse(format, text.c_str()));
        const int32_t expected = format[9] == 'L' ? time.Milliseconds() : time.Milliseconds() / 1000 * 1000;
        FUZZ_REQUIRE(again.Milliseconds() == expected);
    }
}

void CheckFormatted(const XString& formatted, const std::string& format)
{
    // Each format byte gives at most a name or a number.
    FUZZ_REQUIRE(formatted.Length() <= (format.size() + 1) * kMaxFormattedPerFormatByte);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        XDateLocale::SetNames({"January", "February", "March", "April", "May", "June", "July", "August",
                               "September", "October", "November", "December"},
                              {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
        XDateLocale::SetCurrentYear(2025);
        return true;
    }();
    (void)once;

    FuzzInput input(data, size);
    const std::string format(input.Text());
    const std::string text(input.Rest());

    XDate date;
    date.Parse(format.c_str(), text.c_str());
    CheckDate(date);
    XTime time;
    time.Parse(format.c_str(), text.c_str());
    CheckTime(time);
    XDateTime moment;
    const bool read = moment.Parse(format.c_str(), text.c_str());
    FUZZ_REQUIRE(read == !moment.IsNone());
    FUZZ_REQUIRE(moment.Date() == date && moment.Time() == time);

    for (const char* readFormat : kReadFormats) {
        XDateTime value;
        value.Parse(readFormat, text.c_str());
        CheckDate(value.Date());
        CheckTime(value.Time());
    }
    XDateTime iso;
    iso.ParseISO(text.c_str());
    CheckDate(iso.Date());
    CheckTime(iso.Time());

    // The text as a format: what a date and a time of the input make of it.
    const XDate shown = date.IsNone() ? XDate::FromYMD(2014, 12, 23) : date;
    const XTime shownTime = time.IsNone() ? XTime::FromHMS(22, 5, 19, 7) : time;
    CheckFormatted(shown.Format(text.c_str()), text);
    CheckFormatted(shownTime.Format(text.c_str()), text);
    CheckFormatted(XDateTime(shown, shownTime).Format(text.c_str()), text);
    CheckFormatted(XDateTime(shown).Format(format.c_str()), format);
    return 0;
}
