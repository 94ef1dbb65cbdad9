#pragma once

#include "foundation/xstring.h"

// A database column of the current query, as the writer sees it: something with a name. The data
// access layer derives its concrete fields from it.
class DataAccessField
{
public:
    virtual ~DataAccessField() = default;
    virtual const XString& GetName() const = 0;
};
