// Windows-1252 conversion of outside text: UTF-8 from the command line, the configuration files and the
// locale, UTF-16 from Qt and the driver, and the 8-bit text itself. The first byte picks how the rest is
// read; every way is checked against the others.
#include "foundation/cp1252.h"
#include "foundation/xstring.h"
#include "fuzz/fuzzinput.h"

#include <QString>

#include <string>

namespace {

bool IsCp1252Character(char16_t c)
{
    return cp1252::FromUnicode(c) != '?' || c == u'?';
}

void CheckEightBit(const std::string& text)
{
    // Every byte is a character: through UTF-16, UTF-8 and Qt and back it is the same text.
    const std::u16string wide = cp1252::ToUtf16(text);
    FUZZ_REQUIRE(wide.size() == text.size());
    FUZZ_REQUIRE(cp1252::FromUtf16(wide) == text);
    FUZZ_REQUIRE(cp1252::FromUtf8(cp1252::ToUtf8(text)) == text);
    const QString qt = cp1252::ToQString(text);
    FUZZ_REQUIRE(cp1252::FromQString(qt) == text);
    FUZZ_REQUIRE(QString::fromUtf8(QByteArray::fromStdString(cp1252::ToUtf8(text))) == qt);

    const XString x(text);
    FUZZ_REQUIRE(XString::FromQString(x.ToQString()) == x);
    FUZZ_REQUIRE(x.ToWide() == wide);
    char16_t buffer[16];
    const std::size_t written = x.ToWide(buffer, 16);
    FUZZ_REQUIRE(written == std::min<std::size_t>(text.size(), 15) && buffer[written] == u'\0');
}

void CheckWide(const std::u16string& wide)
{
    // One byte per character: a pair of surrogates is one character, anything else one unit.
    const std::string narrow = cp1252::FromUtf16(wide);
    FUZZ_REQUIRE(narrow.size() <= wide.size());
    std::size_t characters = 0;
    for (std::size_t i = 0; i < wide.size(); ++i, ++characters) {
        if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            ++i;
        }
    }
    FUZZ_REQUIRE(narrow.size() == characters);
    // What Windows-1252 has survives; the rest is '?'.
    const std::u16string back = cp1252::ToUtf16(narrow);
    for (std::size_t i = 0, j = 0; i < wide.size(); ++i, ++j) {
        const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() &&
                          wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        if (pair) {
            FUZZ_REQUIRE(back[j] == u'?');
            ++i;
        } else {
            FUZZ_REQUIRE(back[j] == (IsCp1252Character(wide[i]) ? wide[i] : u'?'));
        }
    }
    // Every unit as it stands (QString::fromUtf16 would take a leading U+FEFF or U+FFFE for a byte
    // order mark).
    const QString qt(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
    FUZZ_REQUIRE(cp1252::FromQString(qt) == narrow);
    FUZZ_REQUIRE(XString::FromWide(wide).Std() == narrow);
    FUZZ_REQUIRE(XString::FromWide(wide, XString::CodePage::Utf8).Std() == qt.toUtf8().toStdString());
}

void CheckUtf8(const std::string& utf8)
{
    const std::string narrow = cp1252::FromUtf8(utf8);
    FUZZ_REQUIRE(narrow.size() <= utf8.size());
    // Well-formed UTF-8 reads as Qt reads it.
    const QString qt = QString::fromUtf8(QByteArray::fromStdString(utf8));
    if (qt.toUtf8().toStdString() == utf8) {
        FUZZ_REQUIRE(cp1252::FromQString(qt) == narrow);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::string_view rest = input.Rest();
    const std::string bytes(rest);
    switch (mode % 3) {
    case 0:
        CheckEightBit(bytes);
        break;
    case 1: {
        std::u16string wide(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < wide.size(); ++i) {
            wide[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                            static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        }
        CheckWide(wide);
        break;
    }
    default:
        CheckUtf8(bytes);
        break;
    }
    return 0;
}
