// What goes wrong with the display, said in one line each: no display named,
// one GLFW cannot reach, a window destroyed from outside, a connection that
// closes under the window.
#ifndef HOST_WINDOW_DISPLAY_ERRORS_H
#define HOST_WINDOW_DISPLAY_ERRORS_H

#include <string>

namespace standin {

// Starts GLFW, its complaints kept for the one message of a failure; false
// with `reason` naming why no display could be reached.
bool startGlfw(std::string* reason);
// What GLFW said since startGlfw, empty when nothing.
const std::string& glfwStartError();
// From now on GLFW errors are reported on stderr as they come.
void reportGlfwErrors();

// Instead of Xlib's default of ending the program: a refused request is
// noted (displayFailed) and the window closes; a lost connection ends the
// program with one message and status 1.
void catchDisplayErrors();
bool displayFailed();

}  // namespace standin

#endif
