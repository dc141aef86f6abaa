// F12: the whole window as a PNG file in the current folder, named after
// the date and time.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "host/imageio/png_files.h"
#include "host/window/window_state.h"

namespace standin {

bool HostWindow::saveScreenshot(std::string* path) {
    State& s = *state_;
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.glfw, &width, &height);
    if (width <= 0 || height <= 0) {
        s.context.error("no screenshot: the window has no size");
        return false;
    }
    // glReadPixels returns rows bottom first; they are copied in reverse into rgba so the PNG is
    // top first.
    std::vector<unsigned char> bottomFirst(static_cast<size_t>(width) * height * 4);
    // Packing with no row padding matches the row size of width * 4 used below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
    std::vector<unsigned char> rgba(bottomFirst.size());
    const size_t row = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(rgba.data() + row * y, bottomFirst.data() + row * (height - 1 - y), row);
    // Alpha is forced to 255 so the PNG is opaque, whatever the back buffer's alpha holds.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::string name = std::string("standin-") + stamp + ".png";
    struct stat info {};
    // If the name already exists, a counter starting at 2 is added: a second shot in the same
    // second becomes standin-<stamp>-2.png.
    for (int n = 2; ::stat(name.c_str(), &info) == 0; ++n)
        name = std::string("standin-") + stamp + "-" + std::to_string(n) + ".png";
    std::string error;
    if (!savePng(name, width, height, rgba, &error)) {
        s.context.error("no screenshot: " + error);
        return false;
    }
    message("screenshot: " + name);
    // path may be null when the caller does not need the name.
    if (path) *path = name;
    return true;
}

}  // namespace standin
