#pragma once

#include "foundation/xtextfile.h"

// What the XML writer and reader share: a text file whose fields are separated by blanks and whose
// values may be quoted with double quotation marks. No entities, no escaping: values go out and come
// back as they are.
class XMLFile
{
protected:
    XMLFile() : file_(' ', "\"", "\"", nullptr, XTextFile::NoConversion) {}
    ~XMLFile() = default;

    XTextFile file_;
};
