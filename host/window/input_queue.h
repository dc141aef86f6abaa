// The window's input from GLFW, queued and handed to ImGui a frame at a
// time. This does by hand what newer ImGui releases do themselves with their
// input queue ("input trickling", 1.87 on): Debian's ImGui is older and
// reads the pointer and buttons as they are when a frame starts, so a press
// and the move after it arriving between two frames would be seen as one
// press at the wrong place, and a key pressed and released between two
// frames not at all.
//
// Also collected here from the same callbacks: files dropped onto the
// window and changes of the monitor's content scale.
#ifndef HOST_WINDOW_INPUT_QUEUE_H
#define HOST_WINDOW_INPUT_QUEUE_H

#include <GLFW/glfw3.h>

#include <deque>
#include <string>
#include <vector>

namespace standin {

// One input event as GLFW reported it, kept until a frame hands it to ImGui.
struct InputEvent {
    enum Kind { Move, Button, Key, Char, Scroll, Enter, Focus };
    Kind kind = Move;
    int code = 0;    // button, key or character; entered or focused for Enter and Focus
    int action = 0;  // GLFW_PRESS, GLFW_RELEASE or GLFW_REPEAT
    int mods = 0;
    int scancode = 0;
    double x = 0.0, y = 0.0;  // pointer position, or scroll offsets
};

class InputQueue {
public:
    // The window's own keys, taken in their order among the rest.
    struct WindowKeys {
        bool screenshot = false;  // F12
        bool quit = false;        // Ctrl+Q
        int events = 0;           // events handed over
    };

    // Sets the GLFW callbacks of `glfw` to queue here (the window's user
    // pointer points to this queue) and reads where the pointer is.
    void install(GLFWwindow* glfw);

    // Hands the queued input to ImGui's GLFW back end for the frame about
    // to start: all of it, except what ImGui would see as one state with
    // something already taken, which waits for the next frame. A press is so
    // seen where it happened, with the moves after it in the frames that
    // follow, and a key's press and release in two frames, while typed
    // characters and moves need no frame of their own.
    WindowKeys feed();
    // After the back end's NewFrame, which reads the pointer and buttons as
    // they are now: the pointer and buttons as the events handed over left
    // them.
    void applyPointer() const;

    bool empty() const { return events_.empty(); }
    // True once when input arrived since the last call.
    bool takeArrived();
    std::vector<std::string> takeDropped();
    // The content scale the monitor asked for, when it changed; 0 otherwise.
    float takeScale();

private:
    static InputQueue& of(GLFWwindow* glfw);
    void queue(InputEvent event);

    GLFWwindow* glfw_ = nullptr;
    std::deque<InputEvent> events_;
    bool arrived_ = false;
    double pointerX_ = 0.0, pointerY_ = 0.0;  // where the events handed over left the pointer
    bool buttonsDown_[GLFW_MOUSE_BUTTON_LAST + 1] = {};
    std::vector<std::string> dropped_;
    float scale_ = 0.0f;
};

}  // namespace standin

#endif
