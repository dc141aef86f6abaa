/*
 * Writes a text trace of the window to a stream, one line per fact, each flushed so that a reader
 * sees it at once: the rectangles of named menu entries, the first viewer's control layout, the
 * viewer's field values, pointer presses, drags, log scrolling and input counts. Nothing is
 * written unless the echo is on. Items noted during a frame are written by endFrame, and only
 * those not already written the frame before. Pointer lines are held until afterFrame, which
 * writes them after the field line they changed.
 */
#include "host/window/field_echo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/drivers/viewer_driver.h"
#include "host/gl/panel_renderer.h"
#include "host/services/message_text.h"

namespace standin {

namespace {

// Frame timestamps are written only when this variable is exactly "1".
bool framesEchoed() {
    const char* value = std::getenv("STANDIN_ECHO_FRAMES");
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

FieldEcho::FieldEcho(FILE* out, bool on, const float& scale)
    : out_(out), on_(on), frames_(on && framesEchoed()), scale_(scale) {}

// Rounds to the nearest whole pixel after scaling: at scale 1.5, a value of 10.3 gives 15.
int FieldEcho::px(float v) const {
    return static_cast<int>(std::lround(v * scale_));
}

void FieldEcho::line(const std::string& text) {
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void FieldEcho::noteRect(const std::string& name, ImVec2 min, ImVec2 max) {
    if (!on_) return;
    shownItems_.push_back(name + " " + std::to_string(px(min.x)) + " " + std::to_string(px(min.y)) + " " +
                          std::to_string(px(max.x - min.x)) + " " + std::to_string(px(max.y - min.y)));
}

void FieldEcho::noteItem(const std::string& name) {
    // Nothing is noted on the frame the window appears.
    if (!on_ || ImGui::IsWindowAppearing()) return;
    noteRect(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

// A closed menu's entry is noted here; an open one is noted by endMenu instead, so either way it
// is noted once.
bool FieldEcho::beginMenu(const std::string& name, const char* label, bool enabled) {
    const bool open = ImGui::BeginMenu(label, enabled);
    if (!open) noteItem(name);
    return open;
}

void FieldEcho::endMenu(const std::string& name) {
    ImGui::EndMenu();
    noteItem(name);
}

bool FieldEcho::menuItem(const std::string& name, const char* label, const char* shortcut, bool* selected,
                         bool enabled) {
    const bool clicked = selected ? ImGui::MenuItem(label, shortcut, selected, enabled)
                                  : ImGui::MenuItem(label, shortcut, false, enabled);
    noteItem(name);
    return clicked;
}

void FieldEcho::endFrame() {
    if (frames_) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        line("frame " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    }
    // Unchanged items print nothing. Changed ones print only those missing from the previous list:
    // a change from {A, B} to {A, C} writes "item C" and nothing for B.
    if (!on_ || shownItems_ == echoedItems_) return;
    for (const std::string& item : shownItems_)
        if (std::find(echoedItems_.begin(), echoedItems_.end(), item) == echoedItems_.end())
            std::fprintf(out_, "item %s\n", item.c_str());
    std::fflush(out_);
    echoedItems_ = shownItems_;
}

void FieldEcho::pointer(const PanelInteraction& what, const char* state) {
    if (on_) pointerEchoes_.push_back("pointer " + std::to_string(what.x) + " " + std::to_string(what.y) + " " + state);
}

void FieldEcho::drag(const std::string& control, int steps) {
    if (!on_) return;
    char text[32];
    // The sign is always written, so 3 steps is " +3" and -2 is " -2".
    std::snprintf(text, sizeof text, " %+d", steps);
    line("drag " + control + text);
}

void FieldEcho::logView(int first, int last, size_t size, size_t unseen) {
    if (!on_) return;
    const std::string text = "log " + std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(size) +
                             " " + std::to_string(unseen);
    // A log position identical to the last one written is not written again.
    if (text == lastLog_) return;
    lastLog_ = text;
    line(text);
}

void FieldEcho::input(int events) {
    if (on_ && events > 0) line("input " + std::to_string(events));
}

void FieldEcho::list(const std::string& kind, const std::vector<std::string>& items) {
    if (!on_) return;
    line(kind + ": " + joinItems(items));
}

std::string FieldEcho::fieldsLine(const ViewerDriver& viewer) {
    return viewer.fieldsText("  ");
}

void FieldEcho::afterFrame(const ViewerDriver& viewer, ImVec2 panelAt) {
    if (!on_) return;
    // The layout is written once, for the first viewer that has a panel, in window pixels: the
    // panel's position plus the frame's origin plus the control's offset, then scaled. Roles
    // without a control are skipped.
    if (viewer.hasPanel() && !layoutShown_) {
        // Where the first viewer's controls are, in window pixels.
        layoutShown_ = true;
        const PanelRenderer::PanelFrame frame = PanelRenderer::panelFrame(*viewer.panel());
        for (int r = 0; r <= static_cast<int>(ViewerRole::Val); ++r) {
            const ViewerRole role = static_cast<ViewerRole>(r);
            const ControlImpl* c = viewer.control(role);
            if (!c) continue;
            std::fprintf(out_, "layout %s %d %d %d %d\n", viewerRoleName(role), px(panelAt.x + frame.originX + c->x),
                         px(panelAt.y + frame.originY + c->y), px(c->width), px(c->height));
        }
        std::fprintf(out_, "panel origin %d %d\n", px(panelAt.x + frame.originX), px(panelAt.y + frame.originY));
        std::fflush(out_);
    }
    if (viewer.hasPanel()) {
        const std::string fields = fieldsLine(viewer);
        // The field line is written only when its text differs from the last one written.
        if (fields != lastFields_) {
            lastFields_ = fields;
            line(fields);
        }
    }
    // After the fields they changed: whoever reads a pointer line has the
    // fields it led to.
    for (const std::string& echo : pointerEchoes_) std::fprintf(out_, "%s\n", echo.c_str());
    if (!pointerEchoes_.empty()) std::fflush(out_);
    pointerEchoes_.clear();
}

}  // namespace standin
