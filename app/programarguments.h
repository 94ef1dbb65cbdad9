#pragma once

#include <string>
#include <vector>

// The program's arguments, copied before anything reads them. The password options' values are
// then overwritten in the process's own argument vector, which every local account can read in the
// process list (/proc/<pid>/cmdline): from here on only this copy holds them. The copy is what Qt
// and the command line parser get.
class ProgramArguments
{
public:
    ProgramArguments(int argc, char* argv[]);
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    // QCoreApplication keeps a reference to both for its whole life.
    int& count() { return count_; }
    char** vector() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
    int count_;
};
