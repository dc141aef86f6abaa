// A display for the window benchmarks: Xvfb started when none is named.
#ifndef BENCH_BENCH_DISPLAY_H
#define BENCH_BENCH_DISPLAY_H

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/window/host_window.h"

namespace benchsupport {

// Starts Xvfb when no display is named; the server ends with the program.
inline void ensureDisplay() {
    if (standin::displayNamed()) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-ac",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    static pid_t server = pid;
    std::atexit([] { ::kill(server, SIGTERM); });
}

}  // namespace benchsupport

#endif
