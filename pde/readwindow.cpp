#include "pde/readwindow.h"

bool ReadWindows::Next(XDate& start, XDate& end)
{
    XDate cap = today_;
    if (cap > schoolEnd_) {
        cap = schoolEnd_;
    }
    if (cap < schoolStart_) {
        cap = schoolStart_;
    }
    if (cursor_.IsNone() || cursor_ < schoolStart_) {
        cursor_ = schoolStart_;
    }
    if (schoolStart_.Day() == 0 && cursor_.Day() == 0) {
        cursor_ = cap;
        start = XDate();
    } else {
        start = cursor_ > cap ? cap : cursor_;
    }
    if (cap > cursor_ + 6) {
        end = cursor_ + 6;
        cursor_ = end;
        return false;
    }
    if (lastWindowFlag_) {
        cap += 1;
    }
    end = cap;
    cursor_ = end;
    return true;
}
