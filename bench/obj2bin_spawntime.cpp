// SPDX-License-Identifier: MIT
// Times two commands in turns, each run from posix_spawn to the wait4 that reaps it (CLOCK_MONOTONIC), with
// the standard input, output and error on /dev/null: no shell's own fork in the figure.
//   obj2bin_spawntime RUNS COMMAND... -- BASELINE...
// prints "MEDIAN_US BASELINE_MEDIAN_US RATIO", the ratio the median of the ratios of the pairs.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

double nowUs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// One run in microseconds; exits on a failed start or a status other than 0.
double timeOnce(std::vector<char *> &argv, const posix_spawn_file_actions_t &actions)
{
    const double start = nowUs();
    pid_t pid = 0;
    if (const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)) {
        std::fprintf(stderr, "obj2bin_spawntime: cannot start %s: %s\n", argv[0], std::strerror(failed));
        std::exit(1);
    }
    int status = 0;
    rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    const double end = nowUs();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "obj2bin_spawntime: %s failed (status 0x%x)\n", argv[0], status);
        std::exit(1);
    }
    return end - start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 0;
    int split = 2;
    while (split < argc && std::strcmp(argv[split], "--") != 0)
        ++split;
    if (runs < 1 || split == 2 || split + 1 >= argc) {
        std::fprintf(stderr, "usage: obj2bin_spawntime RUNS COMMAND... -- BASELINE...\n");
        return 2;
    }
    std::vector<char *> command(argv + 2, argv + split);
    command.push_back(nullptr);
    std::vector<char *> baseline(argv + split + 1, argv + argc);
    baseline.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(timeOnce(command, actions));
        theirs.push_back(timeOnce(baseline, actions));
        ratios.push_back(ours.back() / theirs.back());
    }
    posix_spawn_file_actions_destroy(&actions);
    std::printf("%.0f %.0f %.3f\n", median(ours), median(theirs), median(ratios));
    return 0;
}
