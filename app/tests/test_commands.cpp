// The commands as the host sees them: protocol lines on both streams, exit codes, status files.
#include "bridgeprocess.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFileInfo>

namespace {

using HostText::connectionOptions;
using HostText::emptyProgress;
using HostText::started;

class CommandCases : public ::testing::TestWithParam<HostCase>
{
};

// All checking is in expectHostSees. In the rows, a requirement failure is placed differently by
// command: params and run print their warning before an empty progress block, while test prints
// started, then the warning and a 'fail' line inside the block.
TEST_P(CommandCases, SendsExactLines)
{
    expectHostSees(GetParam());
}

// Each row gives name, arguments, exit code, exact stdout and exact stderr. For a group,
// start_progress counts the params lines that follow: 6 for school, 13 for global. A row that
// fails a requirement prints one warning line and lists each absent parameter on stderr as its own
// 'missing' line. Appending connectionOptions satisfies the connection check, so only the next
// missing parameter shows, as in RunWithoutSchool. An unknown command prints nothing on stdout and
// one error line on stderr.
const HostCase commandCases[] = {
    {"ParamsConnectionGroup", "params --group=connection", 0, HostText::connectionParams(), ""},
    {"ParamsSchoolGroup", "params --group=school", 0,
     "start_progress\t6\n"
     "params\tschoolheader\theader\tSchool Information\t\t\n"
     "params\tschoollabel\tlabel\tPlease select the School Number of this school:\t\t\n"
     "params\tschool\tschool_list\tSchool Number\tChoose the School or Building number for your school\t\n"
     "params\texportheader\theader\tExport Filters\t\t\n"
     "params\texportlabel\tlabel\tThe flags below indicate if you want to exclude extra information from the "
     "extract; "
     "Check a given flag to exclude that information.\t\t\n"
     "params\tfilterstudent\tflag\tExtra Stu Info\tCheck to exclude extra student information\t\n"
     "end_progress\n",
     ""},
    {"ParamsGlobalGroup", "params --group=global", 0,
     "start_progress\t13\n"
     "params\tall\tswitch\tExtract All Data\tExtract all available data.\t\n"
     "params\tatt\tswitch\tExtract All Data\tExtract all available data.\t\n"
     "params\tdemo\tswitch\tExtract All Data\tExtract all available data.\t\n"
     "params\thelp\tswitch\tHelp\tShow command line usage.\t\n"
     "params\tgroup\tdefault\tGroup\tSet group.\t\n"
     "params\tparamkey\tdefault\tParam Key\tReturn parameter information\t\n"
     "params\tpath\tfolder\tPDE Folder\tSet the PDE Folder\t\n"
     "params\tlogpath\tfolder\tLog Folder\tSet the Log Folder\t\n"
     "params\tlog\tdefault\tLog\tSet the logging style.\t\n"
     "params\tvalidate\tdefault\tValidate\tValidate command line interface features.\t\n"
     "params\tinactivedate\tdefault\tInactive Date\tInclude Inactive Staff and Students after this date.\t\n"
     "params\tyear\tdefault\tSchoolYear\tSchool Year, hidden used for testing\t\n"
     "params\tteacher\tbridgelist\tTeacher\tList of teachers available in associated bridge\t\n"
     "end_progress\n",
     ""},
    {"ParamsUnknownGroup", "params --group=nosuch", 1,
     "warning\tgroup\tNo parameters for this group\n" + emptyProgress, ""},
    {"ParamsWithoutGroupOrKey", "params", 1, "warning\tparams\tRequired parameter missing.\n" + emptyProgress,
     "missing\tgroup\tGroup missing or blank.\nmissing\tparamkey\tParam Key missing or blank.\n"},
    {"ParamsUnknownKey", "params --paramkey=nosuch", 1,
     "warning\tparamkey\tnosuch does not exist in this Application.\n" + emptyProgress, ""},
    // Both connection alternatives report dsn and user; the writer keeps one copy of each line.
    {"ParamsSchoolListWithoutConnection", "params --paramkey=school", 1,
     "warning\tconnection\tRequired parameter missing.\n" + emptyProgress,
     "missing\tdsn\tODBC DSN missing or blank.\n"
     "missing\tuser\tUsername missing or blank.\n"
     "missing\tpwdencode\tPassword missing or blank.\n"},
    {"ParamsSchoolListWithPartialConnection", "params --paramkey=school --dsn=Rurizur", 1,
     "warning\tconnection\tRequired parameter missing.\n" + emptyProgress,
     "missing\tuser\tUsername missing or blank.\nmissing\tpwdencode\tPassword missing or blank.\n"},
    // The "group" line queued while checking the params command's alternatives never reaches the host.
    {"ParamsDataSourceHasNoValueList", "params --paramkey=dsn", 1, "start_progress\t0\nend_progress\n",
     "error\tNo Parameter Return Type Set\tNo parameter return set for type: datasource_list\n"},
    {"ParamsFlagHasNoValueList", QStringLiteral("params --paramkey=filterstudent") + connectionOptions, 1,
     "start_progress\t0\nend_progress\n",
     "error\tNo Parameter Return Type Set\tNo parameter return set for type: flag\n"},
    {"TestWithoutGroup", "test", 1, "warning\ttest\tRequired parameter missing.\n" + emptyProgress,
     "missing\tgroup\tGroup missing or blank.\n"},
    {"TestConnectionWithoutValues", "test --group=connection", 1,
     started + "start_progress\t0\nwarning\tconnection\tRequired parameter missing.\n"
               "test\tconnection\tfail\tParameter not valid.\nend_progress\n",
     "missing\tdsn\tODBC DSN missing or blank.\n"
     "missing\tuser\tUsername missing or blank.\n"
     "missing\tpwdencode\tPassword missing or blank.\n"},
    {"TestSchoolWithoutSchool", QStringLiteral("test --group=school") + connectionOptions, 1,
     started + "start_progress\t0\nwarning\tschool\tRequired parameter missing.\n"
               "test\tschool\tfail\tParameter not valid.\nend_progress\n",
     "missing\tschool\tSchool Number missing or blank.\n"},
    {"RunWithoutAnything", "run", 1, "warning\tconnection\tRequired parameter missing.\n" + emptyProgress,
     "missing\tdsn\tODBC DSN missing or blank.\n"
     "missing\tuser\tUsername missing or blank.\n"
     "missing\tpwdencode\tPassword missing or blank.\n"},
    {"RunWithoutSchool", QStringLiteral("run --path=/nonexistent") + connectionOptions, 1,
     "warning\tschool\tRequired parameter missing.\n" + emptyProgress,
     "missing\tschool\tSchool Number missing or blank.\n"},
    {"RunWithoutPath", QStringLiteral("run --school=12") + connectionOptions, 1,
     "warning\trun\tRequired parameter missing.\n" + emptyProgress,
     "missing\tpath\tPDE Folder missing or blank.\n"},
    // A plain password satisfies the connection as well as an encoded one.
    {"RunPlainPasswordStillNeedsPath", "run --school=12 --dsn=Rurizur --user=admin --pwd=x", 1,
     "warning\trun\tRequired parameter missing.\n" + emptyProgress,
     "missing\tpath\tPDE Folder missing or blank.\n"},
    {"UnknownCommand", "frobnicate", 1, "",
     "error\tApp Problem\tThis command has not been defined: frobnicate\n"},
    {"ValidateNotANumberRunsNormally", "params --group=nosuch --validate=x1", 1,
     "warning\tgroup\tNo parameters for this group\n" + emptyProgress, ""},
};

INSTANTIATE_TEST_SUITE_P(Commands, CommandCases, ::testing::ValuesIn(commandCases), CaseName());

// version prints one progress block holding a single line, exits 0 and leaves stderr empty.
TEST(Version, ReportsIdentityAndGuide)
{
    const BridgeSandbox sandbox;
    const BridgeRun run = sandbox.run({QStringLiteral("version")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QStringLiteral("start_progress\t1\n") + HostText::versionLine() +
                           QStringLiteral("end_progress\n"));
    EXPECT_EQ(run.err, QString());
    // Nothing is written anywhere when no folder was given.
    EXPECT_FALSE(QDir(sandbox.outputDir()).exists());
}

// Status files: which file, which words, and which message each command leaves for the host.
struct StatusCase
{
    const char* name;
    const char* arguments; // "{out}" stands for the output folder
    int exitCode;
    const char* status; // after the time; nullptr: no status file and no finished marker
};

// Names each generated test after the case's name field rather than the struct's bytes.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusCases : public ::testing::TestWithParam<StatusCase>
{
};

// Each case uses a fresh sandbox, so any status file or marker found afterwards can only come from
// this run.
TEST_P(StatusCases, LeavesStatusAndFinishedMarker)
{
    const StatusCase& c = GetParam();
    const BridgeSandbox sandbox;
    const BridgeRun run = sandbox.runLine(QString::fromLatin1(c.arguments));
    EXPECT_EQ(run.exitCode, c.exitCode);
    const QByteArray status = sandbox.statusFile();
    const QByteArray finished = sandbox.finishedMarker();
    if (c.status == nullptr) {
        EXPECT_TRUE(status.isNull());
        EXPECT_TRUE(finished.isNull());
        // An empty folder means no status file at all, not one in the default log folder.
        EXPECT_FALSE(QFileInfo::exists(sandbox.defaultLogFolder()));
    } else {
        // The status file holds one line: the time, masked here to '<time>', a tab, then the
        // case's words, ending in CRLF like the finished marker.
        EXPECT_EQ(maskStatusTime(status),
                  QStringLiteral("<time>\t") + QString::fromLatin1(c.status) + "\r\n");
        EXPECT_EQ(finished, QByteArray("finished\r\n"));
    }
    // This bridge's marker is finished_bridge.tmp; the generic one is never written.
    EXPECT_TRUE(BridgeSandbox::readFile(sandbox.outputDir() + "/finished.tmp").isNull());
}

// With a folder given, success writes Succeeded twice, and a failure after the requirements pass
// writes Failed with a message, while ParamsRequirementsNotMet writes nothing at all. The rows
// after UnknownCommand repeat the parser's rules through the real bridge: options before the
// command, a value as the next argument, the last --path winning, and an empty --path leaving no
// file.
const StatusCase statusCases[] = {
    {"VersionSucceeded", "version --path={out}", 0, "Succeeded\tSucceeded"},
    {"ParamsSucceeded", "params --group=school --path={out}", 0, "Succeeded\tSucceeded"},
    {"ParamsFailed", "params --group=nosuch --path={out}", 1, "Failed\tFailed retrieving parameters."},
    {"ParamsRequirementsNotMet", "params --path={out}", 1, nullptr},
    {"TestFailed", "test --group=connection --path={out}", 1, "Failed\tParameter not valid."},
    {"UnknownCommand", "frobnicate --path={out}", 1, "Failed\tCommand not defined."},
    {"OptionsBeforeCommand", "--path={out} version", 0, "Succeeded\tSucceeded"},
    {"ValueAsNextArgument", "version --path {out}", 0, "Succeeded\tSucceeded"},
    {"LastPathWins", "--path={out}/elsewhere --path={out} version", 0, "Succeeded\tSucceeded"},
    {"EmptyPathWritesNothing", "--path= version", 0, nullptr},
    {"QuoteEndingFolderBecomesSeparator", "version --path={out}\"", 0, "Succeeded\tSucceeded"},
};

INSTANTIATE_TEST_SUITE_P(Status, StatusCases, ::testing::ValuesIn(statusCases), CaseName());

// The earlier --path is overridden before anything is written, so its folder is never created; the
// status file, named 'Data ExtractorStatus.tmp' with a space, lands under the later one.
TEST(Status, FirstOfRepeatedPathIsNotUsed)
{
    const BridgeSandbox sandbox;
    const BridgeRun run =
        sandbox.run({QStringLiteral("--path=") + sandbox.outputDir() + QStringLiteral("/first"),
                     QStringLiteral("--path=") + sandbox.outputDir() + QStringLiteral("/second"),
                     QStringLiteral("version")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(QDir(sandbox.outputDir() + "/first").exists());
    EXPECT_FALSE(BridgeSandbox::readFile(sandbox.outputDir() + "/second/Data ExtractorStatus.tmp").isNull());
}

} // namespace
