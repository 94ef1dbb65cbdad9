#pragma once

#include "foundation/xdatetime.h"

// The read windows of an attendance update: from the cursor (the last update date) up to today,
// in steps of six days, limited to the school year. Each window starts on the previous window's
// end day, so boundary days are read twice.
class ReadWindows
{
public:
    ReadWindows(XDate cursor, XDate schoolStart, XDate schoolEnd, XDate today, bool lastWindowFlag)
        : cursor_(cursor), schoolStart_(schoolStart), schoolEnd_(schoolEnd), today_(today),
          lastWindowFlag_(lastWindowFlag)
    {
    }

    // Computes the next window into start and end; returns whether it is the last one.
    bool Next(XDate& start, XDate& end);

    XDate Cursor() const noexcept { return cursor_; }

private:
    XDate cursor_;
    XDate schoolStart_;
    XDate schoolEnd_;
    XDate today_;
    bool lastWindowFlag_;
};
