// The run command's set-up as the host and the administrator see it: log file, markers, status.
#include "bridgeprocess.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using HostText::encodedSecret;

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

QString logFileIn(const QString& folder, const QString& baseName = QStringLiteral("Rurizur--12"))
{
    return folder + QLatin1Char('/') + baseName + QLatin1Char('-') + today() + QStringLiteral(".log");
}

TEST(RunSetUp, ReplacesMarkersAndWritesRunningStatus)
{
    const BridgeSandbox sandbox;
    BridgeSandbox::writeFile(sandbox.outputDir() + "/finished.tmp", "old");
    BridgeSandbox::writeFile(sandbox.outputDir() + "/finished_bridge.tmp", "old");
    BridgeSandbox::writeFile(sandbox.outputDir() + "/BridgeStatus.tmp", "2014/12/23 22:05:19\tSucceeded\r\n");

    const BridgeRun run = sandbox.run(runArguments(sandbox.outputDir(), {QStringLiteral("--validate=0")}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(BridgeSandbox::readFile(sandbox.outputDir() + "/finished.tmp").isNull());
    EXPECT_EQ(sandbox.finishedMarker(), QByteArray("finished\r\n"));
    EXPECT_EQ(maskStatusTime(BridgeSandbox::readFile(sandbox.outputDir() + "/BridgeStatus.tmp")),
              QStringLiteral("<time>\tExtract Running\r\n"));
    EXPECT_EQ(maskStatusTime(sandbox.statusFile()), QStringLiteral("<time>\tSucceeded\tSucceeded\r\n"));
    EXPECT_TRUE(QFileInfo(logFileIn(sandbox.outputDir())).isFile());
}

TEST(RunSetUp, LogHeaderNamesCommandAndOptionsButNoSecret)
{
    const BridgeSandbox sandbox;
    const BridgeRun run =
        sandbox.run(runArguments(sandbox.outputDir(), {QStringLiteral("--demo"), QStringLiteral("--att"),
                                                       QStringLiteral("--validate=0")}));
    ASSERT_EQ(run.exitCode, 0);
    const QString log = QString::fromLatin1(BridgeSandbox::readFile(logFileIn(sandbox.outputDir())));
    const QString prefix = QStringLiteral("Rurizur:\\d\\d:\\d\\d:\\d\\d: Debug         AppBase::LogHeader: ");
    const QStringList expectedLines = {
        QStringLiteral("App Framework Version: 1\\.0\\.0\\.2"),
        QStringLiteral("Command: run"),
        QStringLiteral("Switches: att, demo"),
        QStringLiteral("path=") + QRegularExpression::escape(sandbox.outputDir()),
        QStringLiteral("validate=0"),
        QStringLiteral("dsn=Rurizur"),
        QStringLiteral("user=admin"),
        QStringLiteral("pwdencode is internal only\\."),
        QStringLiteral("pwd is internal only\\."),
        QStringLiteral("school=12"),
        QStringLiteral("appath=") + QRegularExpression::escape(QStringLiteral(RZ_BRIDGE_EXE)),
    };
    // In this order, one after the other (the empty text line sits between version and command).
    QString pattern;
    for (const QString& line : expectedLines)
        pattern += prefix + line + QStringLiteral("\r\n(?:.*\r\n)??");
    EXPECT_TRUE(QRegularExpression(pattern).match(log).hasMatch()) << log.toStdString();
    EXPECT_TRUE(
        log.contains(QRegularExpression(QStringLiteral("Built on       : [A-Z][a-z][a-z] [ 0-9]\\d \\d{4} "
                                                       "\\d\\d:\\d\\d:\\d\\d\r\n"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Version        : 1.2.0.2\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Rurizur Data Extractor for Quorvane File\r\n")));
    EXPECT_FALSE(log.contains(encodedSecret));
    EXPECT_FALSE(log.contains(QLatin1String("secret")));
}

TEST(RunSetUp, NoSwitchesGiveEmptySwitchLine)
{
    const BridgeSandbox sandbox;
    ASSERT_EQ(sandbox.run(runArguments(sandbox.outputDir(), {QStringLiteral("--validate=0")})).exitCode, 0);
    const QString log = QString::fromLatin1(BridgeSandbox::readFile(logFileIn(sandbox.outputDir())));
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral(
        "Command: run\r\nRurizur:\\d\\d:\\d\\d:\\d\\d: Debug         AppBase::LogHeader: \r\n"))))
        << log.toStdString();
}

struct LogNameCase
{
    const char* name;
    QStringList extra;  // "{root}" is the sandbox
    const char* folder; // where the log file is, "{root}" is the sandbox
    const char* baseName;
};

// Test names show the case name, not its bytes.
void PrintTo(const LogNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogNameCases : public ::testing::TestWithParam<LogNameCase>
{
};

TEST_P(LogNameCases, LogFileNamedAfterBridgeAndSchool)
{
    const LogNameCase& c = GetParam();
    const BridgeSandbox sandbox;
    QStringList extra = c.extra;
    extra.replaceInStrings(QStringLiteral("{root}"), sandbox.root());
    const BridgeRun run =
        sandbox.run(runArguments(sandbox.outputDir(), extra << QStringLiteral("--validate=0")));
    EXPECT_EQ(run.exitCode, 0);
    const QString folder = QString::fromLatin1(c.folder).replace(QStringLiteral("{root}"), sandbox.root());
    EXPECT_TRUE(QFileInfo(logFileIn(folder, QString::fromLatin1(c.baseName))).isFile())
        << QDir(folder).entryList().join(u' ').toStdString();
}

const LogNameCase logNameCases[] = {
    {"OutputFolderByDefault", {}, "{root}/out", "Rurizur--12"},
    {"LogFolderOption", {"--logpath={root}/logs"}, "{root}/logs", "Rurizur--12"},
    // Parentheses and other characters outside the allowed set become "_".
    {"LogFolderCleaned", {"--logpath={root}/logs(1)"}, "{root}/logs_1_", "Rurizur--12"},
    // In the base name a slash and a space are replaced as well.
    {"SchoolCleaned", {"--school=1 2/3"}, "{root}/out", "Rurizur--1_2_3"},
};

INSTANTIATE_TEST_SUITE_P(Run, LogNameCases, ::testing::ValuesIn(logNameCases), CaseName());

TEST(RunSetUp, UnusableLogFolderFallsBackToDocuments)
{
    const BridgeSandbox sandbox;
    BridgeSandbox::writeFile(sandbox.root() + "/blocker", "not a folder");
    const QString logFolder = sandbox.root() + "/blocker/logs";
    const BridgeRun run = sandbox.run(runArguments(
        sandbox.outputDir(), {QStringLiteral("--logpath=") + logFolder, QStringLiteral("--validate=0")}));
    EXPECT_EQ(run.exitCode, 0);
    const QString documents = sandbox.home() + QStringLiteral("/Documents");
    EXPECT_EQ(run.err, QStringLiteral("error\tLog File Error\tCould not write to: ") + logFolder +
                           QStringLiteral("Rurizur--12. Will now write to: ") + documents +
                           QStringLiteral("/Rurizur--12\n"));
    EXPECT_TRUE(QFileInfo(logFileIn(documents)).isFile());
    // The run goes on and succeeds.
    EXPECT_EQ(maskStatusTime(sandbox.statusFile()), QStringLiteral("<time>\tSucceeded\tSucceeded\r\n"));
}

struct LogStyleCase
{
    const char* name;
    const char* style;
    bool setupLineOnConsole;
};

// Test names show the case name, not its bytes.
void PrintTo(const LogStyleCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogStyleCases : public ::testing::TestWithParam<LogStyleCase>
{
};

TEST_P(LogStyleCases, StyleDecidesConsoleLogLines)
{
    const LogStyleCase& c = GetParam();
    const BridgeSandbox sandbox;
    const BridgeRun run = sandbox.run(
        runArguments(sandbox.outputDir(), {QStringLiteral("--log=") + QString::fromLatin1(c.style),
                                           QStringLiteral("--validate=1")}));
    EXPECT_EQ(run.exitCode, 1);
    const QString setupLine =
        QStringLiteral("log\tInformational\t<time>\tLogManager::setupLogFile\tLog file ") +
        logFileIn(sandbox.outputDir()) + QStringLiteral(" setup.\n");
    // The title line goes to the console whatever the style.
    EXPECT_EQ(maskLogTimes(run.out),
              (c.setupLineOnConsole ? setupLine : QString()) + HostText::started + HostText::emptyProgress);
}

const LogStyleCase logStyleCases[] = {
    {"Both", "both", true},       {"Off", "off", false},        {"ConsoleOff", "consoleoff", false},
    {"FileOff", "fileoff", true}, {"Extract", "extract", true},
};

INSTANTIATE_TEST_SUITE_P(Run, LogStyleCases, ::testing::ValuesIn(logStyleCases), CaseName());

TEST(Run, FailedExtractionReportedAndLogCopiedToOutput)
{
    const BridgeSandbox sandbox;
    const QString logFolder = sandbox.root() + QStringLiteral("/logs");
    const BridgeRun run =
        sandbox.run(runArguments(sandbox.outputDir(), {QStringLiteral("--logpath=") + logFolder}));
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(maskStatusTime(sandbox.statusFile()),
              QStringLiteral("<time>\tFailed\tFailed on extraction.\r\n"));
    EXPECT_EQ(sandbox.finishedMarker(), QByteArray("finished\r\n"));
    EXPECT_TRUE(QFileInfo(logFileIn(logFolder)).isFile());
    EXPECT_TRUE(QFileInfo(logFileIn(sandbox.outputDir())).isFile());
}

} // namespace
