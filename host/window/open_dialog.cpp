/*
 * Gives File > Open a modal path entry. menu only sets wanted_, and the next draw opens the popup
 * and clears the flag, so each click opens it once. The typed path stays in path_ between frames
 * and between openings. Enter or Open queues a load of it into the image list and closes the
 * popup, while Cancel or Escape closes it without loading.
 */
#include "host/window/open_dialog.h"

#include <imgui.h>

#include "host/window/path_completion.h"

namespace standin {

void OpenDialog::menu(const std::string&, FrameRequests&) {
    if (context_.echo.menuItem("File/Open...", "Open...")) wanted_ = true;
}

void OpenDialog::draw(FrameRequests& requests) {
    if (wanted_) {
        ImGui::OpenPopup("Open image");
        wanted_ = false;
    }
    if (!ImGui::BeginPopupModal("Open image", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    FieldEcho& echo = context_.echo;
    ImGui::TextUnformatted("Image file (Tab completes):");
    // Focus goes to the entry only as the popup appears, not on every frame.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(420.0f);
    const bool entered = ImGui::InputText("##path", path_, sizeof path_,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion,
                                          [](ImGuiInputTextCallbackData* data) {
                                              const std::string typed(data->Buf, data->BufTextLen);
                                              const std::string completed = completePath(typed, diskFolders());
                                              if (completed != typed) {
                                                  data->DeleteChars(0, data->BufTextLen);
                                                  data->InsertChars(0, completed.c_str());
                                              }
                                              return 0;
                                          });
    echo.noteItem("Open image/path");
    const bool clicked = ImGui::Button("Open");
    echo.noteItem("Open image/Open");
    // With an empty path nothing is loaded and the popup stays open.
    if ((entered || clicked) && path_[0]) {
        requests.add([this, path = std::string(path_)] { images_.load({path}); });
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool cancelled = ImGui::Button("Cancel");
    echo.noteItem("Open image/Cancel");
    if (cancelled || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace standin
