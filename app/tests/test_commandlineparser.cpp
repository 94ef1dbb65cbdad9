/*
 * Checks CommandLineParser on the bridge's own options and on the option kinds the bridge does not
 * use, comparing stored values, the result of parse and the exact warnings logged. The ParserTest
 * fixture installs a Qt message handler that copies each warning into capturedWarnings, which
 * tests compare with one expected warning or with none. Table-driven cases split an argument
 * string on spaces, put a program path in front, define the options, parse, and compare each
 * storage variable. A null string marks an option that never appeared; an empty one marks an
 * option given without a value.
 */
#include "app/commandlineparser.h"
#include "bridgeprocess.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QStringList>

#include <optional>

namespace {

// Shared by every test here: SetUp empties it, and the loop in WarningsNeverShowSecretValues
// empties it again for each case.
QStringList capturedWarnings;

// Keeps only warning-level text, so messages of other levels never reach the comparisons.
void captureMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        capturedWarnings.append(text);
}

// The bridge's own option set: every value option takes an optional value, no option has a letter.
struct BridgeOptions
{
    // Defining an option resets its storage (see DefiningClearsStorage), so after parse a null
    // string means the option was absent and an empty one means its empty default was taken.
    QString command;
    QString path;
    QString log;
    QString group;
    bool help = false;
    bool demo = false;

    // Builds a fresh parser per call, with a program path first as in argv, and passes false to
    // parse, the flag that StopsAfterFirstSwitchWhenAsked shows would otherwise end parsing after
    // the first switch.
    bool parse(const QStringList& arguments, QString* programName = nullptr)
    {
        CommandLineParser parser(QStringList{QStringLiteral("/opt/rz/rurizur-bridge")} + arguments);
        parser.addRequiredArgument(QStringLiteral("command"), &command);
        parser.addSwitch(QStringLiteral("help"), &help);
        parser.addSwitch(QStringLiteral("demo"), &demo);
        // QString("") is empty but not null, so '--path' with no value stays distinguishable from
        // an absent --path.
        parser.addOptionalValue(QStringLiteral("path"), &path, QString(""));
        parser.addOptionalValue(QStringLiteral("log"), &log, QString(""));
        parser.addOptionalValue(QStringLiteral("group"), &group, QString(""));
        const bool ok = parser.parse(false);
        if (programName != nullptr)
            *programName = parser.programName();
        return ok;
    }
};

class ParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capturedWarnings.clear();
        // Keeps the replaced handler so TearDown restores it after every test, passed or failed.
        previous_ = qInstallMessageHandler(captureMessage);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }

private:
    QtMessageHandler previous_ = nullptr;
};

// One row of the bridge-option table; the stored values are compared only when ok is true, the
// warning always. log, like path, uses nullptr for still null.
struct ParseCase
{
    const char* name;
    const char* arguments;
    bool ok;
    const char* command; // nullptr: still null
    const char* path;    // nullptr: still null
    const char* log;
    bool help;
    const char* warning; // nullptr: none
};

// Test names show the case name, not its bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// A nullptr expectation becomes nullopt, which differs from every string, the empty one included.
std::optional<QString> optionalText(const char* text)
{
    return text == nullptr ? std::nullopt : std::optional<QString>(QString::fromUtf8(text));
}

// Null maps to nullopt and empty to a value, keeping never set apart from set to empty.
std::optional<QString> valueOf(const QString& value)
{
    return value.isNull() ? std::nullopt : std::optional<QString>(value);
}

class BridgeOptionCases : public ParserTest, public ::testing::WithParamInterface<ParseCase>
{
};

TEST_P(BridgeOptionCases, ParsesLikeTheHostExpects)
{
    const ParseCase& c = GetParam();
    BridgeOptions options;
    // SkipEmptyParts turns the empty string of NothingAtAll into no arguments at all; table values
    // therefore cannot contain spaces.
    EXPECT_EQ(options.parse(QString::fromUtf8(c.arguments).split(u' ', Qt::SkipEmptyParts)), c.ok);
    if (c.ok) {
        EXPECT_EQ(valueOf(options.command), optionalText(c.command));
        // The same '<null>' placeholder on both sides keeps null and empty apart while letting a
        // mismatch print as text.
        EXPECT_EQ(valueOf(options.path).value_or(QStringLiteral("<null>")),
                  optionalText(c.path).value_or(QStringLiteral("<null>")));
        EXPECT_EQ(valueOf(options.log).value_or(QStringLiteral("<null>")),
                  optionalText(c.log).value_or(QStringLiteral("<null>")));
        EXPECT_EQ(options.help, c.help);
    }
    if (c.warning == nullptr)
        EXPECT_TRUE(capturedWarnings.isEmpty()) << capturedWarnings.join(u'|').toStdString();
    else
        EXPECT_EQ(capturedWarnings, QStringList{QString::fromUtf8(c.warning)});
}

// Examples: 'run --path' has no token left to take, so path gets its default, the empty string; in
// '--path --help run' the next token is an option, so path is empty and help is true. A surplus
// positional is reported with '--' in front of it, as in 'Too many arguments --extra'.
const ParseCase parseCases[] = {
    {"CommandThenOption", "run --path=C:\\Out", true, "run", "C:\\Out", nullptr, false, nullptr},
    {"OptionThenCommand", "--path=C:\\Out run", true, "run", "C:\\Out", nullptr, false, nullptr},
    {"ValueAsNextArgument", "run --path C:\\Out", true, "run", "C:\\Out", nullptr, false, nullptr},
    {"LastOccurrenceWins", "--path=A --path=B run", true, "run", "B", nullptr, false, nullptr},
    {"EmptyValueAfterEquals", "--path= run", true, "run", "", nullptr, false, nullptr},
    {"ValueOptionAtEndTakesDefault", "run --path", true, "run", "", nullptr, false, nullptr},
    {"ValueOptionBeforeSwitch", "--path --help run", true, "run", "", nullptr, true, nullptr},
    {"SwitchWithCommand", "help", true, "help", nullptr, nullptr, false, nullptr},
    {"ValueContainingEquals", "run --group=a=b", true, "run", nullptr, nullptr, false, nullptr},
    {"SecondPositional", "run extra --path=C:\\Out", false, nullptr, nullptr, nullptr, false,
     "Too many arguments --extra"},
    // An option without its value before "--name=value": the value is read once, for its own option.
    {"ValueReadOnceAfterEmptyOption", "--path --log=off run", true, "run", "", "off", false, nullptr},
    // The text after '=' is the value, whatever it starts with.
    {"ValueStartingWithDashes", "run --path=--Out", true, "run", "--Out", nullptr, false, nullptr},
    {"ValueStartingWithDash", "run --log=-1", true, "run", nullptr, "-1", false, nullptr},
    {"ValueThatLooksLikeASwitch", "run --log=--help", true, "run", nullptr, "--help", false, nullptr},
    {"UnknownShortOption", "run -x", false, nullptr, nullptr, nullptr, false, "Unknown option -x"},
    {"UnknownLongOption", "run --nosuch=1", false, nullptr, nullptr, nullptr, false,
     "Unknown option --nosuch"},
    {"NoCommandWord", "--path=C:\\Out", false, nullptr, nullptr, nullptr, false, "Lacking required argument"},
    {"NothingAtAll", "", false, nullptr, nullptr, nullptr, false, "Lacking required argument"},
    {"LoneDashIsAnArgument", "-", true, "-", nullptr, nullptr, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, BridgeOptionCases, ::testing::ValuesIn(parseCases), CaseName());

// A secret's value, and the token after a secret option, never appear in a warning.
TEST_F(ParserTest, WarningsNeverShowSecretValues)
{
    // Refused cases expect the warning text alone, 'Unknown option' or 'Too many arguments',
    // without the offending token; once pwd has its value, a later bad token is named again, as
    // '--nosuch' is.
    const struct
    {
        const char* title;
        QStringList arguments;
        bool ok;
        const char* pwd;     // nullptr: still null
        const char* warning; // nullptr: none
    } cases[] = {
        {"value after an option without its value",
         {"run", "--log", "--pwd=SECRETPW1"},
         true,
         "SECRETPW1",
         nullptr},
        {"value starting with dashes", {"run", "--pwd=--SECRETPW1"}, true, "--SECRETPW1", nullptr},
        // Refused before the option's default is stored.
        {"option-like token after the option",
         {"run", "--pwd", "--SECRETPW2"},
         false,
         nullptr,
         "Unknown option"},
        {"short-option-like token after the option",
         {"run", "--pwd", "-SECRETPW2"},
         false,
         nullptr,
         "Unknown option"},
        {"argument after an empty value", {"run", "--pwd=", "SECRETPW3"}, false, "", "Too many arguments"},
        {"separate value", {"run", "--pwd", "SECRETPW4"}, true, "SECRETPW4", nullptr},
        // After the secret's own value, other tokens are shown as usual.
        {"unknown option after the value",
         {"run", "--pwd=x", "--nosuch"},
         false,
         "x",
         "Unknown option --nosuch"},
    };
    // The fixture's SetUp runs once for the whole loop, so each case clears the captured warnings
    // itself and builds its own parser and storage.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        capturedWarnings.clear();
        QString command;
        QString log;
        QString pwd;
        CommandLineParser parser(QStringList{QStringLiteral("rurizur-bridge")} + c.arguments);
        parser.addRequiredArgument(QStringLiteral("command"), &command);
        parser.addOptionalValue(QStringLiteral("log"), &log, QString(""));
        parser.addOptionalValue(QStringLiteral("pwd"), &pwd, QString(""));
        parser.setSecret(QStringLiteral("pwd"));
        EXPECT_EQ(parser.parse(false), c.ok);
        EXPECT_EQ(valueOf(pwd).value_or(QStringLiteral("<null>")),
                  optionalText(c.pwd).value_or(QStringLiteral("<null>")));
        EXPECT_EQ(capturedWarnings,
                  c.warning == nullptr ? QStringList() : QStringList{QString::fromLatin1(c.warning)});
    }
}

// Only the first '=' separates name from value: '--group=a=b' stores 'a=b'.
TEST_F(ParserTest, GroupValueKeepsTextAfterFirstEquals)
{
    BridgeOptions options;
    ASSERT_TRUE(options.parse({QStringLiteral("run"), QStringLiteral("--group=a=b")}));
    EXPECT_EQ(options.group, QStringLiteral("a=b"));
}

TEST_F(ParserTest, ProgramNameIsLastPathComponent)
{
    BridgeOptions options;
    QString programName;
    options.parse({QStringLiteral("version")}, &programName);
    EXPECT_EQ(programName, QStringLiteral("rurizur-bridge"));

    // Backslashes also separate path components here: 'C:\Bridges\rurizur.exe' yields
    // 'rurizur.exe', and no parse call is needed before programName.
    CommandLineParser windowsStyle(QStringList{QStringLiteral("C:\\Bridges\\rurizur.exe")});
    EXPECT_EQ(windowsStyle.programName(), QStringLiteral("rurizur.exe"));
}

// Each add call resets its storage when the option is defined, before any parse: strings become
// null even with a default such as 'd', switches false, lists empty.
TEST_F(ParserTest, DefiningClearsStorage)
{
    QString command = QStringLiteral("stale");
    QString value = QStringLiteral("stale");
    bool flag = true;
    QStringList list{QStringLiteral("stale")};
    CommandLineParser parser(QStringList{QStringLiteral("prog")});
    parser.addRequiredArgument(QStringLiteral("command"), &command);
    parser.addOptionalValue(QStringLiteral("v"), &value, QStringLiteral("d"));
    parser.addSwitch(QStringLiteral("s"), &flag);
    parser.addRepeatableValue(QStringLiteral("l"), &list);
    EXPECT_TRUE(command.isNull());
    EXPECT_TRUE(value.isNull());
    EXPECT_FALSE(flag);
    EXPECT_TRUE(list.isEmpty());
}

// After '-v' both the letter 'v' and the long name 'verbose' are recorded, and '--name=x' records
// 'name'; the command positional is not a key. The expected keys are in alphabetical order.
TEST_F(ParserTest, SeenRecordsLongNamesAndLetters)
{
    QString command;
    QString value;
    bool verbose = false;
    CommandLineParser parser(QStringList{QStringLiteral("prog"), QStringLiteral("-v"),
                                         QStringLiteral("--name=x"), QStringLiteral("go")});
    parser.addRequiredArgument(QStringLiteral("command"), &command);
    parser.addSwitch(QStringLiteral("verbose"), &verbose, u'v');
    parser.addOptionalValue(QStringLiteral("name"), &value, QString());
    ASSERT_TRUE(parser.parse());
    EXPECT_TRUE(verbose);
    EXPECT_EQ(parser.seen().keys(),
              (QList<QString>{QStringLiteral("name"), QStringLiteral("v"), QStringLiteral("verbose")}));
}

// The option kinds this bridge does not use itself: required values, repeatable values, letters.
struct KindCase
{
    const char* name;
    const char* arguments;
    bool ok;
    const char* required; // value of --req / -r
    const char* list;     // --item values joined by '|'
    const char* warning;
};

// Test names show the case name, not its bytes.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class OptionKindCases : public ParserTest, public ::testing::WithParamInterface<KindCase>
{
};

// Letters are defined here, so '-rvalue' and '-r value' both fill req; the compared list is items
// followed by optional items, joined by '|'.
TEST_P(OptionKindCases, StoresValuesByKind)
{
    const KindCase& c = GetParam();
    QString required;
    QStringList items;
    QStringList optionalItems;
    bool verbose = false;
    CommandLineParser parser(QStringList{QStringLiteral("prog")} +
                             QString::fromUtf8(c.arguments).split(u' ', Qt::SkipEmptyParts));
    parser.addSwitch(QStringLiteral("verbose"), &verbose, u'v');
    parser.addRequiredValue(QStringLiteral("req"), &required, u'r');
    parser.addRepeatableValue(QStringLiteral("item"), &items, u'i');
    parser.addRepeatableOptionalValue(QStringLiteral("opt"), &optionalItems, QStringLiteral("dflt"));
    EXPECT_EQ(parser.parse(), c.ok);
    if (c.ok) {
        EXPECT_EQ(required, QString::fromUtf8(c.required));
        EXPECT_EQ((items + optionalItems).join(u'|'), QString::fromUtf8(c.list));
    }
    if (c.warning == nullptr)
        EXPECT_TRUE(capturedWarnings.isEmpty()) << capturedWarnings.join(u'|').toStdString();
    else
        EXPECT_EQ(capturedWarnings, QStringList{QString::fromUtf8(c.warning)});
}

// A required value refuses a following option ('--req --verbose' warns) while a repeatable
// optional value takes any following token, even '--nosuch'. 'loose words' passes because no
// positional is defined at all.
const KindCase kindCases[] = {
    {"RequiredValueNextArgument", "--req value", true, "value", "", nullptr},
    {"RequiredValueAttached", "--req=value", true, "value", "", nullptr},
    {"RequiredValueShortAttached", "-rvalue", true, "value", "", nullptr},
    {"RequiredValueShortSeparate", "-r value", true, "value", "", nullptr},
    {"RequiredValueMissingAtEnd", "--req", false, "", "", "Expected an argument after 'req' option"},
    {"RequiredValueFollowedByOption", "--req --verbose", false, "", "",
     "Expected an argument after 'req' option"},
    {"RepeatableAppends", "--item a -i b --item=c", true, "", "a|b|c", nullptr},
    {"RepeatableOptionalTakesArguments", "--opt a b", true, "", "a|b", nullptr},
    {"RepeatableOptionalTakesUnknownOption", "--opt --nosuch", true, "", "--nosuch", nullptr},
    {"UnknownLetter", "-q", false, "", "", "Unknown option -q"},
    {"PositionalIgnoredWithoutDefinition", "loose words", true, "", "", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Kinds, OptionKindCases, ::testing::ValuesIn(kindCases), CaseName());

// parse(true) reports success after the first switch, leaving later ones unset, and does so
// without the required command and without any warning.
TEST_F(ParserTest, StopsAfterFirstSwitchWhenAsked)
{
    QString command;
    bool first = false;
    bool second = false;
    CommandLineParser parser(
        QStringList{QStringLiteral("prog"), QStringLiteral("--first"), QStringLiteral("--second")});
    parser.addRequiredArgument(QStringLiteral("command"), &command);
    parser.addSwitch(QStringLiteral("first"), &first);
    parser.addSwitch(QStringLiteral("second"), &second);
    EXPECT_TRUE(parser.parse(true));
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(capturedWarnings.isEmpty());
}

// An optional positional takes one token; a second gets the same 'Too many arguments --' warning
// as with a required one.
TEST_F(ParserTest, OptionalPositionalTakesOneArgument)
{
    QString target;
    CommandLineParser once(QStringList{QStringLiteral("prog"), QStringLiteral("a")});
    once.addOptionalArgument(QStringLiteral("target"), &target);
    EXPECT_TRUE(once.parse());
    EXPECT_EQ(target, QStringLiteral("a"));

    CommandLineParser twice(QStringList{QStringLiteral("prog"), QStringLiteral("a"), QStringLiteral("b")});
    twice.addOptionalArgument(QStringLiteral("target"), &target);
    EXPECT_FALSE(twice.parse());
    EXPECT_EQ(capturedWarnings, QStringList{QStringLiteral("Too many arguments --b")});
}

} // namespace
