#include "host/window/message_strip.h"

#include <imgui.h>

#include "host/services/control_metrics.h"

namespace standin {

void MessageStrip::collectModuleMessages() {
    const std::vector<InfoMessage>& all = context_.host.messages().all();
    for (; moduleMessagesShown_ < all.size(); ++moduleMessagesShown_) {
        const InfoMessage& m = all[moduleMessagesShown_];
        context_.message(m.kind + ": " + m.text1 + (m.text2.empty() ? "" : " | " + m.text2));
    }
}

void MessageStrip::draw(FrameRequests&) {
    const LayoutRect& place = context_.layout.strip;
    ImGui::SetNextWindowPos(place.min);
    ImGui::SetNextWindowSize(ImVec2(place.width(), place.height()));
    ImGui::Begin("##strip", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    for (WindowRoom* room : rooms_) room->status();
    const std::vector<std::string>& messages = context_.messages;
    const size_t first = messages.size() > kMessageStripLines ? messages.size() - kMessageStripLines : 0;
    for (size_t i = first; i < messages.size(); ++i) ImGui::TextUnformatted(displayText(messages[i]).c_str());
    ImGui::End();
}

}  // namespace standin
