#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>
#include <utility>
#include <vector>

// Readable failure messages for text comparisons.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// What the host sees of one run of the bridge program.
struct BridgeRun
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// A fresh machine for the bridge: HOME, XDG_DATA_HOME and the documents folder are temporary, so
// nothing touches the real user folders. The output folder "out" is inside it.
class BridgeSandbox
{
public:
    BridgeSandbox();

    BridgeRun run(const QStringList& arguments) const;
    void setEnvironment(const QString& name, const QString& value);

    QString root() const { return dir_.path(); }
    QString home() const { return dir_.path() + QStringLiteral("/home"); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString outputDir() const { return dir_.path() + QStringLiteral("/out"); }

    // The file's bytes, or a null array when it does not exist.
    static QByteArray readFile(const QString& path);
    static void writeFile(const QString& path, const QByteArray& bytes);

private:
    QTemporaryDir dir_;
    std::vector<std::pair<QString, QString>> environment_;
};

// Log lines carry the time of day; this replaces it with "<time>" so that lines compare exactly.
QString maskLogTimes(const QString& text);
// The host's argument list split from a one-line command ("run --path=x"); no quoting.
QStringList words(const QString& commandLine);
// The status-file time "yyyy/MM/dd hh:mm:ss" at the start of a line becomes "<time>".
QString maskStatusTime(const QByteArray& bytes);
