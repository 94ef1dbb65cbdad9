#pragma once

#include "foundation/xdatetime.h"

// Where the task reads the local date and time. Every stamp written into the import files comes
// through it, so that a run can be replayed at a fixed moment.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual XDateTime Now() const { return XDateTime::Now(); }
    XDate Today() const { return Now().Date(); }
};
