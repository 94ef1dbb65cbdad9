// The attendance promise across the school calendar, half-finished runs and the host's clock: a
// seeded model of random steps against the real program (RZ_MODEL_STEPS and RZ_MODEL_SEED for a
// long run; bench/attendance_model runs many), and the sequences that once broke it as fixed cases.
#include "scale/tests/attendancemodel.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using attendancemodel::Model;
using attendancemodel::Outcome;

unsigned EnvNumber(const char* name, unsigned fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::atol(text) > 0 ? static_cast<unsigned>(std::atol(text)) : fallback;
}

const char* Name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Succeeded:
        return "succeeded";
    case Outcome::Failed:
        return "failed";
    case Outcome::Killed:
        return "killed";
    }
    return "?";
}

// A run that ended well leaves the host equal to Rurizur.
#define EXPECT_HOST_EQUAL(model, context)                                                                    \
    do {                                                                                                     \
        const std::string difference = (model).CheckHost();                                                  \
        EXPECT_EQ(difference, "") << (context) << "\n" << (model).LastRun().out.toStdString();               \
    } while (false)

class AttendanceModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(faults::Server::Shared().available()) << "the test database fixture did not run";
    }
};

// ---- The model ----------------------------------------------------------------------------------

// The runs the host starts, and how often each comes (out of the weights' sum).
struct RunKind
{
    const char* what;
    Outcome (Model::*run)();
    // It cannot read what decides its rows: it must fail and publish nothing.
    bool mustFail;
    unsigned weight;
};
const RunKind kRunKinds[] = {
    {"run", &Model::RunUpdate, false, 10},
    {"run --all", &Model::RunFull, false, 1},
    {"run killed once its update file was published", &Model::RunKilledAfterPublishing, false, 2},
    {"run killed at a random moment", &Model::RunKilledAtRandom, false, 2},
    {"run whose flagging fails", &Model::RunWithFailingFlagging, false, 1},
    {"run without a readable catalogue", &Model::RunWithoutCatalogue, true, 1},
    {"run without a readable SCHOOLS", &Model::RunWithoutSchools, true, 1},
    {"run whose student look-up fails part-way", &Model::RunWithFailingLookUp, true, 1},
    {"run after the host took its files away", &Model::RunAfterTheHostTookItsFiles, false, 1},
};

const RunKind& PickRun(std::mt19937& random)
{
    unsigned total = 0;
    for (const RunKind& kind : kRunKinds)
        total += kind.weight;
    unsigned pick = static_cast<unsigned>(random() % total);
    for (const RunKind& kind : kRunKinds) {
        if (pick < kind.weight)
            return kind;
        pick -= kind.weight;
    }
    return kRunKinds[0];
}

// Days the calendar must be run on: the last day of a year, the summer between two years, the first
// day of the next year.
const QDate kCalendarDays[] = {QDate(2026, 6, 26), QDate(2026, 7, 20), QDate(2026, 8, 31)};

TEST_F(AttendanceModelTest, RandomStepsKeepTheHostEqualToRurizur)
{
    const unsigned seed = EnvNumber("RZ_MODEL_SEED", 20261214);
    const int steps = static_cast<int>(EnvNumber("RZ_MODEL_STEPS", 40));
    Model model(seed);
    std::string history = "seed " + std::to_string(seed) + " (RZ_MODEL_SEED), steps:\n";
    const auto note = [&](const std::string& text) {
        history += model.Now().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString() + " " + text + "\n";
    };
    const QDateTime first = model.Now();
    const QDateTime last(QDate(2026, 9, 25), QTime(10, 0), Qt::UTC);

    ASSERT_EQ(model.Run("--all"), Outcome::Succeeded) << model.LastRun().out.toStdString();
    note("run --all");
    EXPECT_HOST_EQUAL(model, history);

    std::mt19937& random = model.Random();
    std::vector<const RunKind*> firstRuns;
    for (const RunKind& kind : kRunKinds)
        firstRuns.push_back(&kind);
    std::shuffle(firstRuns.begin(), firstRuns.end(), random);
    for (int step = 1; step <= steps && !HasFailure(); ++step) {
        // The clock goes its way from late May to late September, landing on each calendar day; now
        // and then it steps back an hour (the autumn hour) or a day (a corrected server clock).
        const QDateTime due = first.addSecs(first.secsTo(last) * step / steps);
        QDateTime next = due.addSecs(static_cast<int>(random() % 7200));
        for (const QDate& day : kCalendarDays) {
            if (model.Now().date() < day && day < next.date())
                next = QDateTime(day, QTime(7 + static_cast<int>(random() % 10), 0), Qt::UTC);
        }
        const unsigned clock = random() % 20;
        if (clock == 0)
            next = model.Now().addSecs(-3600);
        else if (clock == 1)
            next = model.Now().addDays(-1);
        // A step back never crosses the first day of a school year: the year would change back, a
        // changed configuration, which starts the attendance history afresh by design and cannot
        // withdraw what changed at the host meanwhile.
        const bool yearStays = attendancemodel::YearOn(next.date()).name ==
                               std::string(attendancemodel::YearOn(model.Now().date()).name);
        if (next > model.Now() || (clock <= 1 && yearStays))
            model.SetClock(next);

        // Rurizur changes as a school does.
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < changes; ++k) {
            switch (random() % 8) {
            case 0:
            case 1:
                model.AddMarks(1 + static_cast<int>(random() % 4));
                note("marks added");
                break;
            case 2:
                model.AddMarks(1, 7);
                note("a mark planned ahead");
                break;
            case 3:
                model.ChangeCodes(1 + static_cast<int>(random() % 2));
                note("codes changed");
                break;
            case 4:
                model.ClearCodes(1);
                note("a code cleared");
                break;
            case 5:
                model.DeleteMarks(1);
                note("marks deleted");
                break;
            case 6:
                note(model.DeleteMarkOnOverlapStart() ? "a mark of the overlap's first day deleted"
                                                      : "no mark on the overlap's first day");
                break;
            default:
                if (random() % 4 == 0) {
                    model.DeleteClassMarksOfOverlap();
                    note("every class mark of the overlap deleted");
                }
                break;
            }
        }

        const std::size_t filesBefore = model.ImportedFiles();
        // Every kind of run once early on, in an order of the seed's, then as they come.
        const RunKind& kind =
            step <= static_cast<int>(std::size(kRunKinds)) ? *firstRuns[step - 1] : PickRun(random);
        const Outcome outcome = (model.*kind.run)();
        const std::string what = kind.what;
        note(what + ": " + Name(outcome));
        if (kind.mustFail) {
            EXPECT_EQ(outcome, Outcome::Failed) << history << model.LastRun().out.toStdString();
            EXPECT_EQ(model.ImportedFiles(), filesBefore) << "a failed run published an update file\n"
                                                          << history;
        } else if (outcome == Outcome::Succeeded) {
            EXPECT_HOST_EQUAL(model, history);
        } else {
            EXPECT_EQ(outcome, Outcome::Killed) << history << model.LastRun().out.toStdString();
        }
    }
    // Whatever happened before, the next run that ends well makes the host equal to Rurizur.
    ASSERT_EQ(model.Run(), Outcome::Succeeded) << history << model.LastRun().out.toStdString();
    EXPECT_HOST_EQUAL(model, history);
}

// ---- The sequences that broke the promise -------------------------------------------------------

// Between two school years the year read stays the one that ended; the next year starts once.
TEST_F(AttendanceModelTest, TheSummerKeepsTheYearThatEnded)
{
    Model model(1);
    ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
    for (const QDate day : {QDate(2026, 6, 26), QDate(2026, 7, 1), QDate(2026, 8, 30), QDate(2026, 8, 31)}) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        model.SetClock(QDateTime(day, QTime(9, 0), Qt::UTC));
        model.AddMarks(3);
        ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
        EXPECT_HOST_EQUAL(model, "");
        const bool yearChanges = day == QDate(2026, 8, 31);
        EXPECT_EQ(model.LastRun().out.contains(QStringLiteral("Year Changed.")), yearChanges)
            << model.LastRun().out.toStdString();
    }
}

// A mark written into a published update file whose flagging never happened (the run died, or the
// flagging failed) may have reached the host: when Rurizur drops it or changes it back, the host
// hears of it.
TEST_F(AttendanceModelTest, APublishedMarkNotFlaggedIsStillWithdrawn)
{
    const struct
    {
        const char* name;
        bool killed;
        const char* then;
    } cases[] = {
        {"killed, code cleared", true,
         "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = NULL, LAST_UPDATED = '2026-05-25 12:00' WHERE "
         "COURSE_CODE = 'NEW'"},
        {"flagging failed, code cleared", false,
         "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = NULL, LAST_UPDATED = '2026-05-25 12:00' WHERE "
         "COURSE_CODE = 'NEW'"},
        {"killed, changed back", true,
         "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = 'A', ABSENCE = 1, TARDY = 0, LAST_UPDATED = "
         "'2026-05-25 12:00' WHERE COURSE_CODE = 'MATH' AND STUDENT_ID = '600002' AND ATTENDANCE_DATE = "
         "'2026-05-20'"},
        {"flagging failed, changed back", false,
         "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = 'A', ABSENCE = 1, TARDY = 0, LAST_UPDATED = "
         "'2026-05-25 12:00' WHERE COURSE_CODE = 'MATH' AND STUDENT_ID = '600002' AND ATTENDANCE_DATE = "
         "'2026-05-20'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model(2);
        ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
        model.SetClock(model.Now().addSecs(600));
        // A new mark, and a mark sent as A changed to T.
        model.Sql(QStringLiteral(
            "INSERT INTO CLASS_ATTENDANCE_DETAIL (SCHOOL_CODE, SCHOOL_YEAR, STUDENT_ID, ATTENDANCE_DATE, "
            "ATTENDANCE_CODE, COURSE_CODE, COURSE_SECTION, ABSENCE, TARDY, LAST_UPDATED, CREATED_ON) VALUES "
            "('101', '2025-26', '600001', '2026-05-25', 'A', 'NEW', '1', 1, 0, '2026-05-25 10:05', "
            "'2026-05-25 10:05');"
            "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = 'T', ABSENCE = 0, TARDY = 1, LAST_UPDATED "
            "= "
            "'2026-05-25 10:05' WHERE COURSE_CODE = 'MATH' AND STUDENT_ID = '600002' AND ATTENDANCE_DATE = "
            "'2026-05-20'"));
        const Outcome outcome = c.killed ? model.RunKilledAfterPublishing() : model.RunWithFailingFlagging();
        EXPECT_EQ(outcome, c.killed ? Outcome::Killed : Outcome::Succeeded)
            << model.LastRun().out.toStdString();
        if (!c.killed) {
            EXPECT_TRUE(
                model.LastRun().out.contains(QStringLiteral("warn_progress\tAttendance: the marks of the "
                                                            "update file could not be flagged as sent")))
                << model.LastRun().out.toStdString();
        }
        EXPECT_HOST_EQUAL(model, "the published file reached the host");
        model.SetClock(model.Now().addSecs(600));
        model.Sql(QLatin1String(c.then));
        ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
        EXPECT_HOST_EQUAL(model, "");
    }
}

// A run that reads no class mark (a quiet week, every mark of the overlap deleted) still sends the
// withdrawals it found.
TEST_F(AttendanceModelTest, AnUpdateReadingNoClassMarkStillWithdraws)
{
    Model model(3);
    ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
    model.SetClock(model.Now().addDays(1));
    model.DeleteClassMarksOfOverlap();
    ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
    EXPECT_HOST_EQUAL(model, "");
}

// The clock went back (the autumn hour, a corrected server clock): the new update file still sorts
// after every earlier one, also after those the host took away already.
TEST_F(AttendanceModelTest, AClockSetBackStillNamesTheUpdateLast)
{
    for (const bool takenAway : {false, true}) {
        SCOPED_TRACE(takenAway ? "files taken away" : "files in the folder");
        Model model(4);
        ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
        model.SetClock(model.Now().addSecs(600));
        model.ChangeCodes(2);
        ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
        if (takenAway)
            model.HostTakesFilesAway();
        model.SetClock(model.Now().addSecs(-3600));
        model.ChangeCodes(2);
        ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
        EXPECT_TRUE(model.LastRun().out.contains(QStringLiteral("to be imported after it.")))
            << model.LastRun().out.toStdString();
        EXPECT_HOST_EQUAL(model, "");
    }
}

// A run that cannot read what decides its rows stops with the reason and publishes nothing: its
// output folder stays as it was, the attendance cache included.
TEST_F(AttendanceModelTest, ARunThatCannotReadItsSetUpChangesNothing)
{
    const struct
    {
        const char* name;
        Outcome (Model::*run)();
        const char* reason;
    } cases[] = {
        {"the catalogue", &Model::RunWithoutCatalogue,
         "The database catalogue could not be read to check the table "},
        {"SCHOOLS", &Model::RunWithoutSchools, "permission denied for table schools"},
        {"the student look-up, part-way", &Model::RunWithFailingLookUp, "could not be read to the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model(5);
        ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
        model.SetClock(model.Now().addDays(1));
        model.ChangeCodes(2);
        model.DeleteMarks(2);
        const faults::Files before = faults::withoutRunRecords(faults::filesBelow(model.out()));
        EXPECT_EQ((model.*c.run)(), Outcome::Failed) << model.LastRun().out.toStdString();
        EXPECT_TRUE(model.LastRun().out.contains(QLatin1String(c.reason)) ||
                    model.LastRun().err.contains(QLatin1String(c.reason)))
            << model.LastRun().out.toStdString() << model.LastRun().err.toStdString();
        faults::expectSameFiles(before, faults::withoutRunRecords(faults::filesBelow(model.out())));
        ASSERT_EQ(model.Run(), Outcome::Succeeded) << model.LastRun().out.toStdString();
        EXPECT_HOST_EQUAL(model, "");
    }
}

} // namespace
