/*
 * Runs the bridge program as a child process in a throwaway folder and turns what it prints and
 * writes into text that compares exactly. BridgeSandbox holds a QTemporaryDir as root, an ordered
 * list of environment settings and an optional child setup hook. start builds the child's
 * environment from the system one, strips the RZ_ settings and layers the sandbox settings on top;
 * finishedRun then waits and collects the exit code and both streams. readFile keeps a missing
 * file (null array) apart from an empty one, which statusFile and expectHostSees rely on. The two
 * mask functions replace clock times, and expectHostSees checks one HostCase in a fresh sandbox.
 */
#include "bridgeprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

// dir_ is constructed before this body runs, so home() already names a folder inside it. Creating
// it here means a program that writes under HOME finds the folder there.
BridgeSandbox::BridgeSandbox()
{
    QDir().mkpath(home());
    // The XDG folders point inside the fake home, so no real user folder is read or written.
    // LC_ALL=C keeps the child's locale independent of the developer's settings.
    environment_ = {{QStringLiteral("HOME"), home()},
                    {QStringLiteral("XDG_DATA_HOME"), dataHome()},
                    {QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config")},
                    {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
}

void BridgeSandbox::setEnvironment(const QString& name, const QString& value)
{
    // The last setting of a name wins; a run after run setting it again keeps one entry.
    for (auto& [existing, setting] : environment_) {
        if (existing == name) {
            setting = value;
            return;
        }
    }
    // A name not yet set is appended, so settings reach the child in the order they were first
    // set.
    environment_.emplace_back(name, value);
}

BridgeRun BridgeSandbox::runLine(const QString& commandLine) const
{
    QString line = commandLine;
    // Both placeholders are filled before the line is split on spaces. A substituted path
    // therefore stays one argument only when it contains no space.
    line.replace(QStringLiteral("{out}"), outputDir()).replace(QStringLiteral("{root}"), root());
    return run(words(line));
}

QByteArray BridgeSandbox::statusFile() const
{
    // The file name contains a space. A null result means the run wrote no status file, which
    // expectHostSees checks for.
    return readFile(outputDir() + QStringLiteral("/Data ExtractorStatus.tmp"));
}

QByteArray BridgeSandbox::finishedMarker() const
{
    return readFile(outputDir() + QStringLiteral("/finished_bridge.tmp"));
}

BridgeRun BridgeSandbox::run(const QStringList& arguments) const
{
    // start does not wait. finishedRun waits both for the start and for the end, so a program that
    // never starts also counts as crashed.
    QProcess process;
    start(process, arguments);
    return finishedRun(process);
}

void BridgeSandbox::start(QProcess& process, const QStringList& arguments, const QString& program) const
{
    // The whole system environment is the base, so the rest of the developer's environment still
    // reaches the child. The sandbox's own settings are inserted last and override any system
    // value of the same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The settings a developer may have in the environment do not reach the program under test.
    for (const char* setting : {"RZ_PASSWORD_ALPHABET", "RZ_PASSWORD", "RZ_SHARE_WITH_GROUP", "RZ_KEEP_CORE"})
        env.remove(QString::fromLatin1(setting));
    for (const auto& [name, value] : environment_)
        env.insert(name, value);

    process.setProcessEnvironment(env);
    // Relative paths the child uses resolve inside the temporary folder.
    process.setWorkingDirectory(dir_.path());
    // The modifier is installed only when a hook was set. It runs in the child after fork and
    // before exec.
    if (childSetup_)
        process.setChildProcessModifier(childSetup_);
    process.start(program, arguments);
}

BridgeRun finishedRun(QProcess& process, int timeoutMs)
{
    BridgeRun result;
    // The start may take up to 30 s and the run up to timeoutMs. On either timeout the child is
    // killed and reaped, and the result is crashed with exitCode still -1 and empty streams.
    if (!process.waitForStarted(30000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.crashed = true;
        return result;
    }
    // A child ended by a signal is not a NormalExit, so it counts as crashed. Its exit code is
    // still copied but is only meaningful after a normal exit.
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    // Both streams are read only after the child has ended, and each is decoded as UTF-8.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QByteArray BridgeSandbox::readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened, whether missing or unreadable, gives the null array.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // an existing empty file is not "missing"
    return bytes;
}

void BridgeSandbox::writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are created first, so tests can seed a file deep in a fresh tree. A failed
    // open writes nothing and reports nothing.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QString maskLogTimes(const QString& text)
{
    // Matches a line start of "log", a tab, a level field without tabs, a tab, then hh:mm:ss and a
    // tab. For example, "log\tInformational\t22:05:19\t\tx" becomes
    // "log\tInformational\t<time>\t\tx". MultilineOption makes ^ match at every line.
    static const QRegularExpression time(QStringLiteral("^(log\\t[^\\t]*\\t)\\d\\d:\\d\\d:\\d\\d\\t"),
                                         QRegularExpression::MultilineOption);
    QString masked = text;
    masked.replace(time, QStringLiteral("\\1<time>\t"));
    return masked;
}

QStringList words(const QString& commandLine)
{
    // SkipEmptyParts drops the empty pieces that repeated spaces leave, so "run  --att" still
    // gives two words.
    return commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString maskStatusTime(const QByteArray& bytes)
{
    // Only a timestamp at a line start is replaced, so "2014/12/23 22:05:19\tSucceeded\r\n"
    // becomes "<time>\tSucceeded\r\n". fromLatin1 maps each byte to one character, so any status
    // bytes survive decoding.
    static const QRegularExpression time(QStringLiteral("^\\d\\d\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"),
                                         QRegularExpression::MultilineOption);
    QString text = QString::fromLatin1(bytes);
    text.replace(time, QStringLiteral("<time>"));
    return text;
}

namespace HostText {

QString connectionParams()
{
    // The trailing tabs are empty fields and must stay, because the host text is compared exactly.
    return QStringLiteral("start_progress\t5\n"
                          "params\tdsnheader\theader\tData Source Name and Login Information\t\t\n"
                          "params\tdsnlabel\tlabel\tPlease enter the Data Source Name of the ODBC Data "
                          "Source that you set up to "
                          "connect to the SMS Database\t\t\n"
                          "params\tdsn\tdatasource_list\tODBC DSN\tName of DSN from existing Data Source\t\n"
                          "params\tuser\tedit\tUsername\tUsername corresponding to ODBC DSN\t\n"
                          "params\tpwdencode\tpassword\tPassword\tPassword  corresponding to ODBC DSN\t\n"
                          "end_progress\n");
}

QString versionLine()
{
    // The guide path is derived from the folder of RZ_BRIDGE_EXE, so it matches wherever the
    // program under test was built.
    return QStringLiteral("version\tRurizur\t1.2.0.2\t2.03.0097\tRurizur (Data Extractor)\t") +
           QFileInfo(QStringLiteral(RZ_BRIDGE_EXE)).absolutePath() +
           QStringLiteral("/help/RurizurGuide.pdf\n");
}

} // namespace HostText

QStringList runArguments(const QString& folder, const QStringList& extra)
{
    // The password is passed only in its encoded form, through --pwdencode. The extra options
    // follow the fixed ones.
    return QStringList{QStringLiteral("run"),
                       QStringLiteral("--path=") + folder,
                       QStringLiteral("--dsn=Rurizur"),
                       QStringLiteral("--user=admin"),
                       QStringLiteral("--pwdencode=") + HostText::encodedSecret,
                       QStringLiteral("--school=12")} +
           extra;
}

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

void expectHostSees(const HostCase& c)
{
    // Each case gets its own sandbox, so no status file or log folder from an earlier case can
    // show up.
    const BridgeSandbox sandbox;
    const BridgeRun run = sandbox.runLine(c.arguments);
    // A crashed or timed-out run has empty streams, so the case stops here rather than report
    // misleading differences.
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // "{out}" in the expected text becomes this sandbox's output path. Only stdout has log times
    // masked; stderr is compared as it is.
    EXPECT_EQ(maskLogTimes(run.out), QString(c.out).replace(QStringLiteral("{out}"), sandbox.outputDir()));
    EXPECT_EQ(run.err, c.err);
    const QByteArray status = sandbox.statusFile();
    // A nullptr status means no trace of the run at all. The output folder must have no status
    // file, and the default log folder under the fake home must not even exist.
    if (c.status == nullptr) {
        EXPECT_TRUE(status.isNull()) << status.toStdString();
        EXPECT_FALSE(QFileInfo::exists(sandbox.defaultLogFolder()));
    } else
        EXPECT_EQ(maskStatusTime(status),
                  QStringLiteral("<time>\t") + QString::fromLatin1(c.status) + "\r\n");
}
