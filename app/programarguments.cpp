#include "app/programarguments.h"

#include "platform/platform.h"

#include <cstring>
#include <string_view>

namespace {

// The same spellings the parser takes and the logged argument list blanks: "--pwd=x", "--pwd x" and
// "--pwd= x" (the value in the next argument, whatever it starts with).
constexpr std::string_view secretOptions[] = {"--pwd", "--pwdencode"};

bool isSecretOption(std::string_view name)
{
    for (const std::string_view option : secretOptions) {
        if (name == option)
            return true;
    }
    return false;
}

} // namespace

ProgramArguments::ProgramArguments(int argc, char* argv[]) : count_(argc)
{
    texts_.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        texts_.emplace_back(argv[i]);
    pointers_.reserve(texts_.size() + 1);
    for (std::string& text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);

    bool valueFollows = false;
    for (int i = 1; i < argc; ++i) {
        if (valueFollows) {
            Platform::HideArgument(argv[i], 0);
            valueFollows = false;
            continue;
        }
        const std::string_view argument(argv[i]);
        const std::size_t equal = argument.find('=');
        if (!isSecretOption(argument.substr(0, equal)))
            continue;
        if (equal == std::string_view::npos || equal + 1 == argument.size())
            valueFollows = true;
        else
            Platform::HideArgument(argv[i], equal + 1);
    }
}
