// Command lines as a hostile host could send them: arguments separated by NUL bytes, parsed with the
// bridge's option set. Checks that a password value never shows in a warning or in the shown argument
// list, and that the line rule leaves no TAB, CR or LF in a field.
#include "app/commandlineparser.h"
#include "app/secretarguments.h"
#include "foundation/linerule.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QStringList warnings;

void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    warnings.append(text);
}

const char* const switchNames[] = {"all", "att", "demo", "help", "filterstudent"};
const char* const optionNames[] = {"group", "paramkey", "path", "logpath", "log", "validate",  "inactivedate",
                                   "year",  "teacher",  "dsn",  "user",    "pwd", "pwdencode", "school"};
const char* const secretNames[] = {"pwd", "pwdencode"};

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkLineRule(const QString& text)
{
    const QString field = LineRule::field(text);
    const QString line = LineRule::oneLine(text);
    require(field.size() == text.size() && line.size() == text.size());
    require(!field.contains(QLatin1Char('\t')) && !field.contains(QLatin1Char('\r')) &&
            !field.contains(QLatin1Char('\n')));
    require(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
    const bool clean = !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\r')) &&
                       !text.contains(QLatin1Char('\n'));
    require(!clean || field == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(collect), true);
    (void)installed;

    QStringList arguments{QStringLiteral("rurizur-bridge")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A bare "--" ends the process on purpose; not a finding.
    for (const QByteArray& part : bytes.split('\0')) {
        const QString argument = QString::fromUtf8(part);
        if (argument == QLatin1String("--"))
            return 0;
        arguments.append(argument);
    }

    warnings.clear();
    QString command;
    QMap<QString, bool> switches;
    QMap<QString, QString> values;
    {
        CommandLineParser parser(arguments);
        parser.addRequiredArgument(QStringLiteral("command"), &command);
        for (const char* name : switchNames)
            parser.addSwitch(QString::fromLatin1(name), &switches[QString::fromLatin1(name)]);
        for (const char* name : optionNames)
            parser.addOptionalValue(QString::fromLatin1(name), &values[QString::fromLatin1(name)],
                                    QString(""));
        for (const char* name : secretNames)
            parser.setSecret(QString::fromLatin1(name));
        parser.parse(false);
    }

    QStringList secretOptions;
    for (const char* name : secretNames)
        secretOptions << QStringLiteral("--") + QString::fromLatin1(name);
    const QStringList shown = maskSecretArguments(arguments, secretOptions);
    require(shown.size() == arguments.size());

    // A masked argument keeps at most the option's name.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (shown.at(i) == arguments.at(i) || shown.at(i).isEmpty())
            continue;
        require(secretOptions.contains(shown.at(i).chopped(1)) && shown.at(i).endsWith(QLatin1Char('=')));
    }

    // Only a secret that occurs nowhere but in the masked arguments, and in none of the fixed texts a
    // warning is made of, can be checked.
    static const QString fixedTexts = QStringLiteral(
        "Unknown option --pwdencode Too many arguments Lacking required argument Expected an argument after "
        "'--' feature not supported, yet option");
    for (const char* name : secretNames) {
        const QString secret = values.value(QString::fromLatin1(name));
        if (secret.size() < 3 || fixedTexts.contains(secret))
            continue;
        bool elsewhere = false;
        for (qsizetype i = 0; i < arguments.size(); ++i)
            if (shown.at(i) == arguments.at(i) && arguments.at(i).contains(secret))
                elsewhere = true;
        if (elsewhere)
            continue;
        for (const QString& text : std::as_const(warnings))
            require(!text.contains(secret));
    }

    for (const QString& argument : std::as_const(arguments))
        checkLineRule(argument);
    return 0;
}
