#include "host/window/input_queue.h"

#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>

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

InputQueue::WindowKeys InputQueue::feed() {
    WindowKeys keys;
    while (!events_.empty()) {
        const InputEvent event = events_.front();
        events_.pop_front();
        bool discrete = true;
        switch (event.kind) {
        case InputEvent::Move:
            pointerX_ = event.x;
            pointerY_ = event.y;
            discrete = false;
            break;
        case InputEvent::Button:
            if (event.code >= 0 && event.code <= GLFW_MOUSE_BUTTON_LAST)
                buttonsDown_[event.code] = event.action == GLFW_PRESS;
            ImGui_ImplGlfw_MouseButtonCallback(glfw_, event.code, event.action, event.mods);
            break;
        case InputEvent::Key:
            if (event.code == GLFW_KEY_F12 && event.action == GLFW_PRESS) keys.screenshot = true;
            if (event.code == GLFW_KEY_Q && event.action == GLFW_PRESS && (event.mods & GLFW_MOD_CONTROL))
                keys.quit = true;
            ImGui_ImplGlfw_KeyCallback(glfw_, event.code, event.scancode, event.action, event.mods);
            break;
        case InputEvent::Char: ImGui_ImplGlfw_CharCallback(glfw_, static_cast<unsigned>(event.code)); break;
        case InputEvent::Scroll: ImGui_ImplGlfw_ScrollCallback(glfw_, event.x, event.y); break;
        case InputEvent::Enter:
            ImGui_ImplGlfw_CursorEnterCallback(glfw_, event.code);
            discrete = false;
            break;
        case InputEvent::Focus:
            ImGui_ImplGlfw_WindowFocusCallback(glfw_, event.code);
            discrete = false;
            break;
        }
        // Whatever follows a discrete event waits for the next frame.
        if (discrete) break;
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
