#pragma once

#include "foundation/xstring.h"

class XTextFile;

// Writes one field of a data line. A TAB, CR or LF inside the value would split the host's record,
// and the other control characters (ESC, BEL, VT ..., DEL) reach the host's readers and terminals:
// each becomes one space.
void WriteDataField(XTextFile& target, const XString& value);
