#pragma once

#include "pde/tests/memorywriter.h"
#include "rurizur/expengine.h"
#include "task/clock.h"
#include "testdb/testdbenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

// An engine against one of the test server's fixture databases, with a fixed clock, an empty output
// folder and every log line and missing-value report it sends collected.
class EngineFixture : public ::testing::Test
{
protected:
    static constexpr const char* kFixtureDsn = "RZ_TESTDB_FIXTURE_DSN";
    static constexpr const char* kMinimalDsn = "RZ_TESTDB_FIXTURE_MIN_DSN";

    void SetUp() override
    {
        ASSERT_TRUE(testdb::TestDbEnv::Get().Available()) << "the test database fixture did not run";
        ASSERT_TRUE(output_.isValid());
        log_.clear();
        levels_.clear();
        missing_.clear();
        QDir(OutputFolder()).removeRecursively();
        engine_ = std::make_unique<ExpEngine>();
        SetToday(2025, 3, 2);
        QObject::connect(engine_.get(), &AppTaskBase::writeLog,
                         [this](int level, const QString& message, const QString&) {
                             log_ << message;
                             levels_ << level;
                         });
        QObject::connect(
            engine_.get(), &AppTaskBase::writeMissing,
            [this](const QString& key, const QString& message) { missing_ << key + ": " + message; });
    }

    void SetToday(int year, int month, int day)
    {
        auto clock = std::make_shared<FixedClock>();
        clock->Set(year, month, day, 10, 15, 0);
        engine_->SetClock(clock);
    }

    // The run's parameters: the writer tests' identity, login and output folder, then the school and
    // year given.
    ParameterMap Parameters(const char* dsnKey, const QString& school, const QString& year) const
    {
        const testdb::TestDbEnv& env = testdb::TestDbEnv::Get();
        ParameterMap map = MemoryWriter::Identity();
        map.insert("path", OutputFolder());
        map.insert("dsn", QString::fromStdString(env.Value(dsnKey)));
        map.insert("user", QString::fromStdString(env.User()));
        map.insert("pwd", QString::fromStdString(env.Password()));
        if (!school.isNull()) {
            map.insert("school", school);
        }
        if (!year.isNull()) {
            map.insert("year", year);
        }
        return map;
    }

    QString OutputFolder() const { return output_.path() + "/out"; }

    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray OutputFile(const QString& name) const { return ReadFile(OutputFolder() + "/" + name); }

    static QByteArray Expected(const QString& relativePath)
    {
        const QString path = QStringLiteral(RZ_SOURCE_DIR "/rurizur/tests/expected/") + relativePath;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    bool Logged(const QString& message) const { return log_.contains(message); }
    bool LoggedStartingWith(const QString& start) const
    {
        return std::any_of(log_.cbegin(), log_.cend(),
                           [&](const QString& line) { return line.startsWith(start); });
    }
    // The level of the first line with this text, or -2 when none was logged.
    int LevelOf(const QString& message) const
    {
        const qsizetype at = log_.indexOf(message);
        return at < 0 ? -2 : levels_.at(at);
    }
    // The last "Reading <title>..." line: the step a run was in when it stopped.
    QString LastStepRead() const
    {
        for (qsizetype at = log_.size() - 1; at >= 0; --at) {
            if (log_.at(at).startsWith(QStringLiteral("Reading "))) {
                return log_.at(at);
            }
        }
        return QString();
    }

    QTemporaryDir output_;
    // Before the engine: its destructor still logs.
    QStringList log_;
    QList<int> levels_;
    QStringList missing_;
    std::unique_ptr<ExpEngine> engine_;
};
