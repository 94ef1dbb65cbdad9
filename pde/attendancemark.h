#pragma once

#include "foundation/xdatetime.h"
#include "foundation/xstring.h"

// One attendance mark as read from the SIS and kept in the attendance cache.
struct AttendanceMark
{
    XString studentKey;
    XDate date;
    // Time frame (daily) or period, section or time slot (period).
    XString subKey;
    // The output field name that carries the sub-key ("AttPerRef", "AttTimeFrameRef", ...).
    XString keyHeader;
    XString code;
    XString reason;
    XString excused;
    XString absent;
    XString tardy;
    XString truant;
    XString discipline;
};
