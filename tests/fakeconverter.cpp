// SPDX-License-Identifier: MIT
// Stands in for the converter where a test needs a program that fails in a chosen way:
// "crash" ends by a signal, "fail:TEXT" writes TEXT to stderr and exits 1, anything else exits 0.
// A first argument "--" ends the options, as for the real one, and is passed over.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    const int first = argc > 1 && std::strcmp(argv[1], "--") == 0 ? 2 : 1;
    const char *how = argc > first ? argv[first] : "";
    if (std::strcmp(how, "crash") == 0) {
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    if (std::strncmp(how, "fail:", 5) == 0) {
        std::fprintf(stderr, "%s\n", how + 5);
        return 1;
    }
    return 0;
}
