#include "foundation/xmlscanner.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// What a caller sees of a document: "depth:name[a=value]" per start tag, the value of attribute "a"
// only, then "error" when the document was refused.
QStringList scanned(const QByteArray& bytes)
{
    const QByteArray document = XMLScanner::utf8Document(bytes);
    XMLScanner scanner(document);
    QStringList seen;
    while (scanner.nextStartElement()) {
        QString entry = QString::number(scanner.depth()) + QLatin1Char(':') +
                        QString::fromUtf8(scanner.name().data(), scanner.name().size());
        const QString value = scanner.attribute("a");
        if (!value.isNull())
            entry += QStringLiteral("[a=") + value + QLatin1Char(']');
        seen.append(entry);
    }
    if (scanner.hasError())
        seen.append(QStringLiteral("error"));
    return seen;
}

TEST(XMLScanner, ReadsStartTagsAndRefusesMalformedDocuments)
{
    const struct
    {
        const char* title;
        QByteArray document;
        QStringList seen;
    } cases[] = {
        {"root and nested elements",
         "<?xml version=\"1.0\"?>\n<R>\n <E a=\"1\"/>\n <G><E a='2'></E></G>\n</R>\n",
         {"0:R", "1:E[a=1]", "1:G", "2:E[a=2]"}},
        {"references resolved", "<R a=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;\"/>", {"0:R[a=<>&\"'AB]"}},
        // Written as references, line breaks and tabs are part of the value (the writers of lines
        // deal with them); written literally, they are white space.
        {"character references keep breaks",
         "<R a=\"a&#10;error&#9;injected\"/>",
         {"0:R[a=a\nerror\tinjected]"}},
        {"literal breaks are spaces", "<R a=\"x\r\ny\tz\nw\"/>", {"0:R[a=x y z w]"}},
        {"empty value", "<R a=\"\"/>", {"0:R[a=]"}},
        {"comments, instructions and character data skipped",
         "<!-- c --><R><!-- <E a=\"1\"/> --><![CDATA[<E a=\"2\"/>]]><?pi <E/>?><E a=\"3\"/></R>",
         {"0:R", "1:E[a=3]"}},
        {"UTF-8 mark dropped", "\xEF\xBB\xBF<R a=\"\xC3\xA9\"/>", {"0:R[a=\u00E9]"}},
        {"UTF-16 converted",
         QByteArray("\xFF\xFE<\0R\0 \0a\0=\0\"\0\xE9\0\"\0/\0>\0", 22),
         {"0:R[a=\u00E9]"}},
        {"declared Latin-1 converted",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R a=\"\xE9\"/>",
         {"0:R[a=\u00E9]"}},
        {"entity declaration refused", "<!DOCTYPE R [<!ENTITY b \"bbbb\">]><R a=\"&b;\"/>", {"error"}},
        {"external entity refused",
         "<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><R a=\"&x;\"/>",
         {"error"}},
        {"undeclared entity", "<R a=\"&b;\"/>", {"error"}},
        {"reference to a character XML lacks", "<R a=\"&#0;\"/>", {"error"}},
        {"duplicate attribute", "<R b=\"1\" a=\"2\" b=\"3\"/>", {"error"}},
        {"end tag of another element", "<R><E></R></E>", {"0:R", "1:E", "error"}},
        {"unclosed root", "<R><E/>", {"0:R", "1:E", "error"}},
        {"second root", "<R/><S/>", {"0:R", "error"}},
        {"text outside the root", "x<R/>", {"error"}},
        {"empty document", "", {"error"}},
        {"no element", "QVSchoolConfFile", {"error"}},
        {"unquoted value", "<R a=1/>", {"error"}},
        {"'<' in a value", "<R a=\"<\"/>", {"error"}},
        {"attributes not separated", "<R a=\"1\"b=\"2\"/>", {"error"}},
        {"unterminated tag", "<R a=\"1\"", {"error"}},
        {"unterminated comment", "<R><!-- x </R>", {"0:R", "error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(scanned(c.document), c.seen);
    }
}

// The shapes that took the former reader minutes or gigabytes are read in one linear pass.
TEST(XMLScanner, ReadsHostileShapes)
{
    const struct
    {
        const char* title;
        QByteArray document;
        qsizetype elements;
        bool ok;
    } cases[] = {
        {"one element with 200,000 attributes",
         [] {
             QByteArray d = "<R";
             for (int i = 0; i < 200000; ++i)
                 d += " a" + QByteArray::number(i) + "=\"x\"";
             return d + "/>";
         }(),
         1, true},
        {"200,000 attributes, the last one repeated",
         [] {
             QByteArray d = "<R";
             for (int i = 0; i < 200000; ++i)
                 d += " a" + QByteArray::number(i) + "=\"x\"";
             return d + " a7=\"y\"/>";
         }(),
         0, false},
        {"100,000 nested elements",
         "<R>" + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</R>", 100001,
         true},
        {"nested elements never closed", "<R>" + QByteArray("<a>").repeated(100000), 100001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        XMLScanner scanner(c.document);
        qsizetype elements = 0;
        while (scanner.nextStartElement())
            ++elements;
        EXPECT_EQ(elements, c.elements);
        EXPECT_EQ(scanner.hasError(), !c.ok);
    }
}

} // namespace
