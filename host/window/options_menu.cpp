/*
 * Shows the viewer's options at the point where its button was pressed. openFor records the panel
 * and the point, and draw opens the popup once and lists the viewer's items. A choice, or the
 * popup closing, queues a request that applies the choice through the viewer and resets everything
 * with close.
 */
#include "host/window/options_menu.h"

#include "host/gl/panel_renderer.h"
#include "host/services/control_metrics.h"

namespace standin {

void OptionsMenu::close() {
    panel_ = nullptr;
    open_ = false;
    frames_ = 0;
}

void OptionsMenu::draw(FrameRequests& requests) {
    // open_ keeps the popup from being reopened each frame while panel_ stays set.
    if (panel_ && !open_) {
        ImGui::OpenPopup("##options");
        ImGui::SetNextWindowPos(at_);
        open_ = true;
    }
    if (!open_) return;
    int chosen = -1;  // -1: closed without a choice
    if (ImGui::BeginPopup("##options")) {
        std::vector<std::string> items;
        if (context_.viewer.usePanel(panel_)) items = context_.viewer.optionItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (PanelRenderer::menuItem(items[i], static_cast<int>(i))) chosen = static_cast<int>(i);
        // Said once the menu is on screen: ImGui lays a popup out unseen in
        // its first frame.
        if (++frames_ == 2) {
            std::vector<std::string> shown;
            for (const std::string& item : items) shown.push_back(labelAsText(item));
            context_.echo.list("menu", shown);
        }
        if (chosen >= 0) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        if (chosen < 0) return;  // still open
    }
    // Also reached when BeginPopup fails because the popup was closed; close then clears panel_,
    // so a later openFor opens the menu afresh.
    requests.add([this, chosen, panel = panel_] {
        std::string error;
        if (context_.viewer.usePanel(panel) && !context_.viewer.chooseOption(chosen, &error)) context_.error(error);
        close();
    });
}

}  // namespace standin
