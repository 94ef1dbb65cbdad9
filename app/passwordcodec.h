#pragma once

#include <QString>

// Reads the password form the host puts on the command line: every 8-bit character is written as two
// characters of a 16-character alphabet, high four bits first. The alphabet must equal the host's; it
// is a setting with a built-in default that the environment variable below overrides.
class PasswordCodec
{
public:
    static constexpr const char* DefaultAlphabet = "K7QXM3ZW9PJR5TVH";
    static constexpr const char* AlphabetVariable = "RZ_PASSWORD_ALPHABET";

    // An alphabet that is not valid (see isValidAlphabet) is replaced by the default.
    explicit PasswordCodec(const QString& alphabet = QString::fromLatin1(DefaultAlphabet));

    // The alphabet from the environment variable, or the default when it is unset or empty. When the
    // variable holds an unusable alphabet, the default is used and `problem` receives why.
    static PasswordCodec fromEnvironment(QString* problem = nullptr);

    // Exactly 16 distinct printable Latin-1 characters.
    static bool isValidAlphabet(const QString& alphabet);

    const QString& alphabet() const { return alphabet_; }

    // Pairs of characters become one Latin-1 character each. A character missing from the alphabet
    // counts as 3; a NUL, a character outside Latin-1 and the missing partner of an odd-length text
    // count as 15.
    QString decode(const QString& encoded) const;

private:
    int nibble(QChar c) const;

    QString alphabet_;
};
