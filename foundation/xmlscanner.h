#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// A forward-only, single-pass reader of the start tags of a whole XML document in memory, for
// configuration files written by other programs. It checks what makes a document well formed as far as
// start and end tags, attributes and references go, keeps nothing but the open element names and the
// current tag's attributes (as views into the document), and takes time linear in the document's size.
// Document type declarations are refused, so no entity is ever declared, expanded or fetched.
class XMLScanner
{
public:
    // The document as UTF-8; see utf8Document for other encodings. The bytes must outlive the scanner.
    explicit XMLScanner(QByteArrayView document);

    // The document's bytes in UTF-8: a UTF-16 byte-order mark or an ISO-8859-1 / Windows-1252
    // declaration is converted, a UTF-8 byte-order mark dropped, anything else kept as it is.
    static QByteArray utf8Document(const QByteArray& bytes);

    // Moves to the next start tag (an empty-element tag counts as one). False at the end of the
    // document, which must then have been complete, or at the first error.
    bool nextStartElement();

    QByteArrayView name() const { return name_; }
    // Elements open around the current one (0 for the root).
    int depth() const { return depth_; }
    // The value of the current tag's attribute with references resolved and white space normalised;
    // a null string when the tag has no such attribute.
    QString attribute(QByteArrayView name) const;

    bool hasError() const { return !error_.isEmpty(); }
    // "<what> at byte <offset>", or empty.
    const QString& errorString() const { return error_; }

private:
    struct Attribute
    {
        QByteArrayView name;
        QByteArrayView rawValue;
    };

    bool fail(const char* what);
    bool atEnd() const { return pos_ >= data_.size(); }
    bool startsWith(const char* text) const;
    void skipSpace();
    bool skipPast(const char* terminator, const char* what);
    QByteArrayView readName();
    bool readStartTag();
    bool readEndTag();
    bool readAttributes(bool& empty);
    bool checkReferences(QByteArrayView value);
    bool checkDuplicates();

    QByteArrayView data_;
    qsizetype pos_ = 0;
    std::vector<QByteArrayView> open_;
    std::vector<Attribute> attributes_;
    QByteArrayView name_;
    int depth_ = 0;
    bool rootSeen_ = false;
    bool closePending_ = false; // the current tag was an empty-element tag
    QString error_;
};
