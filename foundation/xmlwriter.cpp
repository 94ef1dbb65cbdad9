#include "foundation/xmlwriter.h"

#include "foundation/xfile.h"

namespace {
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
}

void XMLWriter::Begin(const XFileSpec& spec, const XString& root, bool declaration, const char* nameSpace,
                      const char* schemaLocation)
{
    file_.Open(spec, XFile::ModeWrite | XFile::ModeReplace);
    if (declaration) {
        file_.Write("<?xml version=\"1.0\"?>\r\n\r\n");
    }
    file_.Write('<');
    file_.Write(root);
    if (nameSpace != nullptr) {
        WriteAttribute("xmlns", nameSpace);
    }
    if (schemaLocation != nullptr) {
        WriteAttribute("xmlns:xsi", kSchemaInstance);
        WriteAttribute("xsi:schemaLocation", schemaLocation);
    }
    file_.Write(">\r\n");
}

void XMLWriter::StartElement(const XString& name)
{
    file_.Write('<');
    file_.Write(name);
}

void XMLWriter::Attribute(const XString& name, const XString& value)
{
    WriteAttribute(name.c_str(), value.c_str());
}

void XMLWriter::WriteAttribute(const char* name, const char* value)
{
    file_.Write(' ');
    file_.Write(name);
    file_.Write('=');
    file_.Write('"');
    // The reader takes a doubled quotation mark for one and reads a value to its line's end: a value
    // from outside (a school number) could otherwise end itself early or start a line of its own,
    // which the next run would read as a stored setting.
    for (const char* c = value; c != nullptr && *c != '\0'; ++c) {
        if (*c == '"') {
            file_.Write("\"\"", 2);
        } else if (*c == '\r' || *c == '\n') {
            file_.Write(' ');
        } else {
            file_.Write(*c);
        }
    }
    file_.Write('"');
}

void XMLWriter::CloseStartTag(bool emptyElement)
{
    if (emptyElement) {
        file_.Write('/');
    }
    file_.Write(">\r\n");
}

void XMLWriter::EndElement(const XString& name)
{
    file_.Write("</");
    file_.Write(name);
    file_.Write(">\r\n");
}

void XMLWriter::End(const XString& root)
{
    EndElement(root);
    file_.Close();
}
