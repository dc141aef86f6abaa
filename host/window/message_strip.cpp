#include "host/window/message_strip.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "host/services/control_metrics.h"
#include "host/services/message_text.h"

namespace standin {

namespace {

// Lines of the log on screen at once; the rest scrolls.
constexpr int kLogLines = 4;
constexpr ImU32 kErrorColour = IM_COL32(255, 110, 100, 255);

}  // namespace

void MessageStrip::collectModuleMessages() {
    const std::vector<InfoMessage>& all = context_.host.messages().all();
    for (; moduleMessagesShown_ < all.size(); ++moduleMessagesShown_) {
        const InfoMessage& m = all[moduleMessagesShown_];
        context_.say(messageLine(m), m.kind != "info");
    }
}

void MessageStrip::draw(FrameRequests&) {
    // Across the bottom, as high as the rooms' status lines and the log.
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0.0f, io.DisplaySize.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(io.DisplaySize.x, 0.0f), ImVec2(io.DisplaySize.x, FLT_MAX));
    ImGui::Begin("##strip", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_AlwaysAutoResize);
    // The window's layout keeps the rest above it from the next frame on
    // (once sized: ImGui sizes a new window to its content a frame late).
    if (!ImGui::IsWindowAppearing()) context_.stripHeight = ImGui::GetWindowHeight();
    for (WindowRoom* room : rooms_) room->status();
    drawLog();
    ImGui::End();
}

void MessageStrip::drawLog() {
    MessageLog& log = context_.log;
    // The count of errors not yet on screen; a click scrolls to the first.
    ImGui::TextDisabled("%zu messages", log.size());
    bool toFirstUnseen = false;
    if (log.unseenErrors() > 0) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
        const std::string label =
            std::to_string(log.unseenErrors()) + (log.unseenErrors() == 1 ? " error" : " errors") + " not seen: show";
        toFirstUnseen = ImGui::SmallButton(label.c_str());
        ImGui::PopStyleColor();
        context_.echo.noteItem("log/unseen");
    }
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Sized and placed only once the strip has been laid out.
    const bool placed = !ImGui::IsWindowAppearing();
    // As high as the user dragged the bar above the strip, else kLogLines lines.
    const float height = context_.layout.logHeight > 0.0f ? context_.layout.logHeight : kLogLines * line;
    ImGui::BeginChild("##log", ImVec2(0.0f, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    // At the bottom, the log follows new messages; scrolled up, it stays.
    const bool atBottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
    const bool grown = log.size() != shownCount_;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(log.size()));
    int first = -1, last = -1;
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const MessageLog::Message& m = log[static_cast<size_t>(i)];
            if (m.error) {
                ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
                ImGui::Bullet();
                ImGui::SameLine();
            } else {
                ImGui::Indent(ImGui::GetTreeNodeToLabelSpacing());
            }
            ImGui::TextUnformatted(displayText(m.text).c_str());
            if (m.error)
                ImGui::PopStyleColor();
            else
                ImGui::Unindent(ImGui::GetTreeNodeToLabelSpacing());
            // Fully in view; not while the log is about to move to new lines.
            const bool inView = ImGui::GetItemRectMin().y >= ImGui::GetWindowPos().y - 0.5f &&
                                ImGui::GetItemRectMax().y <= ImGui::GetWindowPos().y + ImGui::GetWindowHeight() + 0.5f;
            if (inView && !grown) {
                log.markSeen(static_cast<size_t>(i));
                if (first < 0) first = i;
                last = i;
            }
        }
    }
    if (toFirstUnseen)
        ImGui::SetScrollY(static_cast<float>(log.firstUnseenError()) * line);
    else if (grown && atBottom)
        ImGui::SetScrollHereY(1.0f);
    shownCount_ = log.size();
    if (placed)
        context_.echo.noteRect("log", ImGui::GetWindowPos(),
                               ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                                      ImGui::GetWindowPos().y + ImGui::GetWindowHeight()));
    ImGui::EndChild();
    if (!grown) context_.echo.logView(first, last, log.size(), log.unseenErrors());
}

}  // namespace standin
