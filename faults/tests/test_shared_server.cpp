// A school server shared with other accounts (other services, staff logins, a compromised web
// application), seen from such an account: the password of a running bridge, the files a run
// leaves, a folder that account prepared, and hostile text in the database.
#include "faultsupport.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const struct passwd* Nobody()
{
    return getpwnam("nobody");
}

// The file's bytes as the account `nobody` reads them; "<refused>" when it cannot.
QByteArray ReadAsNobody(const QString& path)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "<no pipe>";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setgid(Nobody()->pw_gid) != 0 || setuid(Nobody()->pw_uid) != 0)
            _exit(2);
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<refused>");
        const ssize_t written = write(pipeFds[1], bytes.constData(), static_cast<size_t>(bytes.size()));
        _exit(written == bytes.size() ? 0 : 3);
    }
    close(pipeFds[1]);
    QByteArray bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return bytes;
}

// The host's encoding of a password with the built-in alphabet: each byte as two characters, the
// high four bits first.
QString Encoded(const QByteArray& plain)
{
    const char* alphabet = "K7QXM3ZW9PJR5TVH";
    QString text;
    for (const char c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        text += QLatin1Char(alphabet[byte >> 4]);
        text += QLatin1Char(alphabet[byte & 0x0F]);
    }
    return text;
}

class SharedServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(geteuid(), 0u) << "another account is played by root's child as nobody";
        ASSERT_NE(Nobody(), nullptr);
        ASSERT_TRUE(faults::Server::Shared().available()) << "the test database fixture did not run";
        database_ = std::make_unique<faults::PrivateDatabase>(faults::Server::Shared(),
                                                              faults::fixtureFile("rurizur_attendance.sql"),
                                                              QStringLiteral("shared"));
        faults::fillAttendance(*database_);
        database_->addTo(sandbox_);
        sandbox_.setChildSetup([] { umask(022); });
    }

    QStringList connection() const
    {
        return {QStringLiteral("--dsn=") + database_->dsn(), QStringLiteral("--user=") + database_->user()};
    }

    QStringList runArguments(const QString& folder, const QStringList& login) const
    {
        return QStringList{QStringLiteral("run"), QStringLiteral("--all"), QStringLiteral("--school=101"),
                           QStringLiteral("--path=") + folder} +
               connection() + login;
    }

    std::unique_ptr<faults::PrivateDatabase> database_;
    BridgeSandbox sandbox_;
};

// While a run waits for the school table, another account reads its command line: the password is
// not there in any spelling the host may use, and the run still logs in with it.
TEST_F(SharedServer, AnotherAccountDoesNotSeeThePasswordOfARunningBridge)
{
    const QString password = database_->password();
    const struct
    {
        const char* title;
        QStringList login;
        const char* environment; // RZ_PASSWORD, or nullptr
    } cases[] = {
        {"--pwd=", {QStringLiteral("--pwd=") + password}, nullptr},
        {"--pwd and its value apart", {QStringLiteral("--pwd"), password}, nullptr},
        {"--pwdencode=", {QStringLiteral("--pwdencode=") + Encoded(password.toLatin1())}, nullptr},
        {"from the environment", {}, "RZ_PASSWORD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        BridgeSandbox sandbox;
        database_->addTo(sandbox);
        if (c.environment != nullptr)
            sandbox.setEnvironment(QString::fromLatin1(c.environment), password);
        QProcess bridge;
        {
            faults::TableLock lock(database_->server(), database_->name(), QStringLiteral("SCHOOLS"));
            sandbox.start(bridge, runArguments(sandbox.outputDir(), c.login));
            ASSERT_NE(lock.waitForBlockedSession(database_->user()), 0);
            const QString proc = QStringLiteral("/proc/%1/").arg(bridge.processId());
            const QByteArray cmdline = ReadAsNobody(proc + QStringLiteral("cmdline"));
            EXPECT_TRUE(cmdline.contains("--school=101")) << cmdline.toStdString();
            EXPECT_FALSE(cmdline.contains(password.toLatin1())) << cmdline.toStdString();
            EXPECT_FALSE(cmdline.contains(Encoded(password.toLatin1()).toLatin1())) << cmdline.toStdString();
            // Nor does the process's own account find it in the environment any more.
            EXPECT_FALSE(
                BridgeSandbox::readFile(proc + QStringLiteral("environ")).contains(password.toLatin1()));
        }
        const BridgeRun run = finishedRun(bridge);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(password) || run.err.contains(password));
        for (const auto& [name, bytes] : faults::filesBelow(sandbox.root()))
            EXPECT_FALSE(bytes.contains(password.toLatin1())) << name.toStdString();
    }
}

// Under the usual umask 022 every file that holds students' data, and every folder the run made,
// is its owner's alone (or also its group's, when the administrator widens it); the status files
// and finished markers stay readable for the host.
TEST_F(SharedServer, FilesOfARunAreTheOwnersAloneWhateverTheUmask)
{
    const struct
    {
        const char* title;
        const char* setting; // RZ_SHARE_WITH_GROUP, or nullptr
        unsigned file;
        unsigned folder;
    } cases[] = {
        {"owner-only", nullptr, 0600, 0700},
        {"widened to the group", "1", 0640, 0750},
    };
    const QStringList readable = {QStringLiteral("BridgeStatus.tmp"),
                                  QStringLiteral("Data ExtractorStatus.tmp"), QStringLiteral("finished.tmp"),
                                  QStringLiteral("finished_bridge.tmp")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.setting != nullptr)
            sandbox_.setEnvironment(QStringLiteral("RZ_SHARE_WITH_GROUP"), QString::fromLatin1(c.setting));
        ASSERT_EQ(chmod(QFile::encodeName(sandbox_.root()).constData(), 0755), 0);
        const QString made = sandbox_.root() + QLatin1String("/") + QLatin1String(c.title);
        const QString folder = made + QStringLiteral("/district/101");
        const QString logs = made + QStringLiteral("/logs");
        // A first run and an update: the update file, the cache and the log copy are all there.
        for (int pass = 0; pass < 2; ++pass) {
            const BridgeRun run =
                sandbox_.run(runArguments(folder, {QStringLiteral("--pwd=") + database_->password(),
                                                   QStringLiteral("--logpath=") + logs}));
            ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        }
        QStringList kinds;
        QDirIterator it(made, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            struct stat st = {};
            ASSERT_EQ(lstat(QFile::encodeName(info.filePath()).constData(), &st), 0);
            const unsigned mode = st.st_mode & 07777;
            SCOPED_TRACE(info.filePath().toStdString());
            if (info.isDir()) {
                EXPECT_EQ(mode, c.folder);
            } else if (!readable.contains(info.fileName())) {
                EXPECT_EQ(mode, c.file);
            }
            kinds << info.suffix().toLower();
        }
        for (const char* kind : {"pef", "pde", "pdu", "db", "xml", "log"})
            EXPECT_TRUE(kinds.contains(QLatin1String(kind))) << "no ." << kind << " file was checked";
        // Another account reads nothing of it, though the folders above are open to all.
        EXPECT_EQ(ReadAsNobody(folder + QStringLiteral("/SchoolConfig.xml")), "<refused>");
        EXPECT_EQ(ReadAsNobody(logs + QStringLiteral("/Rurizur--101-") +
                               QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                               QStringLiteral(".log")),
                  "<refused>");
    }
}

// A folder that another account prepared (or may write in) is refused with one error line, and the
// run writes nothing there; a log file another account planted is not appended to.
TEST_F(SharedServer, AFolderAnotherAccountPreparedIsRefused)
{
    const uid_t nobody = Nobody()->pw_uid;
    const QString out = sandbox_.outputDir();
    const QString logs = sandbox_.root() + QStringLiteral("/logs");
    const QString logFile = out + QStringLiteral("/Rurizur--101-") +
                            QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                            QStringLiteral(".log");
    const struct
    {
        const char* title;
        QString folder; // made before the run, with owner and mode
        uid_t owner;
        mode_t mode;
        QStringList extra;
        QString planted; // a file of nobody's in the folder, or empty
        QString err;
    } cases[] = {
        {"output folder of another account",
         out,
         nobody,
         0755,
         {},
         {},
         QStringLiteral("Refused the folder ") + out +
             QStringLiteral(": it belongs to another account (user id %1).").arg(nobody)},
        {"output folder everyone may write",
         out,
         0,
         0777,
         {},
         {},
         QStringLiteral("Refused the folder ") + out + QStringLiteral(": other accounts can write in it.")},
        {"log folder of another account",
         logs,
         nobody,
         0700,
         {QStringLiteral("--logpath=") + logs},
         {},
         QStringLiteral("Refused the folder ") + logs +
             QStringLiteral(": it belongs to another account (user id %1).").arg(nobody)},
        {"log file of another account",
         out,
         0,
         0755,
         {},
         logFile,
         QStringLiteral("Refused the log file ") + logFile +
             QStringLiteral(": it belongs to another account (user id %1).").arg(nobody)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QDir(sandbox_.root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(c.folder));
        ASSERT_EQ(chown(QFile::encodeName(c.folder).constData(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(QFile::encodeName(c.folder).constData(), c.mode), 0);
        if (!c.planted.isEmpty()) {
            BridgeSandbox::writeFile(c.planted, "planted\n");
            ASSERT_EQ(chown(QFile::encodeName(c.planted).constData(), nobody, static_cast<gid_t>(-1)), 0);
        }
        const faults::Files before = faults::filesBelow(sandbox_.root());
        const BridgeRun run = sandbox_.run(
            runArguments(out, QStringList{QStringLiteral("--pwd=") + database_->password()} + c.extra));
        ASSERT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, QStringLiteral("error\tfile\t") + c.err + QLatin1Char('\n'));
        EXPECT_FALSE(run.out.contains(QLatin1String("bridge_complete"))) << run.out.toStdString();
        faults::Files after = faults::filesBelow(sandbox_.root());
        // The run's lock is taken before its log file is opened; nothing else may appear or change.
        if (!c.planted.isEmpty())
            after.erase(QDir(sandbox_.root()).relativeFilePath(out + QStringLiteral("/.bridge-run.lock")));
        faults::expectSameFiles(before, after);
    }
}

// Control characters from the database reach neither the host's files nor its pick-list lines: each
// becomes a blank, as TAB does.
TEST_F(SharedServer, ControlCharactersFromTheDatabaseBecomeBlanks)
{
    database_->psql(QStringLiteral(
        "UPDATE STUDENTS SET FIRST_NAME = 'A' || chr(27) || '[31m' || chr(7) || chr(11) || chr(1) || "
        "chr(127) || 'da' WHERE STUDENT_ID = '600001';"
        "UPDATE SCHOOLS SET SCHOOL_NAME = 'Attendance' || chr(27) || ']0;x' || chr(7) || ' High School';"
        "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = chr(27) || '[5mA' || chr(127) "
        "WHERE STUDENT_ID = '600001' AND ATTENDANCE_DATE = current_date AND COURSE_CODE = 'C1'"));
    const BridgeRun list =
        sandbox_.run(QStringList{QStringLiteral("params"), QStringLiteral("--paramkey=school"),
                                 QStringLiteral("--log=off")} +
                     connection() + QStringList{QStringLiteral("--pwd=") + database_->password()});
    ASSERT_EQ(list.exitCode, 0) << list.out.toStdString() << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("\tAttendance ]0;x  High School")))
        << list.out.toStdString();

    const BridgeRun run =
        sandbox_.run(runArguments(sandbox_.outputDir(), {QStringLiteral("--pwd=") + database_->password()}));
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    QByteArray pef;
    QByteArray pdu;
    for (const auto& [name, bytes] : faults::filesBelow(sandbox_.outputDir())) {
        if (name.endsWith(QLatin1String(".pef")))
            pef += bytes;
        else if (name.endsWith(QLatin1String(".PDU")))
            pdu += bytes;
    }
    EXPECT_TRUE(pef.contains("\tA [31m    da")) << "the student's first name";
    EXPECT_TRUE(pdu.contains(" [5mA ")) << "the mark's code";
    const QByteArray lines = list.out.toUtf8();
    for (const QByteArray* bytes :
         {&lines, static_cast<const QByteArray*>(&pef), static_cast<const QByteArray*>(&pdu)}) {
        int controls = 0;
        for (const char ch : *bytes) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte == 0x7F || (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n'))
                ++controls;
        }
        EXPECT_EQ(controls, 0);
    }
}

} // namespace
