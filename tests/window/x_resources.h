// The X resources of a display's screen, set as xrdb sets them (the root
// window's RESOURCE_MANAGER property), without the tool. Xlib's macros stay
// in the source file, away from the tests.
#ifndef TESTS_WINDOW_X_RESOURCES_H
#define TESTS_WINDOW_X_RESOURCES_H

#include <string>

namespace windowtest {

// Sets the resources and keeps a connection open while it lives: a server
// with no client left resets and forgets them.
class XResources {
public:
    XResources(const std::string& display, const std::string& resources);
    ~XResources();
    XResources(const XResources&) = delete;
    XResources& operator=(const XResources&) = delete;
    bool ok() const { return connection_ != nullptr; }

private:
    void* connection_ = nullptr;
};

}  // namespace windowtest

#endif
