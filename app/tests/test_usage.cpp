// What the host sees for command lines the bridge cannot or will not run: the usage text on standard
// error, an empty progress on standard output, exit code 1 and a "Failed" status naming the arguments.
#include "bridgeprocess.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QDir>

namespace {

const QString usageText = QStringLiteral("Usage: \n"
                                         "rurizur-bridge\n"
                                         " [command]\n"
                                         "  [--all]\n"
                                         "  [--att]\n"
                                         "  [--demo]\n"
                                         "  [--help]\n"
                                         "   [--group=value]\n"
                                         "   [--paramkey=value]\n"
                                         "   [--path=value]\n"
                                         "   [--logpath=value]\n"
                                         "   [--log=value]\n"
                                         "   [--validate=value]\n"
                                         "   [--inactivedate=value]\n"
                                         "   [--year=value]\n"
                                         "   [--teacher=value]\n"
                                         "   [--dsn=value]\n"
                                         "   [--user=value]\n"
                                         "   [--pwdencode=value]\n"
                                         "   [--pwd=value]\n"
                                         "   [--school=value]\n"
                                         "   [--filterstudent=value]\n"
                                         "\n");

using HostText::emptyProgress;

QString parserLog(const char* level, const char* text)
{
    return QStringLiteral("log\t") + QString::fromLatin1(level) +
           QStringLiteral("\t<time>\tAppBase::qMessageOutput\t") + QString::fromLatin1(text) +
           QLatin1Char('\n');
}

struct UsageCase
{
    const char* name;
    const char* arguments;
    // The parser's complaint as a console log line, or nullptr.
    const char* level;
    const char* warning;
};

// Test names show the case name, not its bytes.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class UsageCases : public ::testing::TestWithParam<UsageCase>
{
};

TEST_P(UsageCases, ShowsUsageAndFails)
{
    const UsageCase& c = GetParam();
    const BridgeSandbox sandbox;
    const BridgeRun run = sandbox.run(words(QString::fromLatin1(c.arguments)));
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, usageText);
    const QString complaint = c.warning == nullptr ? QString() : parserLog(c.level, c.warning);
    EXPECT_EQ(maskLogTimes(run.out), complaint + emptyProgress);
}

const UsageCase usageCases[] = {
    {"NoArguments", "", "Error        ", "Lacking required argument"},
    {"OnlyOptions", "--group=connection", "Error        ", "Lacking required argument"},
    {"HelpCommand", "help", nullptr, nullptr},
    {"HelpSwitch", "version --help", nullptr, nullptr},
    {"HelpSwitchAfterEmptyValueOption", "--path --help run", nullptr, nullptr},
    {"UnknownShortOption", "run -x", "Warning      ", "Unknown option -x"},
    {"UnknownLongOption", "run --nosuch=1", "Warning      ", "Unknown option --nosuch"},
    {"SecondCommandWord", "run extra --path=/tmp", "Error        ", "Too many arguments --extra"},
    {"ValueAfterEmptyOptionReadOnce", "--path --log=off run extra", "Error        ",
     "Too many arguments --extra"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageCases, ::testing::ValuesIn(usageCases), CaseName());

TEST(CommandLine, BareDoubleDashEndsWithExitCodeTwo)
{
    const BridgeSandbox sandbox;
    const BridgeRun run = sandbox.run(
        {QStringLiteral("run"), QStringLiteral("--path=") + sandbox.outputDir(), QStringLiteral("--")});
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, QString());
    EXPECT_EQ(maskLogTimes(run.out), parserLog("Warning      ", "'--' feature not supported, yet"));
    // Ended at once: no status file, no finished marker.
    EXPECT_FALSE(QDir(sandbox.outputDir()).exists());
}

TEST(CommandLine, FailedParseWritesArgumentsIntoStatus)
{
    const BridgeSandbox sandbox;
    const QString path = QStringLiteral("--path=") + sandbox.outputDir();
    const BridgeRun run = sandbox.run({path, QStringLiteral("--nosuch")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(maskStatusTime(sandbox.statusFile()), QStringLiteral("<time>\tFailed\targs: ") +
                                                        QStringLiteral(RZ_BRIDGE_EXE) + QStringLiteral(", ") +
                                                        path + QStringLiteral(", --nosuch\r\n"));
    EXPECT_EQ(sandbox.finishedMarker(), QByteArray("finished\r\n"));
}

struct SecretCase
{
    const char* name;
    QStringList arguments; // "{out}" stands for the output folder
    const char* shown;     // the arguments as the status file shows them, after the program
};

// Test names show the case name, not its bytes.
void PrintTo(const SecretCase& c, std::ostream* os)
{
    *os << c.name;
}

class SecretCases : public ::testing::TestWithParam<SecretCase>
{
};

// The password never reaches the status file, in either form and either spelling of the option.
TEST_P(SecretCases, PasswordLeftOutOfStatus)
{
    const SecretCase& c = GetParam();
    const BridgeSandbox sandbox;
    QStringList arguments = c.arguments;
    arguments.replaceInStrings(QStringLiteral("{out}"), sandbox.outputDir());
    const BridgeRun run = sandbox.run(arguments);
    EXPECT_EQ(run.exitCode, 1);
    const QString status = maskStatusTime(sandbox.statusFile());
    EXPECT_EQ(status, QStringLiteral("<time>\tFailed\targs: ") + QStringLiteral(RZ_BRIDGE_EXE) +
                          QStringLiteral(", ") +
                          QString::fromLatin1(c.shown).replace(QStringLiteral("{out}"), sandbox.outputDir()) +
                          QStringLiteral("\r\n"));
    EXPECT_FALSE(status.contains(QLatin1String("S3cr3t")));
    EXPECT_FALSE(run.out.contains(QLatin1String("S3cr3t")));
    EXPECT_FALSE(run.err.contains(QLatin1String("S3cr3t")));
}

const SecretCase secretCases[] = {
    {"EncodedAttached",
     {"--path={out}", "--pwdencode=S3cr3t", "--nosuch"},
     "--path={out}, --pwdencode=, --nosuch"},
    {"PlainAttached", {"--path={out}", "--pwd=S3cr3t", "--nosuch"}, "--path={out}, --pwd=, --nosuch"},
    {"EncodedSeparate",
     {"--path={out}", "--pwdencode", "S3cr3t", "--nosuch"},
     "--path={out}, --pwdencode, , --nosuch"},
    {"PlainSeparate", {"--path={out}", "--pwd", "S3cr3t", "--nosuch"}, "--path={out}, --pwd, , --nosuch"},
    {"PlainSeparateWithDash", {"--path={out}", "--pwd", "-S3cr3t"}, "--path={out}, --pwd, "},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, SecretCases, ::testing::ValuesIn(secretCases), CaseName());

} // namespace
