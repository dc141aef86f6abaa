/*
 * Runs a module's modal panel as a nested loop of window frames. run installs the panel and pumps
 * frames until draw has queued an answer and the request carrying it has set answer_. It then puts
 * back any outer panel, so modal calls made during another modal's frames unwind in order. draw
 * lays the panel out with the renderer, hands its control input to the PanelRoom to be carried out
 * like any other panel's, and queues the answer that drawPanel returns.
 */
#include "host/window/modal_room.h"

#include <imgui.h>

#include <algorithm>

#include "host/services/control_metrics.h"
#include "host/services/panels.h"

namespace standin {

int ModalRoom::run(PanelImpl& panel, const std::function<void()>& frame, const std::function<bool()>& closing) {
    // Kept so that a modal run from within another modal's frames gives the screen back to the
    // outer one when it returns.
    PanelImpl* outer = panel_;
    panel_ = &panel;
    answer_ = -1;
    frames_ = 0;
    context_.wake();
    while (answer_ < 0) {
        // The window closing or the panel being destroyed ends the wait as Cancel.
        if (closing() || !panel.alive) {
            answer_ = 0;
            break;
        }
        frame();
    }
    const int answer = answer_;
    panel_ = outer;
    answer_ = -1;
    frames_ = 0;
    context_.wake();
    // Any non-zero answer is reported as OK.
    context_.message("\"" + displayText(panel.title) + (answer ? "\": OK" : "\": cancelled"));
    return answer;
}

void ModalRoom::draw(FrameRequests& requests) {
    if (!panel_) return;
    context_.renderer->prepareAreas(*panel_);
    const int answer = drawPanel();
    // Its controls' input is carried out with the rest.
    panels_.gather(panel_, requests);
    // Set through a request added after the gathered input, so answer_ changes when requests are
    // carried out rather than in the middle of drawing.
    if (answer >= 0) requests.add([this, answer] { answer_ = answer; });
}

int ModalRoom::drawPanel() {
    PanelImpl& panel = *panel_;
    FieldEcho& echo = context_.echo;
    PanelInput& input = panels_.freshInput(&panel);
    const std::string name = displayText(panel.title) + "###modal panel";
    // run reset frames_ to 0, so the popup is opened only on the panel's first draw.
    if (frames_++ == 0) ImGui::OpenPopup("###modal panel");
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2.0f, io.DisplaySize.y / 2.0f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // After the first frame, a popup that is not open counts as Cancel; in the first frame -1
    // keeps the loop waiting.
    if (!ImGui::BeginPopupModal(name.c_str(), nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return frames_ > 1 ? 0 : -1;
    const PanelRenderer::PanelFrame frame = PanelRenderer::panelFrame(panel);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::PushID(&panel);
    context_.renderer->layoutControls(panel, origin.x, origin.y, &input);
    ImGui::PopID();
    if (echo.on() && !ImGui::IsWindowAppearing()) {
        for (const auto& control : panel.controls) {
            if (!control->alive) continue;
            const ImVec2 min(origin.x + control->x, origin.y + control->y);
            echo.noteRect("modal/" + labelAsText(control->label), min,
                          ImVec2(min.x + std::max(control->width, 1), min.y + std::max(control->height, 1)));
        }
    }
    ImGui::SetCursorScreenPos(origin);
    // The renderer puts controls at absolute positions, so the cursor goes back to the origin and
    // a Dummy reserves the frame for auto-resize: a 300 by 200 frame with originX 4 and originY 20
    // reserves 292 by 176.
    ImGui::Dummy(ImVec2(static_cast<float>(frame.width - 2 * frame.originX),
                        static_cast<float>(frame.height - frame.originY - frame.originX)));
    ImGui::Separator();
    int answer = -1;
    if (ImGui::Button("OK", ImVec2(80.0f, 0.0f))) answer = 1;
    echo.noteItem("modal/OK");
    ImGui::SameLine();
    // Escape counts as Cancel, like the button.
    if (ImGui::Button("Cancel", ImVec2(80.0f, 0.0f)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        answer = 0;
    echo.noteItem("modal/Cancel");
    if (answer >= 0) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return answer;
}

}  // namespace standin
