#pragma once

// The attendance update's promise as a model: after every run that ends well, a host that imported
// every update file in name order holds exactly the marks Rurizur holds for the year being read
// (a withdrawn mark as an empty code), on every field it reads. The model drives the real program
// against a scratch database across the school calendar, with the clock (faketime) moved forward
// and back, runs killed and failing, and checks the host after each step.
#include "faults/tests/faultsupport.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>

namespace attendancemodel {

// (kind "class" or "daily", student, date yyyy-mm-dd, section or time frame)
using Key = std::tuple<std::string, std::string, std::string, std::string>;

// What the host reads of a mark.
struct Mark
{
    std::string code;
    std::string reason;
    std::string absent;
    std::string tardy;
    bool operator==(const Mark&) const = default;
};
using Marks = std::map<Key, Mark>;

// One school (101) with three years in SCHOOLS, each with its students; the years' dates.
struct SchoolYear
{
    const char* name;
    QDate start;
    QDate end;
};
extern const SchoolYear kYears[3];

// The year a run without --year reads on the day: the one in session; between years the one that
// started last; before any, the first.
const SchoolYear& YearOn(QDate today);

// How a run ended.
enum class Outcome
{
    Succeeded,
    Failed,
    Killed,
};

// The host: imports each new update file once, in name order, keeping what it reads of each mark.
class Host
{
public:
    // Imports the files not seen before. Every new name must sort after every name seen before.
    void ImportNewFiles(const QString& folder);
    bool HasNewFiles(const QString& folder) const;
    // Takes the imported files out of the folder, as a host that moves them away does.
    void TakeFilesAway(const QString& folder) const;
    // A new school year: the bridge starts the attendance history afresh, and so does the host.
    void Reset() { marks_.clear(); }
    const Marks& Held() const noexcept { return marks_; }
    std::size_t Imported() const noexcept { return seen_.size(); }

private:
    void Import(const std::string& text, const std::string& name);

    std::set<std::string> seen_;
    std::string lastName_;
    Marks marks_;
};

// The marks where the host and Rurizur differ for the year (at most ten), empty when they agree. A
// Rurizur mark without a code may be absent at the host or held with an empty code; a mark the host
// holds with an empty code may be gone from Rurizur.
std::string Difference(const Marks& host, const Marks& rurizur);

// The model: a scratch Rurizur database, a bridge sandbox with its own clock, and the host.
class Model
{
public:
    explicit Model(unsigned seed);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // --- Rurizur ---------------------------------------------------------------------------------
    // Marks of the year in session entered today (class and daily), or ahead of today.
    void AddMarks(int count, int daysAhead = 0);
    void ChangeCodes(int count);
    void ClearCodes(int count);
    // Deletes marks dated within the overlap the next update reads again.
    void DeleteMarks(int count);
    // Deletes a mark dated on the overlap's first day, when there is one; false otherwise.
    bool DeleteMarkOnOverlapStart();
    // A quiet week: every class mark of the overlap deleted, so that the next update reads none.
    void DeleteClassMarksOfOverlap();
    // SQL as the admin; a failing statement fails the test.
    QString Sql(const QString& sql) const;
    Marks RurizurMarks(const SchoolYear& year) const;

    // --- The clock -------------------------------------------------------------------------------
    QDateTime Now() const noexcept { return now_; }
    void SetClock(const QDateTime& now) { now_ = now; }
    // The first day the next update reads again by date (its overlap), none before a first update.
    QDate OverlapStart() const;

    // --- Runs ------------------------------------------------------------------------------------
    // A run as the host starts it ("--att" or "--all"); the host imports what it published.
    Outcome Run(const char* kind = "--att");
    // A run killed as soon as it published an update file (its flagging made slow), or after `ms`.
    Outcome RunKilledAfterPublishing();
    Outcome RunKilledAfter(int ms);
    // Killed somewhere within its first 700 ms.
    Outcome RunKilledAtRandom();
    Outcome RunUpdate() { return Run("--att"); }
    Outcome RunFull() { return Run("--all"); }
    // The host takes the files it imported out of the folder, then a run.
    Outcome RunAfterTheHostTookItsFiles();
    // A run whose flagging of the sent marks fails.
    Outcome RunWithFailingFlagging();
    // Runs during which the catalogue, the SCHOOLS table or the student look-up cannot be read.
    Outcome RunWithoutCatalogue();
    Outcome RunWithoutSchools();
    Outcome RunWithFailingLookUp();

    // After a run that ended well: the host holds Rurizur's marks of the year read. Empty when so.
    std::string CheckHost();
    // The host takes the imported files away.
    void HostTakesFilesAway() { host_.TakeFilesAway(out()); }

    const BridgeRun& LastRun() const noexcept { return last_; }
    // The update files the host imported so far.
    std::size_t ImportedFiles() const noexcept { return host_.Imported(); }
    QString out() const { return sandbox_.outputDir(); }
    std::mt19937& Random() noexcept { return random_; }

private:
    void Start(QProcess& process, const char* kind);
    Outcome Finish(QProcess& process, bool killed);
    // Runs SQL on the attendance cache (nothing when there is none yet).
    void CacheSql(const char* sql) const;
    QStringList UpdateFiles() const;
    QString SeedSql();

    std::unique_ptr<faults::PrivateDatabase> database_;
    BridgeSandbox sandbox_;
    QString dsn_;
    Host host_;
    QDateTime now_;
    std::mt19937 random_;
    BridgeRun last_;
    // The year whose marks the host holds.
    std::string hostYear_;
};

} // namespace attendancemodel
