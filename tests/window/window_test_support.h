// Window tests run against a real X server with real input: each test
// program starts its own Xvfb (the display number chosen by the server,
// so parallel runs never collide) and points DISPLAY at it; the `standin
// window` program runs as a child whose output lines are collected, and
// xdotool moves the pointer, clicks and types. Waits are for output lines,
// never fixed sleeps.
#ifndef TESTS_WINDOW_WINDOW_TEST_SUPPORT_H
#define TESTS_WINDOW_WINDOW_TEST_SUPPORT_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace windowtest {

using Clock = std::chrono::steady_clock;

// An Xvfb server of its own, the display number chosen by the server.
class Xvfb {
public:
    ~Xvfb() { stop(); }
    // Starts the server with a screen of the given size; its display name
    // (":N"), or "" when it did not start.
    std::string start(const std::string& screen = "1280x800x24") {
        int fds[2];
        if (::pipe(fds) != 0) return "";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            // Its notes on display numbers in use are not the test's output.
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) ::dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     "-ac", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        char c = 0;
        while (Clock::now() < deadline && ::poll(&wait, 1, 1000) >= 0) {
            if (!(wait.revents & (POLLIN | POLLHUP))) continue;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) std::fprintf(stderr, "Xvfb did not start (Debian: apt-get install xvfb)\n");
        return number.empty() ? "" : ":" + number;
    }
    // Ends the server, as a crash or a closed session would.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Starts Xvfb once for the test program, points DISPLAY at it and ends it
// at exit.
class XServer : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string display = server_.start();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { server_.stop(); }

private:
    Xvfb server_;
};

// Runs a command through the shell; its exit status.
inline int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

inline std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// The four fields of one echo line.
struct Fields {
    std::string high, low, pos, val;
};

inline bool parseFields(const std::string& line, Fields* fields) {
    if (line.rfind("High: ", 0) != 0) return false;
    const size_t low = line.find("  Low : "), pos = line.find("  Pos: "), val = line.find("  Val: ");
    if (low == std::string::npos || pos == std::string::npos || val == std::string::npos) return false;
    fields->high = line.substr(6, low - 6);
    fields->low = line.substr(low + 8, pos - low - 8);
    fields->pos = line.substr(pos + 7, val - pos - 7);
    fields->val = line.substr(val + 7);
    return true;
}

// `standin window` as a child process, its output read line by line.
class WindowProcess {
public:
    // Runs the program in `folder`, on `display` when one is named.
    WindowProcess(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                  const std::string& display = "") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::close(fds[1]);
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { read(); });
    }
    ~WindowProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    // Waits for an output line, after the first `from` lines, that starts
    // with `prefix` (and contains `part`); its index, or -1 on timeout.
    int waitFor(const std::string& prefix, size_t from = 0, const std::string& part = "", int seconds = 20) {
        std::unique_lock<std::mutex> lock(mutex_);
        int found = -1;
        cv_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (size_t i = from; i < lines_.size(); ++i) {
                if (lines_[i].rfind(prefix, 0) == 0 && lines_[i].find(part) != std::string::npos) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return closed_;
        });
        return found;
    }
    // The latest fields echoed after line `from`, waiting for one that
    // satisfies `accept`.
    template <typename Accept>
    bool waitFields(size_t from, Accept accept, Fields* fields, int seconds = 20) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (size_t i = lines_.size(); i > from; --i) {
                Fields f;
                if (parseFields(lines_[i - 1], &f) && accept(f)) {
                    *fields = f;
                    return true;
                }
            }
            return false;
        });
    }
    size_t lineCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.size();
    }
    std::string line(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return i < lines_.size() ? lines_[i] : std::string();
    }
    std::string output() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const std::string& l : lines_) all += l + "\n";
        return all;
    }
    // The last fields echoed before line `index`.
    Fields fieldsBefore(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        Fields f;
        for (size_t i = std::min(index, lines_.size()); i > 0; --i)
            if (parseFields(lines_[i - 1], &f)) break;
        return f;
    }
    // The last fields echoed so far.
    Fields fields() {
        std::lock_guard<std::mutex> lock(mutex_);
        Fields f;
        for (size_t i = lines_.size(); i > 0; --i)
            if (parseFields(lines_[i - 1], &f)) break;
        return f;
    }
    // Control rectangles from the "layout" lines, in window pixels.
    Rect control(const std::string& role) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : lines_) {
            std::istringstream in(l);
            std::string word, name;
            Rect r;
            if (in >> word >> name >> r.x >> r.y >> r.w >> r.h && word == "layout" && name == role) return r;
        }
        return Rect{};
    }
    // Waits, after line `from`, for the place of an item on screen (a menu
    // item, a dialog's button or field, a modal panel's control, named as
    // "Menu/Item" or "Dialog/Item"); an empty rectangle on timeout.
    Rect waitItem(const std::string& name, size_t from = 0) {
        const int at = waitFor("item " + name + " ", from);
        Rect r;
        if (at < 0) return r;
        std::istringstream in(line(static_cast<size_t>(at)).substr(6 + name.size()));
        in >> r.x >> r.y >> r.w >> r.h;
        return r;
    }
    // Where panel point (0, 0) of the first viewer lies, in window pixels.
    Rect panelOrigin() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : lines_) {
            std::istringstream in(l);
            std::string word, name;
            Rect r;
            if (in >> word >> name >> r.x >> r.y && word == "panel" && name == "origin") return r;
        }
        return Rect{};
    }
    // Waits for the program to end; its exit status, or -1 on timeout.
    int wait(int seconds = 20) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                exited_ = true;
                // Everything it wrote before it ended is read before its
                // status is given: the last lines may still be in the pipe.
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait_until(lock, deadline, [&] { return closed_; });
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    void read() {
        std::string partial;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            partial.append(buffer, static_cast<size_t>(got));
            size_t nl;
            std::lock_guard<std::mutex> lock(mutex_);
            while ((nl = partial.find('\n')) != std::string::npos) {
                lines_.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
            cv_.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!partial.empty()) lines_.push_back(partial);
        closed_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

// Real input through the X server's test extension.
class Input {
public:
    // Input to the display named, or the one DISPLAY names.
    explicit Input(const std::string& display = "") : prefix_(display.empty() ? "" : "DISPLAY=" + display + " ") {}
    // Finds the program's window (waits until it is mapped).
    bool find() {
        FILE* pipe = ::popen(
            (prefix_ + "xdotool search --sync --onlyvisible --name '^standin$' 2>/dev/null | head -n 1").c_str(), "r");
        if (!pipe) return false;
        char buffer[64] = {0};
        const bool got = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
        ::pclose(pipe);
        window_ = got ? std::string(buffer, std::strcspn(buffer, "\n")) : "";
        return !window_.empty();
    }
    bool move(int x, int y) {
        return run("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
    }
    bool down() { return run("mousedown 1"); }
    bool up() { return run("mouseup 1"); }
    bool click(int x, int y) { return move(x, y) && run("click 1"); }
    bool key(const std::string& keys) { return run("key " + keys); }
    bool type(const std::string& text) { return run("type " + quoted(text)); }
    // Turns the pointer's wheel `clicks` notches up (positive) or down.
    bool scroll(int clicks) {
        return run("click --repeat " + std::to_string(std::abs(clicks)) + " --delay 30 " + (clicks > 0 ? "4" : "5"));
    }
    // Destroys the window from outside, as a crashed window manager or an
    // xkill-like client does.
    bool destroyWindow() { return run("windowclose " + window_); }

private:
    bool run(const std::string& command) { return shell(prefix_ + "xdotool " + command) == 0; }
    std::string prefix_;
    std::string window_;
};

// Clicks a menu of the menu bar, then one of its items, each found by its
// echoed place.
inline testing::AssertionResult chooseMenu(WindowProcess& process, Input& input, const std::string& menu,
                                           const std::string& item) {
    const size_t from = process.lineCount();
    const Rect title = process.waitItem(menu);
    if (title.w <= 0) return testing::AssertionFailure() << "no menu " << menu << "\n" << process.output();
    input.click(title.cx(), title.cy());
    const Rect entry = process.waitItem(menu + "/" + item, from);
    if (entry.w <= 0)
        return testing::AssertionFailure() << "no item " << menu << "/" << item << "\n" << process.output();
    input.click(entry.cx(), entry.cy());
    return testing::AssertionSuccess();
}

}  // namespace windowtest

#endif
