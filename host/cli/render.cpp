// `standin render [--size WxH] [--frames N] [--fixed] [--save DIR] [--module PATH]`:
// loads the float framebuffer module, renders the built-in HDR test scene
// into it (each frame as a render of its own, so that each is published),
// and lists the image-list entries the module published. --fixed switches
// the module to its single "Render|output" entry through its options panel,
// as a user would; --save writes every entry as a 32-bit float OpenEXR file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/cli/commands.h"
#include "host/drivers/argument_checks.h"
#include "host/drivers/render_driver.h"
#include "host/imageio/image_files.h"
#include "host/services/host.h"

namespace standin {

namespace {

constexpr int kMaxFrames = 10000;
// Numbered captures all stay in the image list: 4 GiB of float RGBA at most.
constexpr long long kMaxKeptPixels = 1LL << 28;

struct RenderOptions {
    int width = kDefaultFrameWidth;
    int height = kDefaultFrameHeight;
    int frames = 1;
    bool fixed = false;
    std::string saveDir;
    std::string modulePath;
};

int fail(const std::string& message, int status) {
    return reportError("render", message, status);
}

bool parseArgs(const CommandLine& line, RenderOptions* options, std::string* error) {
    if (!line.operands.empty()) {
        *error = unexpectedOperand(line);
        return false;
    }
    for (const auto& option : line.options) {
        const std::string& name = option.first;
        const std::string& text = option.second;
        if (name == "--size" && !parseFrameSize(name, text, &options->width, &options->height, error)) return false;
        if (name == "--frames") {
            long long frames = 0;
            if (!parseDigits(text, 9, &frames) || frames < 1 || frames > kMaxFrames) {
                *error = "--frames \"" + text + "\": expected a whole number from 1 to " + std::to_string(kMaxFrames);
                return false;
            }
            options->frames = static_cast<int>(frames);
        }
        if (name == "--fixed") options->fixed = true;
        if (name == "--save" && (options->saveDir = text).empty()) {
            *error = "--save: empty folder name";
            return false;
        }
        if (name == "--module") options->modulePath = text;
    }
    long long kept = static_cast<long long>(options->width) * options->height * (options->fixed ? 1 : options->frames);
    if (kept > kMaxKeptPixels) {
        *error = "--frames " + std::to_string(options->frames) + " at " + std::to_string(options->width) + "x" +
                 std::to_string(options->height) + ": the captures would take " + std::to_string(kept * 16 >> 20) +
                 " MiB; at most " + std::to_string(kMaxKeptPixels * 16 >> 20) + " MiB (fewer frames, or --fixed)";
        return false;
    }
    return true;
}

// The folder exists (made if missing) and files can be written into it.
bool prepareSaveDir(const std::string& dir, std::string* error) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            *error = "--save \"" + dir + "\": " + std::strerror(errno);
            return false;
        }
        if (::mkdir(dir.c_str(), 0777) != 0) {
            *error = "--save \"" + dir + "\": cannot create the folder: " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        *error = "--save \"" + dir + "\": not a folder";
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        *error = "--save \"" + dir + "\": not writable: " + std::strerror(errno);
        return false;
    }
    return true;
}

// A file name for an entry name: letters, digits, '.', '-' and '_' kept,
// every run of anything else one '_', none at the ends ("Render| 0 |" ->
// "Render_0"). Names already given get "-2", "-3", ... appended.
std::string fileNameFor(const std::string& entryName, std::set<std::string>* taken) {
    std::string base;
    for (char c : entryName) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        if (keep)
            base += c;
        else if (!base.empty() && base.back() != '_')
            base += '_';
    }
    while (!base.empty() && base.back() == '_') base.pop_back();
    while (!base.empty() && base.front() == '.') base.erase(0, 1);
    if (base.empty()) base = "capture";
    std::string name = base;
    for (int n = 2; taken->count(name); ++n) name = base + "-" + std::to_string(n);
    taken->insert(name);
    return name + ".exr";
}

bool hasEntry(const ImageList& images, const std::string& name) {
    for (ImageEntry entry : images.entries()) {
        if (name == images.name(entry)) return true;
    }
    return false;
}

// Progress on stderr: on a terminal once the render has taken a moment, as
// one line rewritten in place; elsewhere a line every few seconds once it
// has taken long.
class ProgressReport {
public:
    ProgressReport(long long totalLines) : total_(totalLines), terminal_(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressReport() { finish(); }

    void line() {
        ++done_;
        if ((done_ & 63) != 0 && done_ != total_) return;
        double elapsed = seconds();
        double delay = terminal_ ? 0.3 : 3.0;
        double interval = terminal_ ? 0.1 : 3.0;
        if (elapsed < delay || elapsed - lastShown_ < interval) return;
        lastShown_ = elapsed;
        int percent = static_cast<int>(100 * done_ / total_);
        if (terminal_) {
            std::fprintf(stderr, "\rrendering: %3d%%", percent);
            shownInPlace_ = true;
        } else {
            std::fprintf(stderr, "rendering: %d%%\n", percent);
        }
        std::fflush(stderr);
    }

    void finish() {
        if (shownInPlace_) std::fprintf(stderr, "\r               \r");
        shownInPlace_ = false;
    }

private:
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    long long total_;
    long long done_ = 0;
    bool terminal_;
    bool shownInPlace_ = false;
    double lastShown_ = -1e9;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int runRenderCommand(const CommandLine& line) {
    RenderOptions options;
    std::string error;
    if (!parseArgs(line, &options, &error)) return fail(error, kExitUsage);
    if (options.modulePath.empty()) options.modulePath = defaultModulePath("shotkeep");
    if (!options.saveDir.empty() && !prepareSaveDir(options.saveDir, &error)) return fail(error, kExitUsage);

    Host host;
    RenderDriver driver(host);
    if (!driver.loadModule(options.modulePath, &error) || !driver.createInstance(&error))
        return fail(error, kExitFailure);
    if (options.fixed && !driver.chooseNumbered(false, &error)) return fail(error, kExitFailure);

    ProgressReport progress(static_cast<long long>(options.frames) * options.height);
    for (int frame = 0; frame < options.frames; ++frame) {
        if (!driver.render(options.width, options.height, frame, 1, &error, RenderDriver::LineSource(),
                           [&](int, int) { progress.line(); })) {
            progress.finish();
            return fail(error, kExitFailure);
        }
        std::string expected = options.fixed ? "Render|output" : "Render| " + std::to_string(frame) + " |";
        if (!hasEntry(host.images(), expected)) {
            progress.finish();
            const std::string reason = host.images().lastError();
            return fail("frame " + std::to_string(frame) + " was not published as \"" + expected + "\"" +
                            (reason.empty() ? "" : ": " + reason),
                        kExitFailure);
        }
    }
    progress.finish();

    std::set<std::string> taken;
    int status = 0;
    for (ImageEntry entry : host.images().entries()) {
        const FloatImage* image = host.images().image(entry);
        std::string name = host.images().name(entry);
        std::printf("%s  %d x %d", name.c_str(), image->width, image->height);
        if (!options.saveDir.empty()) {
            std::string path = options.saveDir + "/" + fileNameFor(name, &taken);
            if (writeExrFile(path, *image, &error)) {
                std::printf("  saved %s", path.c_str());
            } else {
                std::printf("\n");
                status = fail(error, kExitFailure);
                continue;
            }
        }
        std::printf("\n");
    }
    return status;
}

}  // namespace standin
