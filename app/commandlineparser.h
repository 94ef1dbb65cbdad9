#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

// A small getopt-style reader of "--name=value", "--name value", "--switch", "-x" and positional
// arguments. Each option is bound to a storage place owned by the caller; the first problem is reported
// as a Qt warning (so the installed message handler logs it) and makes parse() return false.
class CommandLineParser
{
public:
    // Arguments are read as UTF-8; the first one is the program.
    CommandLineParser(int argc, const char* const* argv);
    explicit CommandLineParser(const QStringList& argumentsWithProgram);

    // Every add* clears its storage: a switch to false, a value to a null string, a list to empty.
    // A shortName of 0 means the option has no one-letter form.
    void addRequiredArgument(const QString& name, QString* storage);
    void addOptionalArgument(const QString& name, QString* storage);
    void addSwitch(const QString& name, bool* storage, char16_t shortName = 0);
    void addRequiredValue(const QString& name, QString* storage, char16_t shortName = 0);
    void addOptionalValue(const QString& name, QString* storage, const QString& defaultValue,
                          char16_t shortName = 0);
    void addRepeatableValue(const QString& name, QStringList* storage, char16_t shortName = 0);
    void addRepeatableOptionalValue(const QString& name, QStringList* storage, const QString& defaultValue,
                                    char16_t shortName = 0);

    // The option's value is a secret: no warning shows the token that follows it (which may be its
    // value, whatever it looks like). Call after adding the option.
    void setSecret(const QString& name);

    // Reads the arguments in command-line order. The text after the first '=' of "--name=value" is
    // the value, whatever it starts with. With stopAfterFirstSwitch it returns true as soon as a
    // switch has been read. A bare "--" ends the process with exit code 2.
    bool parse(bool stopAfterFirstSwitch = false);

    const QString& programName() const { return programName_; }
    // Long names and letters of the options met, each with 1.
    const QMap<QString, int>& seen() const { return seen_; }

private:
    enum class Kind
    {
        Positional = 0,
        End = 1,
        Switch = 2,
        RequiredValue = 3,
        OptionalValue = 4,
        RepeatableValue = 5,
        RepeatableOptionalValue = 6
    };
    using Storage = std::variant<std::monostate, bool*, QString*, QStringList*>;

    struct OptionDef
    {
        Kind kind = Kind::End;
        char16_t shortName = 0;
        QString name;
        Storage storage;
        QString defaultValue;
        bool secret = false;
    };
    // An argument still to read; a value split off "--name=value" is always read as an argument.
    struct Entry
    {
        QString text;
        bool splitValue = false;
    };

    enum class TokenClass
    {
        Long,
        Short,
        Argument,
        End
    };
    enum class Pending
    {
        None,
        Required,
        Optional
    };

    void addOption(Kind kind, const QString& name, Storage storage, char16_t shortName,
                   const QString& defaultValue = QString());
    const OptionDef* findByName(const QString& name) const;
    const OptionDef* findByLetter(char16_t letter) const;
    void markSeen(const OptionDef& option);
    bool storePositional(const QString& token, bool shown);

    static void store(const OptionDef& option, const QString& value);
    static void append(const OptionDef& option, const QString& value);

    QString programName_;
    QStringList arguments_;
    std::vector<OptionDef> options_;
    QMap<QString, int> seen_;
    int requiredCount_ = 0;
    int optionalCount_ = 0;
    OptionDef requiredArg_;
    OptionDef optionalArg_;
};
