#include "bridgeprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

BridgeSandbox::BridgeSandbox()
{
    QDir().mkpath(home());
    environment_ = {{QStringLiteral("HOME"), home()},
                    {QStringLiteral("XDG_DATA_HOME"), dataHome()},
                    {QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config")},
                    {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
}

void BridgeSandbox::setEnvironment(const QString& name, const QString& value)
{
    environment_.emplace_back(name, value);
}

BridgeRun BridgeSandbox::run(const QStringList& arguments) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("RZ_PASSWORD_ALPHABET"));
    for (const auto& [name, value] : environment_)
        env.insert(name, value);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral(RZ_BRIDGE_EXE), arguments);
    BridgeRun result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.crashed = true;
        return result;
    }
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QByteArray BridgeSandbox::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // an existing empty file is not "missing"
    return bytes;
}

void BridgeSandbox::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QString maskLogTimes(const QString& text)
{
    static const QRegularExpression time(QStringLiteral("^(log\\t[^\\t]*\\t)\\d\\d:\\d\\d:\\d\\d\\t"),
                                         QRegularExpression::MultilineOption);
    QString masked = text;
    masked.replace(time, QStringLiteral("\\1<time>\t"));
    return masked;
}

QStringList words(const QString& commandLine)
{
    return commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString maskStatusTime(const QByteArray& bytes)
{
    static const QRegularExpression time(QStringLiteral("^\\d\\d\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"),
                                         QRegularExpression::MultilineOption);
    QString text = QString::fromLatin1(bytes);
    text.replace(time, QStringLiteral("<time>"));
    return text;
}
