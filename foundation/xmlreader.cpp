#include "foundation/xmlreader.h"

#include "foundation/xexception.h"
#include "foundation/xfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

bool XMLReader::Open(const XFileSpec& spec, const XString& root)
{
    readable_ = false;
    tagDone_ = true;
    const std::string path = spec.NativePath();
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        throw XException("Unable to read file: " + path, errno);
    }
    if (!S_ISREG(info.st_mode))
        throw XException("Not a regular file: " + path);
    if (info.st_size > MaxBytes)
        throw XException("File too large (over 16 MB): " + path);
    file_.OpenRead(spec);
    readable_ = true;
    if (root.IsEmpty()) {
        return true;
    }
    XString name;
    const bool found = NextElement(name);
    file_.SkipToEndOfLine();
    tagDone_ = true;
    if (!found || !(name == root)) {
        readable_ = false;
        return false;
    }
    return true;
}

bool XMLReader::NextElement(XString& name)
{
    if (!readable_) {
        return false;
    }
    for (;;) {
        int c = file_.GetChar();
        while (c != XFile::EndOfFile && c != '<') {
            c = file_.GetChar();
        }
        if (c == XFile::EndOfFile) {
            tagDone_ = true;
            return false;
        }
        const int next = file_.PeekChar();
        if (next == '/' || next == '?') {
            NextLine();
            continue;
        }
        // A '/' ends the name too, so that <Item/> is named Item.
        const int ender = file_.ReadField(name, " />");
        tagDone_ = ender != ' ';
        return true;
    }
}

bool XMLReader::Attribute(XString& name, XString& value)
{
    if (!readable_ || tagDone_) {
        return false;
    }
    const int next = file_.SkipBlanks();
    if (next == '/' || next == '>' || next == '\r' || next == '\n' || next == XFile::EndOfFile) {
        tagDone_ = true;
        return false;
    }
    if (file_.ReadField(name, "=") != '=') {
        tagDone_ = true;
        return false;
    }
    const int ender = file_.ReadField(value, " />");
    tagDone_ = ender != ' ';
    return true;
}

void XMLReader::NextLine()
{
    if (!readable_) {
        return;
    }
    file_.SkipToEndOfLine();
    file_.SkipLineEnds();
    tagDone_ = true;
}

void XMLReader::Close()
{
    readable_ = false;
    tagDone_ = true;
    file_.Close();
}
