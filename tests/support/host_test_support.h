// Small helpers shared by the host tests: a scratch folder, running the
// `standin` program, and tiny synthetic images.
#ifndef TESTS_HOST_TEST_SUPPORT_H
#define TESTS_HOST_TEST_SUPPORT_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/services/image_list.h"

namespace testsupport {

// A fresh folder under /tmp, removed with its files at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/standin-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~ScratchDir() {
        std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct RunResult {
    int status = -1;
    std::string out;  // stdout and stderr together
};

// Runs a shell command line, collecting its output and exit status.
inline RunResult run(const std::string& commandLine) {
    RunResult result;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// An image whose every pixel is (r, g, b, a).
inline standin::FloatImage uniformImage(int width, int height, float r, float g, float b, float a = 1.0f) {
    standin::FloatImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = a;
    }
    return image;
}

}  // namespace testsupport

#endif
