// The bridge started by a hostile host, a careless administrator or a local attacker: no password
// shown, no line forged, no hang on a bad file, no write through a symbolic link.
#include "bridgeprocess.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

QStringList filled(const QStringList& arguments, const BridgeSandbox& sandbox)
{
    QStringList result = arguments;
    result.replaceInStrings(QStringLiteral("{out}"), sandbox.outputDir());
    result.replaceInStrings(QStringLiteral("{root}"), sandbox.root());
    return result;
}

// Every file the run left anywhere in the sandbox (status files, logs in any folder), by path.
QList<std::pair<QString, QByteArray>> filesLeft(const BridgeSandbox& sandbox)
{
    QList<std::pair<QString, QByteArray>> files;
    QDirIterator it(sandbox.root(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
            files.append({path, BridgeSandbox::readFile(path)});
    }
    return files;
}

// The lines of a text, split at CR and LF alike.
QStringList linesOf(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
}

// ---------------------------------------------------------------------------------------------
// The password never shows

struct SecretCase
{
    const char* name;
    QStringList arguments;
    const char* secret;
    bool refused;       // the command line is refused with the usage text
    const char* status; // the status file after the time, or nullptr for none
};

void PrintTo(const SecretCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordCases : public ::testing::TestWithParam<SecretCase>
{
};

TEST_P(PasswordCases, PasswordShownNowhere)
{
    const SecretCase& c = GetParam();
    const BridgeSandbox sandbox;
    const BridgeRun run = sandbox.run(filled(c.arguments, sandbox));
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.err.startsWith(QLatin1String("Usage: ")), c.refused) << run.err.toStdString();
    const QString secret = QString::fromLatin1(c.secret);
    EXPECT_FALSE(run.out.contains(secret)) << run.out.toStdString();
    EXPECT_FALSE(run.err.contains(secret)) << run.err.toStdString();
    for (const auto& [path, bytes] : filesLeft(sandbox))
        EXPECT_FALSE(bytes.contains(c.secret)) << path.toStdString();
    if (c.status != nullptr) {
        EXPECT_EQ(maskStatusTime(sandbox.statusFile()),
                  QStringLiteral("<time>\t") +
                      QString::fromLatin1(c.status)
                          .replace(QStringLiteral("{exe}"), QStringLiteral(RZ_BRIDGE_EXE))
                          .replace(QStringLiteral("{out}"), sandbox.outputDir()) +
                      QStringLiteral("\r\n"));
    }
}

const SecretCase passwordCases[] = {
    // An option without its value before the password: the value was read twice, once as a command word.
    {"AfterValuelessOption",
     {"run", "--path={out}", "--dsn=x", "--user", "--pwd=SECRETPW1", "--school=1", "--validate=0"},
     "SECRETPW1",
     false,
     nullptr},
    {"ValueStartingWithDashes",
     {"run", "--path={out}", "--dsn=x", "--user=u", "--pwd=--SECRETPW1", "--school=1", "--validate=0"},
     "SECRETPW1",
     false,
     "Succeeded\tSucceeded"},
    {"SeparateValueStartingWithDashes",
     {"run", "--path={out}", "--dsn=x", "--user=u", "--pwd", "--SECRETPW2", "--school=1"},
     "SECRETPW2",
     true,
     "Failed\targs: {exe}, run, --path={out}, --dsn=x, --user=u, --pwd, , --school=1"},
    {"EncodedSeparateValueStartingWithDash",
     {"run", "--path={out}", "--pwdencode", "-SECRETPW3"},
     "SECRETPW3",
     true,
     "Failed\targs: {exe}, run, --path={out}, --pwdencode, "},
    {"EmptyValueThenTheSecret",
     {"run", "--path={out}", "--pwd=", "SECRETPW4"},
     "SECRETPW4",
     true,
     "Failed\targs: {exe}, run, --path={out}, --pwd=, "},
};

INSTANTIATE_TEST_SUITE_P(Hardening, PasswordCases, ::testing::ValuesIn(passwordCases), CaseName());

// A value after '=' is a value, whatever it starts with.
TEST(Hardening, NegativeValidationNumberIsAValue)
{
    const BridgeSandbox sandbox;
    const BridgeRun run = sandbox.run({QStringLiteral("version"), QStringLiteral("--validate=-1")});
    EXPECT_EQ(run.exitCode, -1 & 0xff);
    EXPECT_EQ(run.err, QString());
    EXPECT_EQ(run.out, HostText::emptyProgress);
}

// ---------------------------------------------------------------------------------------------
// Outside text cannot forge lines

struct InjectionCase
{
    const char* name;
    QStringList arguments;
    // A line start that only a forged line could have, in any stream or file.
    const char* forged;
    // What must show instead, on one line: in the host's streams, or else in a file left behind.
    const char* shown;
};

void PrintTo(const InjectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class InjectionCases : public ::testing::TestWithParam<InjectionCase>
{
};

TEST_P(InjectionCases, NoLineForged)
{
    const InjectionCase& c = GetParam();
    const BridgeSandbox sandbox;
    const BridgeRun run = sandbox.run(filled(c.arguments, sandbox));
    ASSERT_FALSE(run.crashed);
    const QString forged = QString::fromLatin1(c.forged);
    const QString shown =
        QString(QString::fromLatin1(c.shown)).replace(QStringLiteral("{out}"), sandbox.outputDir());

    bool found = false;
    // The usage text is several lines by design and names no value.
    const QString protocolErr = run.err.startsWith(QLatin1String("Usage: ")) ? QString() : run.err;
    for (const QString& stream : {run.out, protocolErr}) {
        for (const QString& line : linesOf(stream)) {
            EXPECT_FALSE(line.startsWith(forged)) << line.toStdString();
            found = found || line.contains(shown);
        }
    }
    for (const auto& [path, bytes] : filesLeft(sandbox)) {
        for (const QString& line : linesOf(QString::fromUtf8(bytes))) {
            EXPECT_FALSE(line.startsWith(forged)) << path.toStdString() << ": " << line.toStdString();
            found = found || line.contains(shown);
        }
        if (QFileInfo(path).fileName() == QLatin1String("Data ExtractorStatus.tmp")) {
            // One line of three fields.
            EXPECT_EQ(bytes.count("\r\n"), 1);
            EXPECT_EQ(bytes.count('\n'), 1);
            EXPECT_EQ(bytes.count('\t'), 2);
        }
    }
    EXPECT_TRUE(found) << "nowhere: " << shown.toStdString();
}

const InjectionCase injectionCases[] = {
    {"ParamKey",
     {"params", "--paramkey=x\nerror\tinjected"},
     "error\tinjected",
     "warning\tparamkey\tx error injected does not exist in this Application."},
    {"UnknownOption", {"version", "--no\nsuch"}, "such", "\tUnknown option --no such"},
    {"UnknownCommand",
     {"no\nsuch"},
     "such",
     "error\tApp Problem\tThis command has not been defined: no such"},
    {"DefaultsPath", {"defaults", "--path=/x\nerror\tx"}, "error\tx", "\tCould not open: /x error x"},
    {"OutputFolder",
     {"run", "--path={out}/o\nut", "--dsn=x", "--user=u", "--pwd=p", "--school=1", "--validate=0"},
     "ut",
     "AppBase::LogHeader: path={out}/o ut"},
    {"FailedRunGetsNoSecondStatusLine",
     {"run", "--path={out}", "--x\r\n2026/12/13 00:00:00\tSucceeded\tSucceeded"},
     "2026/12/13 00:00:00",
     "Failed\targs: "},
    {"LogFileLine",
     {"run", "--path={out}", "--dsn=x", "--user=u", "--pwd=p", "--school=1", "--validate=0",
      "--inactivedate=1\r\nRurizur: 00:00:00: Error         x: fake"},
     "Rurizur: 00:00:00: Error",
     "inactivedate=1  Rurizur: 00:00:00: Error         x: fake"},
};

INSTANTIATE_TEST_SUITE_P(Hardening, InjectionCases, ::testing::ValuesIn(injectionCases), CaseName());

// ---------------------------------------------------------------------------------------------
// Bad configuration files are refused at once

struct BadFileCase
{
    const char* name;
    // Puts the thing named QVConfig.xml at the path.
    void (*make)(const QString& path);
    const char* problem;
};

void PrintTo(const BadFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadFileCases : public ::testing::TestWithParam<BadFileCase>
{
};

TEST_P(BadFileCases, DefaultsRefusesFile)
{
    const BadFileCase& c = GetParam();
    const BridgeSandbox sandbox;
    const QString path = sandbox.root() + QStringLiteral("/conf/QVConfig.xml");
    QDir().mkpath(sandbox.root() + QStringLiteral("/conf"));
    c.make(path);
    const BridgeRun run = sandbox.run({QStringLiteral("defaults"), QStringLiteral("--path=") + path});
    ASSERT_FALSE(run.crashed) << "hung or crashed";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(maskLogTimes(run.out), QStringLiteral("start_progress\t0\nlog\tWarning      \t<time>\t"
                                                    "SISConfig::commandDefaults\t") +
                                         QString::fromLatin1(c.problem) + path +
                                         QStringLiteral("\nend_progress\n"));
    EXPECT_EQ(run.err, QString());
}

const BadFileCase badFileCases[] = {
    {"Pipe", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
     "Not a regular file: "},
    {"LinkToEndlessDevice",
     [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
     "Not a regular file: "},
    {"LargerThan16MB",
     [](const QString& path) {
         BridgeSandbox::writeFile(path, "<QVSchoolConfFile>");
         ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 16 * 1024 * 1024 + 1), 0);
     },
     "File too large (over 16 MB): "},
};

INSTANTIATE_TEST_SUITE_P(Hardening, BadFileCases, ::testing::ValuesIn(badFileCases), CaseName());

// A pipe or an endless device named SchoolConfig.xml in the output folder reads as no stored settings.
TEST(Hardening, RunReadsNoSchoolConfigThatIsNoFile)
{
    const struct
    {
        const char* title;
        void (*make)(const QString& path);
    } cases[] = {
        {"pipe",
         [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"link to an endless device",
         [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const BridgeSandbox sandbox;
        QDir().mkpath(sandbox.outputDir());
        c.make(sandbox.outputDir() + QStringLiteral("/SchoolConfig.xml"));
        const BridgeRun run =
            sandbox.run({QStringLiteral("run"), QStringLiteral("--path=") + sandbox.outputDir(),
                         QStringLiteral("--dsn=NoSuchDsn"), QStringLiteral("--user=u"),
                         QStringLiteral("--pwd=p"), QStringLiteral("--school=1")});
        ASSERT_FALSE(run.crashed) << "hung or crashed";
        // No database behind the data source: the run fails, after the settings were read.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(maskStatusTime(sandbox.statusFile()),
                  QStringLiteral("<time>\tFailed\tFailed on extraction.\r\n"));
    }
}

// ---------------------------------------------------------------------------------------------
// No write through a symbolic link

struct LinkCase
{
    const char* name;
    QStringList arguments;
    const char* linkName; // in the output folder; "{today}" is today's date
    const char* written;  // what the file there holds afterwards, as a regular file; nullptr: left alone
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkCases : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(LinkCases, TargetLeftAlone)
{
    const LinkCase& c = GetParam();
    const BridgeSandbox sandbox;
    const QString victim = sandbox.root() + QStringLiteral("/victim.txt");
    BridgeSandbox::writeFile(victim, "precious\n");
    QDir().mkpath(sandbox.outputDir());
    const QString link = sandbox.outputDir() + QLatin1Char('/') +
                         QString::fromLatin1(c.linkName).replace(QStringLiteral("{today}"), today());
    ASSERT_TRUE(QFile::link(victim, link));

    const BridgeRun run = sandbox.run(filled(c.arguments, sandbox));
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(BridgeSandbox::readFile(victim), QByteArray("precious\n"));
    if (c.written != nullptr) {
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_EQ(maskStatusTime(BridgeSandbox::readFile(link)), QString::fromLatin1(c.written));
    }
}

const LinkCase linkCases[] = {
    {"StatusFile",
     {"version", "--path={out}"},
     "Data ExtractorStatus.tmp",
     "<time>\tSucceeded\tSucceeded\r\n"},
    {"RunMarker",
     {"run", "--path={out}", "--dsn=x", "--user=u", "--pwd=p", "--school=12", "--validate=0"},
     "BridgeStatus.tmp",
     "<time>\tExtract Running\r\n"},
    {"DatedLogFile",
     {"run", "--path={out}", "--dsn=x", "--user=u", "--pwd=p", "--school=12", "--validate=0"},
     "Rurizur--12-{today}.log",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Hardening, LinkCases, ::testing::ValuesIn(linkCases), CaseName());

TEST(Hardening, DanglingSchoolConfigLinkCreatesNothing)
{
    const BridgeSandbox sandbox;
    QDir().mkpath(sandbox.outputDir());
    const QString target = sandbox.root() + QStringLiteral("/planted.xml");
    ASSERT_TRUE(QFile::link(target, sandbox.outputDir() + QStringLiteral("/SchoolConfig.xml")));
    const BridgeRun run = sandbox.run({QStringLiteral("run"), QStringLiteral("--path=") + sandbox.outputDir(),
                                       QStringLiteral("--dsn=NoSuchDsn"), QStringLiteral("--user=u"),
                                       QStringLiteral("--pwd=p"), QStringLiteral("--school=1")});
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(Hardening, RefusedDefaultsCommandMakesNoFolderOfTheConfigFile)
{
    const BridgeSandbox sandbox;
    const QString file = sandbox.root() + QStringLiteral("/cfg/QVConfig.xml");
    const BridgeRun run = sandbox.run(
        {QStringLiteral("defaults"), QStringLiteral("--path=") + file, QStringLiteral("--bogus")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(sandbox.root() + QStringLiteral("/cfg")));
}

TEST(Hardening, OverlongSchoolStillGetsALog)
{
    const BridgeSandbox sandbox;
    const QString school(300, QLatin1Char('9'));
    const BridgeRun run =
        sandbox.run({QStringLiteral("run"), QStringLiteral("--path=") + sandbox.outputDir(),
                     QStringLiteral("--dsn=x"), QStringLiteral("--user=u"), QStringLiteral("--pwd=p"),
                     QStringLiteral("--school=") + school, QStringLiteral("--validate=0")});
    EXPECT_EQ(run.exitCode, 0);
    // "Rurizur--" and the school, cut so that the name with "-yyyy-mm-dd.log" takes 255 bytes.
    const QString name = QStringLiteral("Rurizur--") + QString(231, QLatin1Char('9')) + QLatin1Char('-') +
                         today() + QStringLiteral(".log");
    ASSERT_EQ(name.size(), 255);
    const QByteArray log = BridgeSandbox::readFile(sandbox.outputDir() + QLatin1Char('/') + name);
    ASSERT_FALSE(log.isNull());
    EXPECT_TRUE(log.contains("Command: run"));
}

} // namespace
