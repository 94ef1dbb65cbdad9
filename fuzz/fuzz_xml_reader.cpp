// Configuration files as a careless administrator or an attacker could leave them: the bytes go through
// the document scanner the defaults command uses and through the line-oriented SchoolConfig.xml reader.
// Sanitizers and libFuzzer's time and memory limits find the faults.
#include "foundation/xexception.h"
#include "foundation/xfilespec.h"
#include "foundation/xmlreader.h"
#include "foundation/xmlscanner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void scan(const QByteArray& bytes)
{
    const QByteArray document = XMLScanner::utf8Document(bytes);
    XMLScanner scanner(document);
    int elements = 0;
    while (scanner.nextStartElement()) {
        ++elements;
        if (scanner.depth() < 0)
            std::abort();
        for (const char* name : {"SISImportFolder", "SISDSN", "SISUserName", "SISPassword", "SchoolNumber"})
            (void)scanner.attribute(QByteArrayView(name));
    }
    // A document that scanned to its end without error has a root element.
    if (!scanner.hasError() && elements == 0)
        std::abort();
}

void readLines(const QString& path)
{
    try {
        XMLReader reader;
        XFileSpec spec;
        spec.SetPath(XString(QFile::encodeName(path).constData()));
        if (!reader.Open(spec, XString()))
            return;
        XString name;
        XString attribute;
        XString value;
        while (reader.NextElement(name)) {
            while (reader.Attribute(attribute, value)) {
            }
            reader.NextLine();
        }
        reader.Close();
    } catch (const XException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    scan(bytes);

    const QString path = dir.path() + QStringLiteral("/SchoolConfig.xml");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
        file.close();
        readLines(path);
    }
    return 0;
}
