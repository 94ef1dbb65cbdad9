#include "app/passwordcodec.h"

#include <QSet>
#include <QtGlobal>

PasswordCodec::PasswordCodec(const QString& alphabet)
    : alphabet_(isValidAlphabet(alphabet) ? alphabet : QString::fromLatin1(DefaultAlphabet))
{
}

PasswordCodec PasswordCodec::fromEnvironment(QString* problem)
{
    const QString configured = qEnvironmentVariable(AlphabetVariable);
    if (configured.isEmpty())
        return PasswordCodec();
    if (!isValidAlphabet(configured)) {
        if (problem != nullptr)
            *problem = QString::fromLatin1(AlphabetVariable) +
                       QLatin1String(" must hold 16 distinct printable characters; using the built-in "
                                     "password alphabet.");
        return PasswordCodec();
    }
    return PasswordCodec(configured);
}

bool PasswordCodec::isValidAlphabet(const QString& alphabet)
{
    if (alphabet.size() != 16)
        return false;
    QSet<QChar> distinct;
    for (QChar c : alphabet) {
        if (c.unicode() > 255 || !c.isPrint() || c.isSpace())
            return false;
        distinct.insert(c);
    }
    return distinct.size() == 16;
}

int PasswordCodec::nibble(QChar c) const
{
    if (c.unicode() == 0 || c.unicode() > 255)
        return 15;
    const qsizetype index = alphabet_.indexOf(c);
    return index < 0 ? 3 : static_cast<int>(index);
}

QString PasswordCodec::decode(const QString& encoded) const
{
    QString plain;
    plain.reserve(encoded.size() / 2 + 1);
    for (qsizetype i = 0; i < encoded.size(); i += 2) {
        const int high = nibble(encoded.at(i));
        const int low = i + 1 < encoded.size() ? nibble(encoded.at(i + 1)) : 15;
        plain.append(QChar(static_cast<char16_t>((high << 4) | (low & 15))));
    }
    return plain;
}
