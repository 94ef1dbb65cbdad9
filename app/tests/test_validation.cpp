// Validation mode: "--validate=n" makes each command send a fixed message sequence with which the
// host tests its own side of the protocol. The exit code is n.
#include "bridgeprocess.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QDate>

namespace {

using HostText::connectionOptions;
using HostText::emptyProgress;
using HostText::started;
using HostText::versionLine;
const QString start0 = QStringLiteral("start_progress\t0\n");
const QString end = QStringLiteral("end_progress\n");

// The console lines of the run set-up: the log file opened in the output folder, then the header.
QString runSetUp()
{
    return QStringLiteral(
               "log\tInformational\t<time>\tLogManager::setupLogFile\tLog file {out}/Rurizur--12-") +
           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log setup.\n") +
           started;
}

QString runSteps()
{
    return QStringLiteral("start_progress\t10\n"
                          "inc_progress\tStart Extraction...\n"
                          "inc_progress\tValidate Connection Successful, using Oracle (ODBC) with prefix.\n"
                          "inc_progress\tReading Look up Tables\n"
                          "inc_progress\tReading Custom Field List...\n"
                          "inc_progress\tReading Student Transportation...\n"
                          "inc_progress\tReading Student Demographics...\n"
                          "inc_progress\tReading Student Grades...\n"
                          "inc_progress\tReading Student Period Attendance (08/25/2008 to 08/31/2008)...\n"
                          "inc_progress\tReading Cached Period Attendance...\n"
                          "inc_progress\tExport complete.\n"
                          "end_progress\n");
}

class ValidationCases : public ::testing::TestWithParam<HostCase>
{
};

TEST_P(ValidationCases, SendsCannedSequence)
{
    expectHostSees(GetParam());
}

const QString paramsGroup = QStringLiteral("params --group=connection --path={out} --validate=");
const QString paramsKey =
    QStringLiteral("params --paramkey=school --path={out}") + connectionOptions + " --validate=";
const QString testGroup = QStringLiteral("test --group=connection --path={out} --validate=");
const QString runAll = QStringLiteral("run --path={out} --school=12") + connectionOptions + " --validate=";
const QString version = QStringLiteral("version --path={out} --validate=");
const QString defaults = QStringLiteral("defaults --validate=");

const HostCase validationCases[] = {
    // params without a paramkey; never a status file in validation mode.
    {"ParamsGroup0", paramsGroup + "0", 0, HostText::connectionParams(), "", nullptr},
    {"ParamsGroup1", paramsGroup + "1", 1, emptyProgress, "", nullptr},
    {"ParamsGroup2", paramsGroup + "2", 2, "", "", nullptr},
    {"ParamsGroup3", paramsGroup + "3", 3, start0, "", nullptr},
    {"ParamsGroup4", paramsGroup + "4", 4, "warning\tgroup\tNo parameters for this group\n" + emptyProgress,
     "", nullptr},
    {"ParamsGroupOther", paramsGroup + "9", 9, emptyProgress, "", nullptr},
    // params with a paramkey: the demonstration lists replace the real ones, without progress lines.
    {"ParamsKey0", paramsKey + "0", 0,
     "year_list\tschool\t1\tElementary (1)\t\n"
     "year_list\tschool\t2\tMiddle (2)\t\n"
     "year_list\tschool\t3\tHigh School (3)\t\n",
     "", nullptr},
    // The queued "missing" line follows the warning and is never flushed.
    {"ParamsKey1", paramsKey + "1", 1, "warning\tconnection\tRequired parameter missing.\n" + emptyProgress,
     "", nullptr},
    {"ParamsKey2", paramsKey + "2", 2, "", "", nullptr},
    {"ParamsKey3", paramsKey + "3", 3, start0, "", nullptr},
    {"ParamsKey4", paramsKey + "4", 4,
     "warning\tparamkey\tschool does not exist in this App.\n" + emptyProgress, "", nullptr},
    {"ParamsKeyOther", paramsKey + "7", 7, emptyProgress, "", nullptr},
    {"ParamsTeacher0", "params --paramkey=teacher --validate=0", 0,
     "bridgelist\tteacher\t1\tBob\t\nbridgelist\tteacher\t2\tJim\t\nbridgelist\tteacher\t3\tOrlaine\t\n", "",
     nullptr},
    {"ParamsDataSource0", "params --paramkey=dsn --validate=0", 0, "",
     "error\tNo Parameter Return Type Set\tNo parameter return set for type: datasource_list\n", nullptr},
    // test
    {"Test0", testGroup + "0", 0,
     started + start0 +
         "inc_progress\tBeginning test...\ntest\tconnection\tsuccess\tConnection Successful.\n" + end,
     "", "Succeeded\tSucceeded"},
    {"Test1", testGroup + "1", 1, started + start0 + "test\tconnection\tfail\tParameter not valid.\n" + end,
     "", "Failed\tParameter not valid."},
    {"Test2", testGroup + "2", 2, started, "", "Failed\tFailed testing parameters."},
    {"Test3", testGroup + "3", 3, started + start0, "", "Failed\tFailed testing parameters."},
    {"Test4", testGroup + "4", 4, started + emptyProgress, "", "Failed\tFailed testing parameters."},
    {"TestOther", testGroup + "12", 12, started + emptyProgress, "", "Failed\tFailed testing parameters."},
    // run: the set-up happens in full, then the canned extraction.
    {"Run0", runAll + "0", 0, runSetUp() + runSteps(), "", "Succeeded\tSucceeded"},
    {"Run1", runAll + "1", 1, runSetUp() + emptyProgress, "", "Failed\tFailed on extraction."},
    {"Run2", runAll + "2", 2, runSetUp(), "", "Failed\tFailed on extraction."},
    {"Run3", runAll + "3", 3, runSetUp() + start0, "", "Failed\tFailed on extraction."},
    {"Run4", runAll + "4", 4, runSetUp() + emptyProgress, "", "Failed\tFailed on extraction."},
    // version
    {"Version0", version + "0", 0, "start_progress\t1\n" + versionLine() + end, "", "Succeeded\tSucceeded"},
    {"Version1", version + "1", 1, "start_progress\t1\n", "", "Failed\tFailed retrieving version."},
    {"Version2", version + "2", 2, "", "", "Failed\tFailed retrieving version."},
    {"Version3", version + "3", 3, emptyProgress, "", "Failed\tFailed retrieving version."},
    {"Version4", version + "4", 4, emptyProgress, "", "Failed\tFailed retrieving version."},
    // defaults (its path option names the file, so no status file is asked for here)
    {"Defaults0", defaults + "0", 0, emptyProgress, "", nullptr},
    {"Defaults1", defaults + "1", 1, emptyProgress, "", nullptr},
    {"Defaults2", defaults + "2", 2, "", "", nullptr},
    {"Defaults3", defaults + "3", 3, start0, "", nullptr},
    {"Defaults4", defaults + "4", 4, emptyProgress, "", nullptr},
    // Requirements are still checked first: no canned sequence without them.
    {"RequirementsBeforeValidation", "test --validate=0", 1,
     "warning\ttest\tRequired parameter missing.\n" + emptyProgress,
     "missing\tgroup\tGroup missing or blank.\n", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Validation, ValidationCases, ::testing::ValuesIn(validationCases), CaseName());

} // namespace
