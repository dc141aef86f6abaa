#include "host/window/input_queue.h"

#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <set>

namespace standin {

InputQueue& InputQueue::of(GLFWwindow* glfw) {
    return *static_cast<InputQueue*>(glfwGetWindowUserPointer(glfw));
}

void InputQueue::queue(InputEvent event) {
    events_.push_back(event);
    arrived_ = true;
}

void InputQueue::install(GLFWwindow* glfw) {
    glfw_ = glfw;
    glfwSetWindowUserPointer(glfw, this);
    glfwSetDropCallback(glfw, [](GLFWwindow* w, int count, const char** paths) {
        of(w).dropped_.insert(of(w).dropped_.end(), paths, paths + count);
    });
    glfwSetKeyCallback(glfw, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        of(w).queue({InputEvent::Key, key, action, mods, scancode});
    });
    glfwSetCursorPosCallback(glfw, [](GLFWwindow* w, double x, double y) {
        of(w).queue({InputEvent::Move, 0, 0, 0, 0, x, y});
    });
    glfwSetMouseButtonCallback(glfw, [](GLFWwindow* w, int button, int action, int mods) {
        of(w).queue({InputEvent::Button, button, action, mods});
    });
    glfwSetScrollCallback(glfw, [](GLFWwindow* w, double x, double y) {
        of(w).queue({InputEvent::Scroll, 0, 0, 0, 0, x, y});
    });
    glfwSetCharCallback(glfw, [](GLFWwindow* w, unsigned c) { of(w).queue({InputEvent::Char, static_cast<int>(c)}); });
    glfwSetCursorEnterCallback(glfw, [](GLFWwindow* w, int entered) { of(w).queue({InputEvent::Enter, entered}); });
    glfwSetWindowFocusCallback(glfw, [](GLFWwindow* w, int focused) { of(w).queue({InputEvent::Focus, focused}); });
    glfwSetWindowContentScaleCallback(glfw, [](GLFWwindow* w, float x, float y) { of(w).scale_ = std::max(x, y); });
    glfwGetCursorPos(glfw, &pointerX_, &pointerY_);
}

namespace {

bool isModifierKey(int key) {
    return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER;
}

// A key that only types: printable, without Ctrl, Alt or Super held. Its
// press and release change nothing but the key's state in ImGui.
bool isTypingKey(const InputEvent& event) {
    return event.kind == InputEvent::Key && event.code < GLFW_KEY_ESCAPE &&
           !(event.mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER));
}

// What this frame has taken so far.
struct FrameTaken {
    std::set<int> keys;         // keys pressed or released
    std::set<int> buttons;      // pointer buttons pressed or released
    bool pointerEvent = false;  // a button or a scroll
    bool moved = false;         // the pointer
    bool commandKey = false;    // a key that edits or moves (Backspace, Enter, an arrow...)
};

// True when `event` must wait for the next frame. ImGui reads each key and
// button once a frame, so its press and release go to two frames; it reads
// where the pointer is when a frame starts, so a move after a press or a
// scroll waits, and so does a release after a move (a drag would end
// before its travel is seen); and it inserts typed characters before it acts on keys, so
// a character after a command key waits.
bool mustWait(const InputEvent& event, const FrameTaken& taken) {
    switch (event.kind) {
    case InputEvent::Move: return taken.pointerEvent;
    case InputEvent::Button:
        return taken.buttons.count(event.code) > 0 || (event.action == GLFW_RELEASE && taken.moved);
    case InputEvent::Key: return event.action != GLFW_REPEAT && taken.keys.count(event.code) > 0;
    case InputEvent::Char: return taken.commandKey;
    case InputEvent::Scroll:
    case InputEvent::Enter:
    case InputEvent::Focus: return false;
    }
    return false;
}

}  // namespace

InputQueue::WindowKeys InputQueue::feed() {
    WindowKeys keys;
    FrameTaken taken;
    // Events that must wait stay queued, in order. A typing key's press or
    // release left waiting does not hold up what follows: it changes nothing
    // ImGui acts on, and the characters it typed are taken as they come. So
    // a typed line takes a few frames, not three a character.
    for (auto it = events_.begin(); it != events_.end();) {
        const InputEvent event = *it;
        if (mustWait(event, taken)) {
            if (!isTypingKey(event)) break;
            taken.keys.insert(event.code);  // the key's later events wait too
            ++it;
            continue;
        }
        it = events_.erase(it);
        keys.events += 1;
        switch (event.kind) {
        case InputEvent::Move:
            pointerX_ = event.x;
            pointerY_ = event.y;
            taken.moved = true;
            break;
        case InputEvent::Button:
            if (event.code >= 0 && event.code <= GLFW_MOUSE_BUTTON_LAST)
                buttonsDown_[event.code] = event.action == GLFW_PRESS;
            taken.buttons.insert(event.code);
            taken.pointerEvent = true;
            ImGui_ImplGlfw_MouseButtonCallback(glfw_, event.code, event.action, event.mods);
            break;
        case InputEvent::Key:
            if (event.code == GLFW_KEY_F12 && event.action == GLFW_PRESS) keys.screenshot = true;
            if (event.code == GLFW_KEY_Q && event.action == GLFW_PRESS && (event.mods & GLFW_MOD_CONTROL))
                keys.quit = true;
            if (event.action != GLFW_REPEAT) taken.keys.insert(event.code);
            if (!isTypingKey(event) && !isModifierKey(event.code)) taken.commandKey = true;
            ImGui_ImplGlfw_KeyCallback(glfw_, event.code, event.scancode, event.action, event.mods);
            break;
        case InputEvent::Char: ImGui_ImplGlfw_CharCallback(glfw_, static_cast<unsigned>(event.code)); break;
        case InputEvent::Scroll:
            taken.pointerEvent = true;
            ImGui_ImplGlfw_ScrollCallback(glfw_, event.x, event.y);
            break;
        case InputEvent::Enter: ImGui_ImplGlfw_CursorEnterCallback(glfw_, event.code); break;
        case InputEvent::Focus: ImGui_ImplGlfw_WindowFocusCallback(glfw_, event.code); break;
        }
    }
    return keys;
}

void InputQueue::applyPointer() const {
    ImGuiIO& io = ImGui::GetIO();
    if (io.MousePos.x > -FLT_MAX) io.MousePos = ImVec2(static_cast<float>(pointerX_), static_cast<float>(pointerY_));
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown) && b <= GLFW_MOUSE_BUTTON_LAST; ++b)
        io.MouseDown[b] = buttonsDown_[b];
}

bool InputQueue::takeArrived() {
    const bool arrived = arrived_;
    arrived_ = false;
    return arrived;
}

std::vector<std::string> InputQueue::takeDropped() {
    std::vector<std::string> dropped;
    dropped.swap(dropped_);
    return dropped;
}

float InputQueue::takeScale() {
    const float scale = scale_;
    scale_ = 0.0f;
    return scale;
}

}  // namespace standin
