#include "fuzz/fuzzinput.h"

#include <cstdio>
#include <cstdlib>

void FuzzFailure(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}
