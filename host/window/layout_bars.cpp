#include "host/window/layout_bars.h"

#include <imgui.h>

#include <string>

namespace standin {

namespace {

constexpr ImU32 kBarColour = IM_COL32(70, 72, 80, 255);
constexpr ImU32 kBarHeldColour = IM_COL32(110, 140, 200, 255);

struct BarDrag {
    bool held = false;
    bool started = false;  // the press that took hold of it was this frame
};

// One bar as a window of its own: a line along its middle, the resize
// cursor over it, held while the left button drags it.
BarDrag drawBar(const char* id, const LayoutRect& place, bool across, FieldEcho& echo, const std::string& name) {
    BarDrag drag;
    if (place.empty()) return drag;
    ImGui::SetNextWindowPos(place.min);
    ImGui::SetNextWindowSize(ImVec2(place.width(), place.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoNav;
    if (ImGui::Begin(id, nullptr, flags)) {
        ImGui::InvisibleButton("##bar", ImVec2(place.width(), place.height()));
        drag.held = ImGui::IsItemActive();
        drag.started = ImGui::IsItemActivated();
        const bool lit = drag.held || ImGui::IsItemHovered();
        if (lit) ImGui::SetMouseCursor(across ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
        const ImVec2 middle((place.min.x + place.max.x) * 0.5f, (place.min.y + place.max.y) * 0.5f);
        const ImVec2 from = across ? ImVec2(place.min.x, middle.y) : ImVec2(middle.x, place.min.y);
        const ImVec2 to = across ? ImVec2(place.max.x, middle.y) : ImVec2(middle.x, place.max.y);
        ImGui::GetWindowDrawList()->AddLine(from, to, lit ? kBarHeldColour : kBarColour, lit ? 3.0f : 1.0f);
        echo.noteRect(name, place.min, place.max);
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    return drag;
}

}  // namespace

bool LayoutBars::draw(const WindowLayout& layout, FieldEcho& echo) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const LayoutSplits before = splits_;
    // Each edge follows the pointer from where it took hold of the bar.
    BarDrag drag = drawBar("##split-column", layout.columnBar, false, echo, "split-column");
    if (drag.started) grab_[kColumn] = mouse.x - layout.view.min.x;
    if (drag.held) splits_.viewLeft = mouse.x - grab_[kColumn];

    drag = drawBar("##split-list", layout.listBar, true, echo, "split-list");
    if (drag.started) grab_[kList] = mouse.y - layout.list.min.y;
    if (drag.held) splits_.listHeight = layout.list.max.y - (mouse.y - grab_[kList]);

    drag = drawBar("##split-log", layout.logBar, true, echo, "split-log");
    const float logHeight =
        layout.logHeight > 0.0f ? layout.logHeight : kMessageStripLines * ImGui::GetTextLineHeightWithSpacing();
    // The log grows as its top edge (the bar) goes up.
    if (drag.started) grab_[kLog] = mouse.y + logHeight;
    if (drag.held) splits_.logHeight = grab_[kLog] - mouse.y;
    return splits_.viewLeft != before.viewLeft || splits_.listHeight != before.listHeight ||
           splits_.logHeight != before.logHeight;
}

}  // namespace standin
