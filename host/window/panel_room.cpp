/*
 * Keeps each panel's screen place and per-frame input in maps keyed by panel pointer. draw drops
 * the entries of panels no longer alive and gives new non-modal open panels a place in columns. It
 * then draws each panel and turns what the user did into deferred requests through gather;
 * ModalRoom uses freshInput and gather the same way. carryOut applies each request later: moves
 * shift the stored place, controls with a viewer role go to the viewer driver and all others go to
 * the panels service, and a failed driver call is reported as an error.
 */
#include "host/window/panel_room.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/services/control_metrics.h"
#include "host/services/panels.h"

namespace standin {

// A panel that was never placed reads as (0, 0).
ImVec2 PanelRoom::positionOf(const PanelImpl* panel) const {
    const auto at = positions_.find(panel);
    return at == positions_.end() ? ImVec2() : at->second;
}

// operator[] creates the entry on first use; only this frame's interactions and choice items are
// cleared.
PanelInput& PanelRoom::freshInput(PanelImpl* panel) {
    PanelInput& input = inputs_[panel];
    input.interactions.clear();
    input.choiceItems.clear();
    return input;
}

void PanelRoom::gather(PanelImpl* panel, FrameRequests& requests) {
    PanelInput& input = inputs_[panel];
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The pointer is read now, so an options press later opens its menu where the click happened
    // rather than where the pointer is when the request runs.
    for (const PanelInteraction& what : input.interactions)
        requests.add([this, panel, what, mouse] { carryOut(*panel, what, mouse); });
    input.interactions.clear();
}

void PanelRoom::prune() {
    // erase returns the next entry, so the walk goes on after each removal.
    for (auto it = inputs_.begin(); it != inputs_.end();) it = it->first->alive ? std::next(it) : inputs_.erase(it);
    for (auto it = positions_.begin(); it != positions_.end();)
        it = it->first->alive ? std::next(it) : positions_.erase(it);
}

void PanelRoom::noteChoiceItems(const PanelInput& input) {
    // The viewer's choice items ("channel/BW", "range/HDR"), for whoever
    // clicks them from outside.
    if (!context_.echo.on()) return;
    for (const ShownChoiceItem& shown : input.choiceItems) {
        ViewerRole role = ViewerRole::Area;
        if (!context_.viewer.roleOf(*shown.control, &role)) continue;
        const std::string name = std::string(viewerRoleName(role)) + "/" +
                                 labelAsText(shown.control->items[static_cast<size_t>(shown.item)]);
        context_.echo.noteRect(name, ImVec2(shown.x, shown.y), ImVec2(shown.x + shown.width, shown.y + shown.height));
    }
}

void PanelRoom::menu(const std::string&, FrameRequests& requests) {
    if (context_.echo.menuItem("Viewer/New viewer", "New viewer")) {
        requests.add([this] {
            std::string error;
            if (context_.viewer.createInstance(&error) && context_.viewer.openInterface(&error))
                context_.message("opened another viewer");
            else
                context_.error("no new viewer: " + error);
        });
    }
}

void PanelRoom::draw(FrameRequests& requests) {
    prune();
    const float top = ImGui::GetFrameHeight() + kPanelGap;
    std::vector<PanelImpl*> panels;
    for (PanelImpl* panel : context_.host.panels().live())
        if (panel->open && !(panel->openFlags & kPanelOpenModal)) panels.push_back(panel);
    for (PanelImpl* panel : panels) {
        context_.renderer->prepareAreas(*panel);
        // Only a panel without a place is placed, so a panel the user moved keeps its place.
        if (!positions_.count(panel)) {
            // Down the column; a panel that would reach below the window
            // starts the next column, so that every panel is seen.
            const PanelRenderer::PanelFrame frame = PanelRenderer::panelFrame(*panel);
            if (nextPanelY_ < top) nextPanelY_ = top;
            // With top 30 and a display 600 high, a panel 250 high due at 400 would end at 650, so
            // it starts a new column at nextPanelX_; the first panel of a column never moves on,
            // however tall it is.
            if (nextPanelY_ > top && nextPanelY_ + frame.height > ImGui::GetIO().DisplaySize.y) {
                columnX_ = nextPanelX_;
                nextPanelY_ = top;
            }
            positions_[panel] = ImVec2(columnX_, nextPanelY_);
            nextPanelY_ += frame.height + kPanelGap;
            // nextPanelX_ keeps the right edge of every panel placed so far, plus the gap.
            nextPanelX_ = std::max(nextPanelX_, columnX_ + frame.width + kPanelGap);
        }
    }
    for (PanelImpl* panel : panels) {
        const ImVec2 at = positions_[panel];
        PanelInput& input = freshInput(panel);
        // Opaque, over whatever the user moved it onto (the window's style
        // leaves backgrounds to the clear colour).
        ImGui::SetNextWindowBgAlpha(1.0f);
        context_.renderer->layoutPanel(*panel, at.x, at.y, &input);
        noteChoiceItems(input);
        gather(panel, requests);
    }
}

void PanelRoom::carryOut(PanelImpl& panel, const PanelInteraction& what, ImVec2 mouse) {
    // Moves add to the stored place, which layoutPanel uses from the next draw on.
    if (what.kind == PanelInteraction::MovePanel) {
        ImVec2& at = positions_[&panel];
        at.x += what.x;
        at.y += what.y;
        return;
    }
    ControlImpl* control = what.control;
    // The control may have been destroyed between gather and now.
    if (!control || !control->alive) return;
    ViewerDriver& viewerDriver = context_.viewer;
    Panels& panels = context_.host.panels();
    ViewerRole role = ViewerRole::Area;
    // True only when the driver takes the panel and knows a role for this control.
    const bool viewer = viewerDriver.usePanel(&panel) && viewerDriver.roleOf(*control, &role);
    std::string error;
    bool ok = true;
    switch (what.kind) {
    case PanelInteraction::PickItem:
        if (viewer && role == ViewerRole::ImagePopup)
            ok = viewerDriver.pickImage(what.value, &error);
        else if (viewer && (role == ViewerRole::Channel || role == ViewerRole::Range))
            ok = viewerDriver.choose(role, what.value, &error);
        else
            panels.pickItem(*control, what.value);
        break;
    case PanelInteraction::SetBool: panels.setBool(*control, what.value); break;
    case PanelInteraction::Press:
        // The options button opens the menu at the pointer read in gather; OptionsMenu carries out
        // the choice later.
        if (viewer && role == ViewerRole::Options)
            options_.openFor(&panel, mouse);  // carried out when a choice is made
        else if (viewer) {
            ok = viewerDriver.press(role, &error);
            if (ok && context_.viewerActed) context_.viewerActed(role, true);
        } else {
            panels.press(*control);
        }
        break;
    case PanelInteraction::DragSteps:
        context_.echo.drag(viewer ? viewerRoleName(role) : control->label, what.value);
        if (viewer)
            ok = viewerDriver.stepDrag(role, what.value, &error);
        else
            for (int i = 0; i != what.value; i += what.value < 0 ? -1 : 1)
                panels.stepDrag(*control, what.value < 0 ? -1 : 1);
        break;
    case PanelInteraction::PointerMove:
    case PanelInteraction::PointerButton: {
        // A move (value 1 while the button is held) or a press (1) or release (0).
        const bool move = what.kind == PanelInteraction::PointerMove;
        const bool set = what.value != 0;
        context_.echo.pointer(what, move ? (set ? "held" : "up") : (set ? "pressed" : "released"));
        if (viewer)
            ok = move ? viewerDriver.pointerMove(what.x, what.y, set, &error)
                      : viewerDriver.pointerButton(what.x, what.y, set, &error);
        // viewerActed hears of a viewer press or release only once the driver has accepted it.
        if (viewer && !move && ok && context_.viewerActed)
            context_.viewerActed(role, set);
        else if (move)
            panels.pointerMove(panel, what.x, what.y, set);
        else
            panels.pointerButton(panel, what.x, what.y, set);
        break;
    }
    case PanelInteraction::MovePanel: break;
    case PanelInteraction::PopupShown: {
        // Item names are only echoed, and the error report below is skipped; a missing name
        // function gives empty names, one for each item counted in value.
        if (!context_.echo.on()) return;
        std::vector<std::string> items;
        void* data = reinterpret_cast<void*>(control->userData);
        for (int i = 0; i < what.value; ++i) {
            const char* name = control->nameFunction ? control->nameFunction(data, i) : nullptr;
            items.push_back(name ? name : "");
        }
        context_.echo.list("popup", items);
        return;
    }
    }
    // ok turns false only after a viewer driver call, whose message is in error.
    if (!ok) context_.error(error);
}

}  // namespace standin
