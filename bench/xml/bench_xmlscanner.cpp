// Seconds per megabyte and elements found of XMLScanner on documents of about the given size (default
// 16 MB, the largest configuration file the bridge reads), one per hostile shape.
//   bench_xmlscanner [megabytes]
#include "foundation/xmlscanner.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

QByteArray manyAttributes(qsizetype bytes)
{
    QByteArray d = "<QVSchoolConfFile><QVSchoolConf";
    for (int i = 0; d.size() < bytes; ++i)
        d += " a" + QByteArray::number(i) + "=\"x\"";
    return d + "/></QVSchoolConfFile>";
}

QByteArray deepNesting(qsizetype bytes)
{
    const qsizetype depth = bytes / 7;
    return "<QVSchoolConfFile>" + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth) +
           "</QVSchoolConfFile>";
}

QByteArray smallElements(qsizetype bytes)
{
    const QByteArray element = "<QVSchoolConf SISDSN=\"x\" SchoolNumber=\"12\"/>\n";
    return "<QVSchoolConfFile>\n" + element.repeated(bytes / element.size()) + "</QVSchoolConfFile>\n";
}

} // namespace

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 16.0;
    const auto bytes = static_cast<qsizetype>(megabytes * 1024 * 1024);
    const struct
    {
        const char* shape;
        std::function<QByteArray(qsizetype)> make;
    } shapes[] = {
        {"one element, many attributes", manyAttributes},
        {"deeply nested elements", deepNesting},
        {"many small elements", smallElements},
    };
    for (const auto& s : shapes) {
        const QByteArray document = s.make(bytes);
        QElapsedTimer timer;
        timer.start();
        XMLScanner scanner(document);
        long elements = 0;
        while (scanner.nextStartElement()) {
            ++elements;
            (void)scanner.attribute("SchoolNumber");
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const double mb = static_cast<double>(document.size()) / (1024 * 1024);
        std::printf("%-30s %7.2f MB %9ld elements %s %7.3f s %7.3f s/MB\n", s.shape, mb, elements,
                    scanner.hasError() ? "error" : "ok   ", seconds, seconds / mb);
    }
    return 0;
}
