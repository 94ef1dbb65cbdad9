#include "app/commandlineparser.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>

namespace {

QStringList utf8Arguments(int argc, const char* const* argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromUtf8(argv[i]));
    return list;
}

// The last path component; a backslash separates as well as a slash.
QString lastComponent(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

} // namespace

CommandLineParser::CommandLineParser(int argc, const char* const* argv)
    : CommandLineParser(utf8Arguments(argc, argv))
{
}

CommandLineParser::CommandLineParser(const QStringList& argumentsWithProgram)
{
    if (!argumentsWithProgram.isEmpty()) {
        programName_ = lastComponent(argumentsWithProgram.first());
        arguments_ = argumentsWithProgram.mid(1);
    }
}

void CommandLineParser::addRequiredArgument(const QString& name, QString* storage)
{
    *storage = QString();
    requiredArg_ = OptionDef{Kind::Positional, 0, name, storage, QString()};
    ++requiredCount_;
}

void CommandLineParser::addOptionalArgument(const QString& name, QString* storage)
{
    *storage = QString();
    optionalArg_ = OptionDef{Kind::Positional, 0, name, storage, QString()};
    ++optionalCount_;
}

void CommandLineParser::addSwitch(const QString& name, bool* storage, char16_t shortName)
{
    *storage = false;
    addOption(Kind::Switch, name, storage, shortName);
}

void CommandLineParser::addRequiredValue(const QString& name, QString* storage, char16_t shortName)
{
    *storage = QString();
    addOption(Kind::RequiredValue, name, storage, shortName);
}

void CommandLineParser::addOptionalValue(const QString& name, QString* storage, const QString& defaultValue,
                                         char16_t shortName)
{
    *storage = QString();
    addOption(Kind::OptionalValue, name, storage, shortName, defaultValue);
}

void CommandLineParser::addRepeatableValue(const QString& name, QStringList* storage, char16_t shortName)
{
    storage->clear();
    addOption(Kind::RepeatableValue, name, storage, shortName);
}

void CommandLineParser::addRepeatableOptionalValue(const QString& name, QStringList* storage,
                                                   const QString& defaultValue, char16_t shortName)
{
    storage->clear();
    addOption(Kind::RepeatableOptionalValue, name, storage, shortName, defaultValue);
}

void CommandLineParser::addOption(Kind kind, const QString& name, Storage storage, char16_t shortName,
                                  const QString& defaultValue)
{
    options_.push_back(OptionDef{kind, shortName, name, storage, defaultValue});
}

const CommandLineParser::OptionDef* CommandLineParser::findByName(const QString& name) const
{
    for (const OptionDef& option : options_)
        if (option.name == name)
            return &option;
    return nullptr;
}

const CommandLineParser::OptionDef* CommandLineParser::findByLetter(char16_t letter) const
{
    if (letter == 0)
        return nullptr;
    for (const OptionDef& option : options_)
        if (option.shortName == letter)
            return &option;
    return nullptr;
}

void CommandLineParser::markSeen(const OptionDef& option)
{
    seen_.insert(option.name, 1);
    if (option.shortName != 0)
        seen_.insert(QString(QChar(option.shortName)), 1);
}

void CommandLineParser::store(const OptionDef& option, const QString& value)
{
    if (QString* const* text = std::get_if<QString*>(&option.storage))
        **text = value;
}

void CommandLineParser::append(const OptionDef& option, const QString& value)
{
    if (QStringList* const* list = std::get_if<QStringList*>(&option.storage))
        (*list)->append(value);
}

void CommandLineParser::setSecret(const QString& name)
{
    for (OptionDef& option : options_)
        if (option.name == name)
            option.secret = true;
}

bool CommandLineParser::storePositional(const QString& token, bool shown)
{
    const OptionDef* target = nullptr;
    if (requiredCount_ > 0)
        target = &requiredArg_;
    else if (optionalCount_ > 0)
        target = &optionalArg_;
    if (target == nullptr)
        return true; // nothing positional is expected: ignored

    QString* storage = std::get<QString*>(target->storage);
    if (!storage->isNull()) {
        if (shown)
            qWarning("Too many arguments --%s", token.toUtf8().constData());
        else
            qWarning("Too many arguments");
        return false;
    }
    *storage = token;
    return true;
}

bool CommandLineParser::parse(bool stopAfterFirstSwitch)
{
    // The top of the stack is the last element; the first argument goes on top.
    std::vector<Entry> stack;
    for (qsizetype i = arguments_.size() - 1; i >= 0; --i)
        stack.push_back(Entry{arguments_.at(i), false});

    Pending pending = Pending::None;
    const OptionDef* pendingOption = nullptr;
    const OptionDef endDef{Kind::End, 0, QString(), std::monostate{}, QString()};

    TokenClass cls = TokenClass::End;
    QString token; // the token as read from the stack
    QString name;  // long name, or the argument text
    char16_t letter = 0;
    // A token read again after an option whose value was optional: its classification stands.
    bool readAgain = false;
    // The previous token was a secret option: this token may be its value and is never shown.
    bool afterSecret = false;
    bool tokenIsSecret = false;

    bool lastPass = false;
    while (!lastPass) {
        if (readAgain) {
            readAgain = false;
        } else {
            afterSecret = tokenIsSecret;
            tokenIsSecret = false;
            cls = TokenClass::End;
            token.clear();
            name.clear();
            letter = 0;
            if (stack.empty()) {
                lastPass = true;
            } else {
                const Entry entry = std::move(stack.back());
                stack.pop_back();
                token = entry.text;
                name = token;
                if (entry.splitValue) {
                    cls = TokenClass::Argument;
                    // "--pwd= secret": an empty secret leaves the next token as the likely secret.
                    tokenIsSecret = afterSecret && token.isEmpty();
                } else if (token.startsWith(QLatin1String("--"))) {
                    name = token.mid(2);
                    if (name.isEmpty()) {
                        qWarning("'--' feature not supported, yet");
                        std::exit(2);
                    }
                    const qsizetype equal = name.indexOf(u'=');
                    if (equal >= 0) {
                        stack.push_back(Entry{name.mid(equal + 1), true});
                        name = name.left(equal);
                    }
                    cls = TokenClass::Long;
                } else if (token.size() == 1) {
                    cls = TokenClass::Argument;
                } else if (token.startsWith(u'-')) {
                    cls = TokenClass::Short;
                    const char16_t unicode = token.at(1).unicode();
                    letter = unicode > 255 ? 0 : unicode;
                    if (token.size() > 2)
                        stack.push_back(Entry{token.mid(2), false});
                } else {
                    cls = TokenClass::Argument;
                }
            }
        }
        const bool shown = !afterSecret;

        const OptionDef* def = nullptr;
        switch (cls) {
        case TokenClass::Long:
            def = findByName(name);
            if (def == nullptr) {
                if (pending == Pending::Optional && pendingOption->kind == Kind::RepeatableOptionalValue) {
                    cls = TokenClass::Argument;
                    name = token;
                } else {
                    if (shown)
                        qWarning("Unknown option --%s", name.toUtf8().constData());
                    else
                        qWarning("Unknown option");
                    return false;
                }
            }
            break;
        case TokenClass::Short:
            def = findByLetter(letter);
            if (def == nullptr) {
                if (pending == Pending::Optional && pendingOption->kind == Kind::RepeatableOptionalValue) {
                    cls = TokenClass::Argument;
                    name = token;
                } else {
                    if (shown)
                        qWarning("Unknown option -%c", static_cast<int>(token.at(1).unicode()));
                    else
                        qWarning("Unknown option");
                    return false;
                }
            }
            break;
        case TokenClass::End:
            def = &endDef;
            break;
        case TokenClass::Argument:
            break;
        }

        if (pending == Pending::Required) {
            if (cls != TokenClass::Argument) {
                qWarning("Expected an argument after '%s' option", pendingOption->name.toUtf8().constData());
                return false;
            }
            if (pendingOption->kind == Kind::RequiredValue)
                store(*pendingOption, name);
            else
                append(*pendingOption, name);
            pending = Pending::None;
            continue;
        }
        if (pending == Pending::Optional) {
            if (cls == TokenClass::Argument) {
                if (pendingOption->kind == Kind::OptionalValue) {
                    store(*pendingOption, name);
                    pending = Pending::None;
                } else {
                    append(*pendingOption, name);
                }
                continue;
            }
            if (pendingOption->kind == Kind::OptionalValue)
                store(*pendingOption, pendingOption->defaultValue);
            pending = Pending::None;
            if (cls == TokenClass::End)
                break;
            // The same token again, as an option of its own; a value split off it is still on the stack.
            readAgain = true;
            continue;
        }

        if (cls == TokenClass::Argument) {
            if (!storePositional(name, shown))
                return false;
            continue;
        }
        tokenIsSecret = def->secret;

        switch (def->kind) {
        case Kind::End:
        case Kind::Positional:
            break;
        case Kind::Switch:
            *std::get<bool*>(def->storage) = true;
            markSeen(*def);
            if (stopAfterFirstSwitch)
                return true;
            break;
        case Kind::RequiredValue:
        case Kind::RepeatableValue:
            pending = Pending::Required;
            pendingOption = def;
            markSeen(*def);
            break;
        case Kind::OptionalValue:
        case Kind::RepeatableOptionalValue:
            pending = Pending::Optional;
            pendingOption = def;
            markSeen(*def);
            break;
        }
    }

    if (requiredCount_ > 0 && std::get<QString*>(requiredArg_.storage)->isNull()) {
        qWarning("Lacking required argument");
        return false;
    }
    return true;
}
