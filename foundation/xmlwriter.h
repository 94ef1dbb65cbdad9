#pragma once

#include "foundation/xfilespec.h"
#include "foundation/xmlfile.h"
#include "foundation/xstring.h"

// Writes small line-oriented XML documents: the root's start tag on its own line, one empty-element
// tag per line, the root's end tag. Lines end with CR LF; names and values are written unescaped.
// The document is written under a temporary name and replaces the file at End(), so a run that stops
// half-way leaves the previous document in place.
class XMLWriter : protected XMLFile
{
public:
    // Starts the document: the declaration when asked for (and an empty line), then the root's start
    // tag with the namespace and the schema location when given.
    void Begin(const XFileSpec& spec, const XString& root, bool declaration, const char* nameSpace = nullptr,
               const char* schemaLocation = nullptr);
    void StartElement(const XString& name);
    void Attribute(const XString& name, const XString& value);
    // Ends the start tag, as an empty-element tag when asked.
    void CloseStartTag(bool emptyElement);
    void EndElement(const XString& name);
    // Writes the root's end tag and puts the finished document in place.
    void End(const XString& root);
    // Drops an unfinished document.
    void Abandon() noexcept { file_.Discard(); }

private:
    void WriteAttribute(const char* name, const char* value);
};
