#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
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
    // Starts the program (or another, such as a shell that starts it) without waiting for it, for runs
    // side by side or stopped from outside.
    void start(QProcess& process, const QStringList& arguments,
               const QString& program = QStringLiteral(RZ_BRIDGE_EXE)) const;
    void setEnvironment(const QString& name, const QString& value);
    // Runs in the child between fork and exec (resource limits, signal dispositions).
    void setChildSetup(std::function<void()> setup) { childSetup_ = std::move(setup); }

    QString root() const { return dir_.path(); }
    QString home() const { return dir_.path() + QStringLiteral("/home"); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString outputDir() const { return dir_.path() + QStringLiteral("/out"); }
    // Where the status files would go for an empty folder.
    QString defaultLogFolder() const { return home() + QStringLiteral("/Documents/Halcyra Software/Logs"); }

    // A one-line command ("run --path={out}") with "{out}" and "{root}" filled in.
    BridgeRun runLine(const QString& commandLine) const;
    // The status file in the output folder, or a null array when none was written.
    QByteArray statusFile() const;
    QByteArray finishedMarker() const;

    // The file's bytes, or a null array when it does not exist.
    static QByteArray readFile(const QString& path);
    static void writeFile(const QString& path, const QByteArray& bytes);

private:
    QTemporaryDir dir_;
    std::vector<std::pair<QString, QString>> environment_;
    std::function<void()> childSetup_;
};

// What the host sees of a run started with BridgeSandbox::start, once it has ended.
BridgeRun finishedRun(QProcess& process, int timeoutMs = 60000);

// Log lines carry the time of day; this replaces it with "<time>" so that lines compare exactly.
QString maskLogTimes(const QString& text);
// The host's argument list split from a one-line command ("run --path=x"); no quoting.
QStringList words(const QString& commandLine);
// The status-file time "yyyy/MM/dd hh:mm:ss" at the start of a line becomes "<time>".
QString maskStatusTime(const QByteArray& bytes);

// Text the host sees again and again.
namespace HostText {
inline const QString emptyProgress = QStringLiteral("start_progress\t0\nend_progress\n");
// The console line of the titled log header.
inline const QString started =
    QStringLiteral("log\tInformational\t<time>\t\tRurizur Data Extractor for Quorvane started.\n");
// Options that satisfy the connection group.
inline const QString connectionOptions = QStringLiteral(" --dsn=Rurizur --user=admin --pwdencode=Z7ZQ");
// "secret" in the built-in password alphabet.
inline const QString encodedSecret = QStringLiteral("WXZ3ZXWQZ3WM");
// The five "params" lines of the group "connection", framed.
QString connectionParams();
// The version line, with the guide beside the program.
QString versionLine();
} // namespace HostText

// A run of school 12 into `folder` with the connection settings, plus `extra`.
QStringList runArguments(const QString& folder, const QStringList& extra = {});

// One host request and all the host sees of it.
struct HostCase
{
    const char* name;
    QString arguments; // "{out}" is the output folder
    int exitCode;
    QString out; // log times masked; "{out}" is the output folder
    QString err;
    const char* status = nullptr; // after the time; nullptr: no status file, here or in the default folder
};

void PrintTo(const HostCase& c, std::ostream* os);
// Runs the case in a fresh sandbox and checks streams, exit code and status file.
void expectHostSees(const HostCase& c);

// Parameterised test names from the case's `name`.
struct CaseName
{
    template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};
