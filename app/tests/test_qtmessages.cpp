// Qt's own messages (the option parser's among them) reach the log, and the serious ones the host.
#include "app/appbase.h"
#include "bridgeprocess.h"
#include "log/logmanager.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace {

// Sends what the process writes to one standard stream into a temporary file while it lives.
class StreamCapture
{
public:
    StreamCapture(FILE* stream, int fd) : stream_(stream), fd_(fd)
    {
        file_.open();
        std::fflush(stream_);
        saved_ = ::dup(fd_);
        ::dup2(file_.handle(), fd_);
    }
    ~StreamCapture() { restore(); }

    QString text()
    {
        restore();
        QFile reader(file_.fileName());
        reader.open(QIODevice::ReadOnly);
        return QString::fromUtf8(reader.readAll());
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stream_);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }

    FILE* stream_;
    int fd_;
    int saved_ = -1;
    QTemporaryFile file_;
};

struct MessageCase
{
    const char* name;
    QtMsgType type;
    const char* text;
    const char* level; // console level name; nullptr: not on the console (Debug)
    bool errorLine;
};

// Test names show the case name, not its bytes.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageCases : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(MessageCases, LoggedAtLevelOfTable)
{
    const MessageCase& c = GetParam();
    LogManager::instance()->setStyle(LogManager::StyleAll);
    StreamCapture out(stdout, 1);
    StreamCapture err(stderr, 2);
    AppBase::qMessageOutput(c.type, QMessageLogContext(), QString::fromLatin1(c.text));
    const QString text = QString::fromLatin1(c.text);
    const QString expectedOut = c.level == nullptr
                                    ? QString()
                                    : QStringLiteral("log\t") + QString::fromLatin1(c.level) +
                                          QStringLiteral("\t<time>\tAppBase::qMessageOutput\t") + text +
                                          QLatin1Char('\n');
    EXPECT_EQ(maskLogTimes(out.text()), expectedOut);
    EXPECT_EQ(err.text(),
              c.errorLine ? QStringLiteral("error\toptions\t") + text + QLatin1Char('\n') : QString());
}

const MessageCase messageCases[] = {
    {"ClipboardAlwaysDebug", QtCriticalMsg, "Clipboard: no owner", nullptr, false},
    {"ClipboardBeforeArgument", QtWarningMsg, "Clipboard argument", nullptr, false},
    {"Debug", QtDebugMsg, "too many arguments", nullptr, false},
    {"WarningAboutArgument", QtWarningMsg, "Too many arguments --extra", "Error        ", false},
    {"WarningAboutRecord", QtWarningMsg, "QSqlQuery: not positioned on a valid record", "Warning      ",
     false},
    {"WarningAboutDefaultConnection", QtWarningMsg, "qt_sql_default_connection still in use", nullptr, false},
    {"OtherWarning", QtWarningMsg, "Unknown option --nosuch", "Warning      ", false},
    {"Critical", QtCriticalMsg, "cannot continue", "Error        ", true},
    {"Fatal", QtFatalMsg, "gave up", "Critical     ", true},
};

INSTANTIATE_TEST_SUITE_P(QtMessages, MessageCases, ::testing::ValuesIn(messageCases), CaseName());

} // namespace
