// The defaults command: the host's QVConfig.xml, found by search or named by --path, reported as
// setting lines per school configuration.
#include "bridgeprocess.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QDir>
#include <QFileInfo>

namespace {

// Two schools, the second nested inside a Group element, so the reader must find QVSchoolConf at
// any depth; the second has no SISDSN attribute.
const QByteArray twoSchools = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<QVSchoolConfFile>\n"
                              "  <QVSchoolConf SISImportFolder=\"/srv/import/12\" SISDSN=\"Rurizur\" "
                              "SISUserName=\"admin\" SISPassword=\"Z7ZQ\" SchoolNumber=\"12\"/>\n"
                              "  <Group>\n"
                              "    <QVSchoolConf SISImportFolder=\"/srv/import/7\" SISUserName=\"clerk\" "
                              "SISPassword=\"WX\" SchoolNumber=\"7\"/>\n"
                              "  </Group>\n"
                              "</QVSchoolConfFile>\n";

// One block of five setting lines per school, in document order; start_progress counts schools, 2
// here, and the absent SISDSN of school 7 gives an empty dsn value.
const QString twoSchoolLines = QStringLiteral("start_progress\t2\n"
                                              "start_setting\n"
                                              "setting\tdefault\tpath\t/srv/import/12\n"
                                              "setting\tconnection\tdsn\tRurizur\n"
                                              "setting\tconnection\tuser\tadmin\n"
                                              "setting\tconnection\tpwdencode\tZ7ZQ\n"
                                              "setting\tschool\tschool\t12\n"
                                              "end_setting\n"
                                              "start_setting\n"
                                              "setting\tdefault\tpath\t/srv/import/7\n"
                                              "setting\tconnection\tdsn\t\n"
                                              "setting\tconnection\tuser\tclerk\n"
                                              "setting\tconnection\tpwdencode\tWX\n"
                                              "setting\tschool\tschool\t7\n"
                                              "end_setting\n"
                                              "end_progress\n");

using HostText::emptyProgress;

// content is written to the file named by --path; out is the exact stdout expected.
struct FileCase
{
    const char* name;
    QByteArray content;
    int exitCode;
    QString out;
};

// Test names show the case name, not its bytes.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class NamedFileCases : public ::testing::TestWithParam<FileCase>
{
};

// Naming the file with --path skips the search, so unlike SearchCases no appPath log line comes
// first.
TEST_P(NamedFileCases, ReadsFileGivenByPath)
{
    const FileCase& c = GetParam();
    const BridgeSandbox sandbox;
    const QString file = sandbox.root() + QStringLiteral("/conf/QVConfig.xml");
    BridgeSandbox::writeFile(file, c.content);
    const BridgeRun run = sandbox.run({QStringLiteral("defaults"), QStringLiteral("--path=") + file});
    // Stop on a crash: the exit code and streams would then mean nothing.
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The explanations of a failure go to the log file only.
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, QString());
}

// A malformed file, or one whose root is not QVSchoolConfFile, exits 1 with an empty progress
// block and no settings at all; BrokenAfterASchool prints nothing even for its complete first
// school. A well-formed file without schools succeeds with the same block, missing attributes give
// empty values rather than a failure, and a declared entity makes the file fail.
const FileCase namedFileCases[] = {
    {"TwoSchoolsAnyDepth", twoSchools, 0, twoSchoolLines},
    {"NoSchool", "<QVSchoolConfFile/>", 0, emptyProgress},
    {"EmptyFile", "", 1, emptyProgress},
    {"NotXml", "QVSchoolConfFile", 1, emptyProgress},
    {"OtherRoot", "<QVConfig><QVSchoolConf SchoolNumber=\"1\"/></QVConfig>", 1, emptyProgress},
    {"AllAttributesMissing", "<QVSchoolConfFile><QVSchoolConf/></QVSchoolConfFile>", 0,
     "start_progress\t1\nstart_setting\n"
     "setting\tdefault\tpath\t\nsetting\tconnection\tdsn\t\nsetting\tconnection\tuser\t\n"
     "setting\tconnection\tpwdencode\t\nsetting\tschool\tschool\t\n"
     "end_setting\nend_progress\n"},
    // A value written with character references for LF and TAB stays in its field on one line.
    {"BreaksInValues",
     "<QVSchoolConfFile><QVSchoolConf SISDSN=\"a&#10;error&#9;injected\" SchoolNumber=\"1&#9;2\"/>"
     "</QVSchoolConfFile>",
     0,
     "start_progress\t1\nstart_setting\n"
     "setting\tdefault\tpath\t\nsetting\tconnection\tdsn\ta error injected\nsetting\tconnection\tuser\t\n"
     "setting\tconnection\tpwdencode\t\nsetting\tschool\tschool\t1 2\n"
     "end_setting\nend_progress\n"},
    // 40,000 attributes the bridge does not use around one it does.
    {"ManyAttributes",
     [] {
         // The lambda runs once when the table is built: 20,000 unused attributes, then
         // SchoolNumber, then 20,000 more.
         QByteArray d = "<QVSchoolConfFile><QVSchoolConf";
         for (int i = 0; i < 20000; ++i)
             d += " a" + QByteArray::number(i) + "=\"x\"";
         d += " SchoolNumber=\"12\"";
         for (int i = 20000; i < 40000; ++i)
             d += " a" + QByteArray::number(i) + "=\"x\"";
         return d + "/></QVSchoolConfFile>";
     }(),
     0,
     "start_progress\t1\nstart_setting\n"
     "setting\tdefault\tpath\t\nsetting\tconnection\tdsn\t\nsetting\tconnection\tuser\t\n"
     "setting\tconnection\tpwdencode\t\nsetting\tschool\tschool\t12\n"
     "end_setting\nend_progress\n"},
    {"EntityDeclared",
     "<!DOCTYPE QVSchoolConfFile [<!ENTITY a \"aaaa\">]><QVSchoolConfFile><QVSchoolConf SISDSN=\"&a;\"/>"
     "</QVSchoolConfFile>",
     1, emptyProgress},
    {"BrokenAfterASchool",
     "<QVSchoolConfFile><QVSchoolConf SchoolNumber=\"1\"/><QVSchoolConf SchoolNumber=\"2\">", 1,
     emptyProgress},
};

INSTANTIATE_TEST_SUITE_P(Defaults, NamedFileCases, ::testing::ValuesIn(namedFileCases), CaseName());

// An unopenable file named by --path becomes a Warning log line on stdout inside a progress block
// counting 0, with exit 1. Level names are padded to the width of 'Informational': 'Warning' has 7
// letters and takes 6 spaces to reach 13.
TEST(Defaults, UnreadableFileLoggedOnConsole)
{
    const BridgeSandbox sandbox;
    const QString file = sandbox.root() + QStringLiteral("/nowhere/QVConfig.xml");
    const BridgeRun run = sandbox.run({QStringLiteral("defaults"), QStringLiteral("--path=") + file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(maskLogTimes(run.out),
              QStringLiteral("start_progress\t0\nlog\tWarning      \t<time>\tSISConfig::commandDefaults"
                             "\tCould not open: ") +
                  file + QStringLiteral("\nend_progress\n"));
}

// configFolder is relative to the data folder; found says whether twoSchoolLines or the empty
// block is expected after the appPath line.
struct SearchCase
{
    const char* name;
    const char* configFolder; // below the data folder; nullptr: no file at all
    int exitCode;
    bool found;
};

// Test names show the case name, not its bytes.
void PrintTo(const SearchCase& c, std::ostream* os)
{
    *os << c.name;
}

class SearchCases : public ::testing::TestWithParam<SearchCase>
{
};

// Without --path the bridge first logs the folder it starts from, dataHome plus /Quorvane/Rurizur,
// whatever folder the file was put in; times are masked to '<time>' before comparing.
TEST_P(SearchCases, FindsFileInHostDataFolder)
{
    const SearchCase& c = GetParam();
    const BridgeSandbox sandbox;
    if (c.configFolder != nullptr)
        BridgeSandbox::writeFile(sandbox.dataHome() + QLatin1Char('/') + QString::fromLatin1(c.configFolder) +
                                     QStringLiteral("/QVConfig.xml"),
                                 twoSchools);
    const BridgeRun run = sandbox.run({QStringLiteral("defaults")});
    EXPECT_EQ(run.exitCode, c.exitCode);
    const QString appPathLine =
        QStringLiteral("log\tInformational\t<time>\tSISConfig::AppDataPath\tappPath: ") + sandbox.dataHome() +
        QStringLiteral("/Quorvane/Rurizur\n");
    EXPECT_EQ(maskLogTimes(run.out), appPathLine + (c.found ? twoSchoolLines : emptyProgress));
}

// NoFile exits 1 with only the appPath line and an empty block; the other rows reach the same file
// from different places.
const SearchCase searchCases[] = {
    {"OwnFolder", "Quorvane/Rurizur", 0, true},
    {"SiblingFolder", "Quorvane/Other", 0, true},
    {"NoFile", nullptr, 1, false},
    // Quorvane has no sub-folder: the search stays in Quorvane itself.
    {"HostFolderItself", "Quorvane", 0, true},
};

INSTANTIATE_TEST_SUITE_P(Defaults, SearchCases, ::testing::ValuesIn(searchCases), CaseName());

// With sub-folders Alpha and Beta present, the bridge looks only in Beta, the later one, so the
// file in Quorvane itself is missed and opening Beta/QVConfig.xml fails with exit 1.
TEST(Defaults, SearchEndsInLastSubFolderOfHostFolder)
{
    const BridgeSandbox sandbox;
    BridgeSandbox::writeFile(sandbox.dataHome() + QStringLiteral("/Quorvane/QVConfig.xml"), twoSchools);
    QDir().mkpath(sandbox.dataHome() + QStringLiteral("/Quorvane/Alpha"));
    QDir().mkpath(sandbox.dataHome() + QStringLiteral("/Quorvane/Beta"));
    const BridgeRun run = sandbox.run({QStringLiteral("defaults")});
    EXPECT_EQ(run.exitCode, 1);
    const QString expected = sandbox.dataHome() + QStringLiteral("/Quorvane/Beta/QVConfig.xml");
    EXPECT_EQ(maskLogTimes(run.out),
              QStringLiteral("log\tInformational\t<time>\tSISConfig::AppDataPath\tappPath: ") +
                  sandbox.dataHome() +
                  QStringLiteral("/Quorvane/Rurizur\nstart_progress\t0\nlog\tWarning      \t<time>\t"
                                 "SISConfig::commandDefaults\tCould not open: ") +
                  expected + QStringLiteral("\nend_progress\n"));
}

// A path to a missing file is only opened for reading: neither the file nor its conf folder is
// created.
TEST(Defaults, PathNamingMissingFileCreatesNothing)
{
    const BridgeSandbox sandbox;
    const QString file = sandbox.root() + QStringLiteral("/conf/QVConfig.xml");
    EXPECT_EQ(sandbox.run({QStringLiteral("defaults"), QStringLiteral("--path=") + file}).exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(sandbox.root() + QStringLiteral("/conf")));
}

TEST(Defaults, MissingDataFolderReportedWithItsOwnPath)
{
    BridgeSandbox sandbox;
    // A data folder that cannot exist: its parent is a regular file.
    BridgeSandbox::writeFile(sandbox.root() + "/blocker", "not a folder");
    const QString dataFolder = sandbox.root() + QStringLiteral("/blocker/share");
    // The appPath in the expected log shows the bridge takes its data folder from this variable.
    sandbox.setEnvironment(QStringLiteral("XDG_DATA_HOME"), dataFolder);
    const BridgeRun run = sandbox.run({QStringLiteral("defaults")});
    EXPECT_EQ(run.exitCode, 1);
    // The warning names that folder itself, without the /Quorvane/Rurizur suffix seen in
    // SearchCases, and comes before an empty progress block.
    EXPECT_EQ(maskLogTimes(run.out),
              QStringLiteral("log\tWarning      \t<time>\tSISConfig::AppDataPath\tappPath: ") + dataFolder +
                  QStringLiteral(" doesn't exist or is blank\n") + emptyProgress);
}

} // namespace
