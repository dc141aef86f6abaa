// The modules' panels on screen: each open panel as a movable window drawn
// by the panel renderer at its own place, the user's clicks, drags and
// pointer moves collected per panel and carried out through the viewer
// driver (the viewer's panels) or the panels service (any other), and
// Viewer > New viewer. Places and input of destroyed panels are dropped.
#ifndef HOST_WINDOW_PANEL_ROOM_H
#define HOST_WINDOW_PANEL_ROOM_H

#include <map>

#include "host/gl/panel_renderer.h"
#include "host/window/options_menu.h"
#include "host/window/window_context.h"
#include "host/window/window_room.h"

namespace standin {

class PanelRoom : public WindowRoom {
public:
    PanelRoom(WindowContext& context, OptionsMenu& options) : context_(context), options_(options) {}

    // Where the next new panel opens, left to right; right of every panel
    // opened so far.
    const float& panelsRight() const { return nextPanelX_; }
    // Where a panel's window lies, in ImGui coordinates.
    ImVec2 positionOf(const PanelImpl* panel) const;
    // The input kept for a panel from frame to frame, cleared for this frame.
    PanelInput& freshInput(PanelImpl* panel);
    // Moves what the user did to `panel` this frame into `requests`.
    void gather(PanelImpl* panel, FrameRequests& requests);
    // Forgets the places and input of panels destroyed since.
    void prune();

    bool offersMenu(const std::string& title) const override { return title == "Viewer"; }
    void menu(const std::string& title, FrameRequests& requests) override;
    void draw(FrameRequests& requests) override;

    // Number of panels with a place or input kept, for tests.
    size_t kept() const { return positions_.size() + inputs_.size(); }

private:
    void noteChoiceItems(const PanelInput& input);
    void carryOut(PanelImpl& panel, const PanelInteraction& what, ImVec2 mouse);

    WindowContext& context_;
    OptionsMenu& options_;
    std::map<const PanelImpl*, PanelInput> inputs_;
    std::map<const PanelImpl*, ImVec2> positions_;
    float nextPanelX_ = kPanelGap;
};

}  // namespace standin

#endif
