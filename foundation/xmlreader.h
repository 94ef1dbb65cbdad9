#pragma once

#include "foundation/xfilespec.h"
#include "foundation/xmlfile.h"
#include "foundation/xstring.h"

#include <cstdint>

// Walks a line-oriented XML document element by element and reads attributes from the element's
// line. Not a general parser: a document of another shape simply yields no (more) elements or
// attributes.
class XMLReader : protected XMLFile
{
public:
    // Far above any file this reader is meant for.
    static constexpr int64_t MaxBytes = 16 * 1024 * 1024;

    // Opens the file for reading; false when it is missing (nothing is created, not even through a
    // dangling symbolic link). Anything but a regular file of at most MaxBytes is refused with an
    // XException: a pipe would block, a device never end. With a root name, reads the first element and
    // succeeds only when its name is exactly the root name; otherwise nothing more is read.
    bool Open(const XFileSpec& spec, const XString& root);
    // Moves to the next element start tag, passing over end tags and declarations; false at the end.
    bool NextElement(XString& name);
    // The next attribute of the current element; false when none is left on its line. A quoted value
    // runs to its closing mark (two marks in a row stand for one), so it may hold blanks, '/' and '>'.
    bool Attribute(XString& name, XString& value);
    // Skips the rest of the current line and the line ends after it.
    void NextLine();
    void Close();

private:
    bool readable_ = false;
    // The current start tag has no attribute left to read.
    bool tagDone_ = true;
};
