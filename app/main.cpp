#include <cstdio>

int main()
{
    std::fputs("Usage: rurizur-bridge <command> [--name=value ...]\n", stdout);
    return 0;
}
