#pragma once

#include "foundation/xstring.h"
#include "foundation/xversion.h"

#include <cstdint>

// The settings the pragma block of every PDE and PDU file is written from. The engine sets them
// once; the writer only reads them.
struct PDESettings
{
    // Empty: the application alias is the creator.
    XString creatorName;
    XString exportSource;
    XString schoolName;
    XString nameFormat;
    XString dateFormat = "mm/dd/yyyy";
    XString timeFormat = "HH:NN:SS AA";
    XString dateTimeFormat = "mm/dd/yyyy HH:NN:SS AA";
    bool verify = false;
    bool gradesDontCreateSections = false;
    bool attendanceDoesntCreateDates = true;
    bool termsAreBins = false;
    // Deprecated: the host no longer accepts it, so writing a file with it set fails.
    bool crsKeyInSecKey = false;
    bool ignoreStaffMultiCal = false;
    bool showInfo = false;
    // 0 means the pragma is not written.
    uint32_t maxExpectedTimeSlots = 0;
    uint32_t maxExpectedDays = 0;
    uint32_t maxExpectedPeriods = 0;
    uint32_t maxExpectedTerms = 0;
    uint32_t maxExpectedBins = 0;
    // Opening quotes, closing quotes and quotes ignored when not first, separated by one blank.
    XString quotes;
    XVersion minVersion;
};
