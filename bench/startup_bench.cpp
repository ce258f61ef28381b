// SPDX-License-Identifier: MIT
// Start of mcs52 to its main window shown, against a minimal Qt Widgets program showing one window.
// Both are started the same way and timed from the spawn to the X server's MapNotify of their window,
// in turns, on the X display named by DISPLAY (make bench runs it under xvfb-run). The ratio is the median
// of the ratios of each pair of starts next to each other, so that a load that comes and goes on the
// machine weighs on both sides of a pair alike. The goal must hold in each of several such runs, with
// and without a session bus (make bench runs it both ways).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 41;
constexpr int kRuns = 5;
constexpr double kGoal = 1.15;

struct Connection
{
    xcb_connection_t *c = nullptr;
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

// Milliseconds from spawning the program to the first window it maps, or a negative value on failure.
double timeToWindow(xcb_connection_t *c, const std::string &program)
{
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    char *argv[] = { const_cast<char *>(program.c_str()), nullptr };
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    double ms = -1;
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Run
{
    double ratio;
    double program; // ms, median
    double baseline; // ms, median
};

// One run: kRounds pairs of starts in turns, or nothing if a program did not show its window.
std::optional<Run> measure(xcb_connection_t *c, const std::string &bin)
{
    std::vector<double> program;
    std::vector<double> baseline;
    for (int round = 0; round < kRounds; ++round) {
        program.push_back(timeToWindow(c, bin + "/mcs52"));
        baseline.push_back(timeToWindow(c, bin + "/minimal_window"));
    }
    if (std::min(*std::min_element(program.begin(), program.end()), *std::min_element(baseline.begin(), baseline.end()))
        < 0)
        return std::nullopt;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < program.size(); ++i)
        ratios.push_back(program[i] / baseline[i]);
    return Run { median(ratios), median(program), median(baseline) };
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BIN_DIR\n", argv[0]);
        return 2;
    }
    const std::string bin = argv[1];
    Connection connection;
    connection.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection.c)) {
        std::fprintf(stderr, "startup: no X display (run under xvfb-run)\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection.c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection.c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection.c);

    // One start of each first, so that both find the libraries in the page cache.
    timeToWindow(connection.c, bin + "/mcs52");
    timeToWindow(connection.c, bin + "/minimal_window");
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char *where = bus && *bus ? "inside a session bus" : "no session bus";
    int held = 0;
    for (int run = 1; run <= kRuns; ++run) {
        const std::optional<Run> measured = measure(connection.c, bin);
        if (!measured) {
            std::fprintf(stderr, "startup: a program did not show its window\n");
            return 1;
        }
        held += measured->ratio <= kGoal ? 1 : 0;
        std::printf("startup    ratio %.3f  (%s, run %d of %d: median of %d pairs in turns; mcs52 %.1f ms vs baseline "
                    "minimal Qt window %.1f ms, medians; goal <= %.2f)\n",
            measured->ratio, where, run, kRuns, kRounds, measured->program, measured->baseline, kGoal);
    }
    std::printf("startup    goal <= %.2f in %d of %d runs (%s): %s, held in %d\n", kGoal, kRuns, kRuns, where,
        held == kRuns ? "met" : "not met", held);
    return 0;
}
