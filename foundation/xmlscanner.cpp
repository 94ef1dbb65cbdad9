/*
 * Checks and walks an XML document held in memory, stopping at each start tag. nextStartElement
 * skips character data, comments, processing instructions and CDATA sections, and matches end tags
 * against a stack of open names. It hands each start tag to readStartTag, which reads the name and
 * then calls readAttributes, checkReferences and checkDuplicates. fail records only the first
 * failure, with its byte offset, and from then on nextStartElement returns false. Attribute names
 * and raw values are kept as views into the document and decoded only by attribute(), which relies
 * on checkReferences having accepted every reference first; utf8Document is a separate static step
 * for the raw file bytes.
 */
#include "foundation/xmlscanner.h"

#include "foundation/cp1252.h"

#include <QStringDecoder>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// Only the four XML white-space bytes count; vertical tab and form feed do not.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Not a full name check: what cannot start or continue a name in a well-formed tag.
bool endsName(char c)
{
    return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'' || c == '&';
}

bool startsName(char c)
{
    // Bytes of 0x80 and above are in neither set, so UTF-8 letters pass; a name may contain '-',
    // '.' and digits but not start with them, so "a1" is read and "1a" gives an empty name.
    return !endsName(c) && c != '-' && c != '.' && !(c >= '0' && c <= '9');
}

// The declared encoding of an XML declaration at the start of the document, lower case.
QByteArray declaredEncoding(const QByteArray& bytes)
{
    // Only a declaration at the very first byte is seen, so callers must strip any byte-order mark
    // before this.
    if (!bytes.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0)
        return QByteArray();
    // Cutting at the first "?>" keeps an "encoding" later in the body from being taken for the
    // declared one.
    const QByteArray declaration = bytes.left(end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    // 8 is the length of "encoding"; the scan passes over '=' and blanks to the first quote, so
    // encoding='ISO-8859-1' yields "iso-8859-1".
    qsizetype quote = at + 8;
    while (quote < declaration.size() && declaration.at(quote) != '"' && declaration.at(quote) != '\'')
        ++quote;
    if (quote >= declaration.size())
        return QByteArray();
    // The value must close with the same kind of quote that opened it.
    const qsizetype close = declaration.indexOf(declaration.at(quote), quote + 1);
    return close < 0 ? QByteArray() : declaration.mid(quote + 1, close - quote - 1).toLower();
}

void appendCodePoint(QString& text, char32_t code)
{
    // fromUcs4 yields a surrogate pair for a code point above 0xFFFF.
    text += QString::fromUcs4(&code, 1);
}

// Resolves a checked reference at value[i] ('&'); returns the index after it.
qsizetype resolveReference(QByteArrayView value, qsizetype i, QString& text)
{
    // The ';' is found because checkReferences already accepted this same value.
    const qsizetype semicolon = value.indexOf(';', i);
    const QByteArrayView ref = value.sliced(i + 1, semicolon - i - 1);
    if (ref.startsWith('#')) {
        // Only a lowercase 'x' marks hex; "&#X41;" was rejected earlier because "X41" does not
        // parse as decimal.
        const bool hex = ref.size() > 1 && ref.at(1) == 'x';
        const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
        bool ok = false;
        const uint code = QByteArray(digits.data(), digits.size()).toUInt(&ok, hex ? 16 : 10);
        // U+FFFD stands in when the digits do not parse.
        appendCodePoint(text, ok ? char32_t(code) : char32_t(0xFFFD));
    } else if (ref == "lt") {
        text += QLatin1Char('<');
    } else if (ref == "gt") {
        text += QLatin1Char('>');
    } else if (ref == "amp") {
        text += QLatin1Char('&');
    } else if (ref == "quot") {
        text += QLatin1Char('"');
    } else {
        // The last branch is "apos", the only other name checkReferences lets through.
        text += QLatin1Char('\'');
    }
    return semicolon + 1;
}

} // namespace

XMLScanner::XMLScanner(QByteArrayView document) : data_(document) {}

QByteArray XMLScanner::utf8Document(const QByteArray& bytes)
{
    // A UTF-8 mark is dropped and the remaining bytes are returned unchanged.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    // FF FE marks little-endian and FE FF big-endian; the two mark bytes are sliced off before
    // decoding, so they never reach the text.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE);
        const QString text = decoder.decode(QByteArrayView(bytes).sliced(2));
        return text.toUtf8();
    }
    // Any other declared encoding, or none, is returned as it is and then read as UTF-8.
    const QByteArray encoding = declaredEncoding(bytes);
    if (encoding == "iso-8859-1" || encoding == "latin1") {
        return QString::fromLatin1(bytes).toUtf8();
    }
    if (encoding == "windows-1252") {
        return cp1252::ToQString(std::string_view(bytes.constData(), std::size_t(bytes.size()))).toUtf8();
    }
    return bytes;
}

bool XMLScanner::fail(const char* what)
{
    // Later failures keep the first message, for example "unterminated comment at byte 120".
    if (error_.isEmpty())
        error_ = QString::fromLatin1(what) + QStringLiteral(" at byte ") + QString::number(pos_);
    return false;
}

bool XMLScanner::startsWith(const char* text) const
{
    // Callers check atEnd first; sliced needs pos_ within the data.
    return data_.sliced(pos_).startsWith(QByteArrayView(text));
}

void XMLScanner::skipSpace()
{
    while (!atEnd() && isSpace(data_.at(pos_)))
        ++pos_;
}

bool XMLScanner::skipPast(const char* terminator, const char* what)
{
    const qsizetype at = data_.indexOf(QByteArrayView(terminator), pos_);
    if (at < 0) {
        // Moving to the end makes atEnd true, so no later scan resumes inside the unterminated
        // construct.
        pos_ = data_.size();
        return fail(what);
    }
    pos_ = at + qsizetype(std::char_traits<char>::length(terminator));
    return true;
}

QByteArrayView XMLScanner::readName()
{
    const qsizetype start = pos_;
    // An empty view is returned with pos_ unchanged, and each caller treats it as an error.
    if (atEnd() || !startsName(data_.at(pos_)))
        return QByteArrayView();
    while (!atEnd() && !endsName(data_.at(pos_)))
        ++pos_;
    return data_.sliced(start, pos_ - start);
}

bool XMLScanner::nextStartElement()
{
    // After any failure the scanner stays stopped.
    if (hasError())
        return false;
    // An empty-element tag was pushed so that depth counts it, and it is popped only now; in
    // <r><a/><b/></r>, a and b both get depth 1.
    if (closePending_) {
        closePending_ = false;
        open_.pop_back();
    }
    while (!atEnd()) {
        const char c = data_.at(pos_);
        if (c != '<') {
            // Character data: only white space outside the root; '&' must start a known reference.
            const qsizetype next = data_.indexOf('<', pos_);
            const qsizetype end = next < 0 ? data_.size() : next;
            const QByteArrayView text = data_.sliced(pos_, end - pos_);
            // Before the root opens and after it closes, open_ is empty, so only white space may
            // appear there.
            if (open_.empty() && !std::all_of(text.begin(), text.end(), isSpace))
                return fail("text outside the root element");
            if (!checkReferences(text))
                return false;
            pos_ = end;
            continue;
        }
        // "<!--" and "<![CDATA[" are tested before the bare "<!", so only a document type
        // declaration reaches that refusal.
        if (startsWith("<?")) {
            if (!skipPast("?>", "unterminated processing instruction"))
                return false;
        } else if (startsWith("<!--")) {
            // Skipping the four opening bytes first keeps "<!-->" from ending on its own dashes.
            pos_ += 4;
            if (!skipPast("-->", "unterminated comment"))
                return false;
        } else if (startsWith("<![CDATA[")) {
            // The contents of a CDATA section are not checked.
            if (open_.empty())
                return fail("character data outside the root element");
            if (!skipPast("]]>", "unterminated character data"))
                return false;
        } else if (startsWith("<!")) {
            return fail("document type declarations are not accepted");
        } else if (startsWith("</")) {
            if (!readEndTag())
                return false;
        } else {
            // Control returns at each start tag, and the caller reads its name and attributes
            // before calling again.
            return readStartTag();
        }
    }
    // The document ended: false with no error means it was complete.
    if (!rootSeen_)
        return fail("no root element");
    if (!open_.empty())
        return fail("unclosed element");
    return false;
}

bool XMLScanner::readStartTag()
{
    // A start tag with nothing open after the root closed would be a second root.
    if (open_.empty() && rootSeen_)
        return fail("a second root element");
    ++pos_;
    const QByteArrayView name = readName();
    if (name.isEmpty())
        return fail("invalid element name");
    bool empty = false;
    if (!readAttributes(empty))
        return false;
    // These are set only once the whole tag has been read without error.
    rootSeen_ = true;
    name_ = name;
    // Depth is the number of elements open before this one is pushed.
    depth_ = int(open_.size());
    open_.push_back(name);
    closePending_ = empty;
    return true;
}

bool XMLScanner::readEndTag()
{
    pos_ += 2;
    const QByteArrayView name = readName();
    skipSpace();
    // White space is allowed between the name and '>'.
    if (atEnd() || data_.at(pos_) != '>')
        return fail("malformed end tag");
    ++pos_;
    // Only the innermost open element may be closed.
    if (open_.empty() || open_.back() != name)
        return fail("end tag does not match the open element");
    open_.pop_back();
    return true;
}

bool XMLScanner::readAttributes(bool& empty)
{
    // Clearing at each tag means attribute() only answers for the current element.
    attributes_.clear();
    for (;;) {
        // The position is taken before skipping white space so that a="1"b="2", where nothing was
        // skipped, is refused.
        const qsizetype before = pos_;
        skipSpace();
        if (atEnd())
            return fail("unterminated start tag");
        const char c = data_.at(pos_);
        if (c == '>') {
            ++pos_;
            break;
        }
        if (c == '/') {
            ++pos_;
            if (atEnd() || data_.at(pos_) != '>')
                return fail("malformed empty-element tag");
            ++pos_;
            empty = true;
            break;
        }
        if (pos_ == before)
            return fail("attributes must be separated by white space");
        const QByteArrayView name = readName();
        if (name.isEmpty())
            return fail("invalid attribute name");
        skipSpace();
        if (atEnd() || data_.at(pos_) != '=')
            return fail("attribute without a value");
        ++pos_;
        skipSpace();
        if (atEnd() || (data_.at(pos_) != '"' && data_.at(pos_) != '\''))
            return fail("attribute value not quoted");
        const char quote = data_.at(pos_);
        // The value ends at the next matching quote, so the other kind may appear inside, as in
        // title='say "hi"'.
        const qsizetype close = data_.indexOf(quote, pos_ + 1);
        if (close < 0)
            return fail("unterminated attribute value");
        const QByteArrayView value = data_.sliced(pos_ + 1, close - pos_ - 1);
        if (value.contains('<'))
            return fail("'<' in an attribute value");
        if (!checkReferences(value))
            return false;
        attributes_.push_back(Attribute{name, value});
        pos_ = close + 1;
    }
    // Duplicates are checked only after every attribute of the tag has been read.
    return checkDuplicates();
}

bool XMLScanner::checkReferences(QByteArrayView value)
{
    for (qsizetype i = value.indexOf('&'); i >= 0; i = value.indexOf('&', i + 1)) {
        const qsizetype semicolon = value.indexOf(';', i);
        if (semicolon < 0)
            return fail("unterminated reference");
        const QByteArrayView ref = value.sliced(i + 1, semicolon - i - 1);
        if (ref.startsWith('#')) {
            const bool hex = ref.size() > 1 && ref.at(1) == 'x';
            const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
            // Empty digits ("&#;") are refused, and eight digits cannot overflow uint in either
            // base.
            bool ok = !digits.isEmpty() && digits.size() <= 8;
            const uint code = ok ? QByteArray(digits.data(), digits.size()).toUInt(&ok, hex ? 16 : 10) : 0;
            // Only characters XML allows may be referred to.
            const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                                 (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                                 (code >= 0x10000 && code <= 0x10FFFF);
            if (!ok || !allowed)
                return fail("invalid character reference");
        } else if (ref != "lt" && ref != "gt" && ref != "amp" && ref != "quot" && ref != "apos") {
            // Nothing can be declared, so any other entity is undefined.
            return fail("undefined entity");
        }
        // The next search starts after the ';'.
        i = semicolon;
    }
    return true;
}

bool XMLScanner::checkDuplicates()
{
    // Fewer than two attributes cannot hold a duplicate.
    if (attributes_.size() < 2)
        return true;
    // Sorting keeps a tag with very many attributes linear-logarithmic, not quadratic.
    std::vector<QByteArrayView> names;
    names.reserve(attributes_.size());
    for (const Attribute& attribute : attributes_)
        names.push_back(attribute.name);
    // After sorting, equal names sit side by side; the comparison is byte-wise, so "A" and "a"
    // differ.
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
        return fail("duplicate attribute");
    return true;
}

QString XMLScanner::attribute(QByteArrayView name) const
{
    // The first match is taken; duplicates were already refused.
    const auto found = std::find_if(attributes_.begin(), attributes_.end(),
                                    [&](const Attribute& attribute) { return attribute.name == name; });
    if (found == attributes_.end())
        return QString();
    const QByteArrayView raw = found->rawValue;
    // Starting from an empty but non-null string lets a present but empty attribute differ from a
    // missing one, which returns a null string.
    QString text(QLatin1String(""));
    qsizetype i = 0;
    while (i < raw.size()) {
        const qsizetype amp = raw.indexOf('&', i);
        const qsizetype end = amp < 0 ? raw.size() : amp;
        // Literal text is decoded chunk by chunk, between references.
        QString part = QString::fromUtf8(raw.sliced(i, end - i));
        // A literal line end (CR LF counts as one) or TAB in a value is read as a space.
        part.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        for (QChar& c : part) {
            if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                c = QLatin1Char(' ');
        }
        text += part;
        if (amp < 0)
            break;
        // Characters produced by references are appended after the normalising, so "&#10;" stays a
        // line feed.
        i = resolveReference(raw, amp, text);
    }
    return text;
}
