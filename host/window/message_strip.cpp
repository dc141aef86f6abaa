#include "host/window/message_strip.h"

#include <imgui.h>

#include "host/services/control_metrics.h"

namespace standin {

namespace {

// Height of the strip, in lines.
constexpr int kStripLines = 4;

}  // namespace

void MessageStrip::collectModuleMessages() {
    const std::vector<InfoMessage>& all = context_.host.messages().all();
    for (; moduleMessagesShown_ < all.size(); ++moduleMessagesShown_) {
        const InfoMessage& m = all[moduleMessagesShown_];
        context_.message(m.kind + ": " + m.text1 + (m.text2.empty() ? "" : " | " + m.text2));
    }
}

void MessageStrip::draw(FrameRequests&) {
    const ImGuiIO& io = ImGui::GetIO();
    const float height = kStripLines * ImGui::GetTextLineHeightWithSpacing() + 2 * 8.0f;
    ImGui::SetNextWindowPos(ImVec2(0.0f, io.DisplaySize.y - height));
    ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, height));
    ImGui::Begin("##strip", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    for (WindowRoom* room : rooms_) room->status();
    const std::vector<std::string>& messages = context_.messages;
    const size_t first = messages.size() > kStripLines ? messages.size() - kStripLines : 0;
    for (size_t i = first; i < messages.size(); ++i) ImGui::TextUnformatted(displayText(messages[i]).c_str());
    ImGui::End();
}

}  // namespace standin
