/*
 * Draws a panel and its recent messages into an offscreen picture with Dear ImGui's OpenGL 2
 * backend, and lays out panels so that a caller can collect user input from the same layout pass.
 * render() first paints each OpenGL area through the GlAreaPainter and uploads its pixels as a
 * texture. It then runs one ImGui frame in the renderer's own ImGui context, renders it into a
 * Framebuffer sized to the panel plus the message log, reads the pixels back and releases the
 * textures. layoutPanel and layoutControls place each control at its own x and y; when given a
 * PanelInput, they record presses, picks, drags, pointer moves and title-bar moves as
 * PanelInteraction entries instead of acting on them. The constructor, destructor, font queries
 * and render() switch to the renderer's ImGui context and then back.
 */
#include "host/gl/panel_renderer.h"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/imageio/png_files.h"
#include "host/services/control_metrics.h"
#include "host/services/message_text.h"
#include "host/services/panels.h"

namespace standin {

namespace {

// Space around a panel's controls inside its window (ImGui's window padding).
constexpr int kMargin = 8;
// Narrowest panel content, so a panel without controls still shows its title.
constexpr int kMinContentWidth = 120;
// Largest content side: positions far outside make no giant picture.
constexpr int kMaxContent = 4096;
// Widest message log line kept in the picture.
constexpr int kMaxLogWidth = 1024;
// Most items a popup lists.
constexpr int kMaxPopupItems = 256;

ImU32 styleColour(ImGuiCol which) {
    return ImGui::GetColorU32(which);
}

void drawText(ImDrawList* list, float x, float y, const std::string& shown) {
    // AddText draws exactly the bytes between the two pointers, with no format parsing.
    list->AddText(ImVec2(x, y), styleColour(ImGuiCol_Text), shown.c_str(), shown.c_str() + shown.size());
}

// The icon of "(i:N)" markup: a check box, ticked for the "on" icon and
// empty for the "off" icon; any other icon is a small framed glyph of three bars.
void drawIcon(ImDrawList* list, float x, float y, int icon) {
    // The frame is a square iconWidth on a side; the tick is two 2-pixel lines, from the left
    // middle down to about 42% across and then up to the top right.
    const float side = static_cast<float>(controlMetrics().iconWidth);
    const ImU32 colour = styleColour(ImGuiCol_Text);
    list->AddRect(ImVec2(x, y), ImVec2(x + side, y + side), colour);
    if (icon == kIconChecked) {
        list->AddLine(ImVec2(x + 3.0f, y + side * 0.5f), ImVec2(x + side * 0.42f, y + side - 3.0f), colour, 2.0f);
        list->AddLine(ImVec2(x + side * 0.42f, y + side - 3.0f), ImVec2(x + side - 2.5f, y + 3.0f), colour, 2.0f);
        return;
    }
    if (icon == kIconUnchecked) return;
    // The bars are 1 pixel high, 3 pixels apart, and inset 3 pixels from each side.
    for (int bar = 0; bar < 3; ++bar) {
        const float barY = y + 3.0f + bar * 3.0f;
        list->AddRectFilled(ImVec2(x + 3.0f, barY), ImVec2(x + side - 3.0f, barY + 1.0f), colour);
    }
}

// A label's width as measured: icon, spacing, text.
int labelContentWidth(const LabelParts& parts) {
    const ControlMetrics& m = controlMetrics();
    int width = textWidth(parts.text);
    // Spacing is added only between an icon and text, so an icon alone is just iconWidth wide.
    if (parts.hasIcon) width += m.iconWidth + (parts.text.empty() ? 0 : m.innerSpacing);
    return width;
}

// Draws icon and text of a label starting at (x, y), y being the top of a
// frame-high row. Returns the x after it.
float drawLabel(ImDrawList* list, const LabelParts& parts, float x, float y) {
    const ControlMetrics& m = controlMetrics();
    if (parts.hasIcon) {
        // The icon is centred vertically in the frame-high row; the text sits framePadY below the
        // top, where ImGui places text in a frame.
        drawIcon(list, x, y + (frameHeight() - m.iconWidth) / 2.0f, parts.icon);
        x += m.iconWidth + (parts.text.empty() ? 0 : m.innerSpacing);
    }
    drawText(list, x, y + m.framePadY, displayText(parts.text));
    // Returns x plus the measured text width; callers add their own spacing after it.
    return x + textWidth(parts.text);
}

// A label drawn left of a control's frame; returns the frame's left edge.
float leadingLabel(ImDrawList* list, const std::string& label, float x, float y) {
    LabelParts parts = parseLabel(label);
    // A label with neither icon nor text adds no spacing, so the frame starts at x.
    if (labelContentWidth(parts) == 0) return x;
    return drawLabel(list, parts, x, y) + controlMetrics().innerSpacing;
}

// Panel coordinates of the mouse.
void pointerInPanel(float originX, float originY, int* x, int* y) {
    // Flooring keeps negative offsets right: -0.5 becomes -1, not 0.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    *x = static_cast<int>(std::floor(mouse.x - originX));
    *y = static_cast<int>(std::floor(mouse.y - originY));
}

// Turns the pointer's travel while a drag button is held into steps: right
// and up count up, left and down count down.
void collectDrag(PanelInput* input, ControlImpl& control) {
    const bool active = ImGui::IsItemActive();
    // Once the button is no longer active, the drag ends and leftover travel is dropped, so the
    // next press starts from zero.
    if (!active) {
        if (input->dragging == &control) {
            input->dragging = nullptr;
            input->dragTravel = 0.0f;
        }
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (input->dragging != &control) {
        // The drag starts where the button went down: travel counts from
        // there, not from the pointer's last frame, which may lie far away
        // when a fast move and the press arrive in one frame.
        input->dragging = &control;
        // Right and up both add: x grows rightwards but screen y grows downwards, hence the minus.
        // For example, a press at (100,50) with the pointer now at (130,40) gives 30 + 10 = 40
        // pixels of travel.
        input->dragTravel = (io.MousePos.x - io.MouseClickedPos[0].x) - (io.MousePos.y - io.MouseClickedPos[0].y);
    } else {
        input->dragTravel += io.MouseDelta.x - io.MouseDelta.y;
    }
    const float perStep = io.KeyShift ? 1.0f : PanelInput::kPixelsPerStep;
    // Truncation toward zero leaves the remainder in dragTravel with its sign. With Shift held (1
    // pixel a step), 40.6 gives 40 steps with 0.6 left over, and -2.5 gives -2 steps with -0.5
    // left over.
    const int steps = static_cast<int>(input->dragTravel / perStep);
    if (steps != 0) {
        input->dragTravel -= steps * perStep;
        input->interactions.push_back({PanelInteraction::DragSteps, &control, steps, 0, 0});
    }
    // Shows control.value as it stands during layout; the steps queued here are only recorded, not
    // applied.
    ImGui::SetTooltip("%d", control.value);
}

// Pointer events of an OpenGL area: moves over it, and a press in it with
// everything up to the release (the area keeps the pointer while held).
void collectPointer(PanelInput* input, ControlImpl& control, float originX, float originY) {
    // Records at most one interaction per frame, chosen in this order: a press while hovering; a
    // release after a held press, wherever the pointer is; or a move while hovering or held. lastX
    // and lastY change only when something is recorded, so moves are measured against the last
    // reported position.
    int x = 0, y = 0;
    pointerInPanel(originX, originY, &x, &y);
    // The flag lets the area count as hovered even while some item is active.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const bool moved = x != input->lastX || y != input->lastY;
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        input->areaHeld = true;
        input->interactions.push_back({PanelInteraction::PointerButton, &control, 1, x, y});
    } else if (input->areaHeld && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        input->areaHeld = false;
        input->interactions.push_back({PanelInteraction::PointerButton, &control, 0, x, y});
    } else if (moved && (hovered || input->areaHeld)) {
        // The first value is 1 while the button is held, so a move during a press reads as a drag.
        input->interactions.push_back({PanelInteraction::PointerMove, &control, input->areaHeld ? 1 : 0, x, y});
    } else {
        return;
    }
    input->lastX = x;
    input->lastY = y;
}

}  // namespace

std::string PanelRenderer::messageText(const InfoMessage& message) {
    return displayText(messageLine(message));
}

// Draws an invisible selectable at least 120 pixels wide and one frame high, then draws the parsed
// label over it at the same spot, so icons in labels show. PushID(index) keeps the items' shared
// "##item" IDs apart.
bool PanelRenderer::menuItem(const std::string& label, int index) {
    ImGui::PushID(index);
    const LabelParts parts = parseLabel(label);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(static_cast<float>(labelContentWidth(parts)), 120.0f);
    const bool clicked = ImGui::Selectable("##item", false, 0, ImVec2(width, static_cast<float>(frameHeight())));
    drawLabel(ImGui::GetWindowDrawList(), parts, at.x, at.y);
    ImGui::PopID();
    return clicked;
}

// Without a context that can be made current, gl_ stays null and no ImGui context is made;
// available() then reports why, and render() refuses. Otherwise the new ImGui context gets the
// style and the OpenGL 2 backend. Afterwards the context that was current before is restored, or
// the new one is kept current if none was.
PanelRenderer::PanelRenderer() : gl_(GlContext::get()) {
    if (!gl_ || !gl_->makeCurrent()) {
        gl_ = nullptr;
        return;
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log files are written.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.Fonts->AddFontDefault();
    // The style the control metrics describe; the rest is ImGui's default.
    const ControlMetrics& m = controlMetrics();
    ImGuiStyle& style = ImGui::GetStyle();
    style.FramePadding = ImVec2(static_cast<float>(m.framePadX), static_cast<float>(m.framePadY));
    style.ItemInnerSpacing = ImVec2(static_cast<float>(m.innerSpacing), static_cast<float>(m.innerSpacing));
    style.ItemSpacing.x = static_cast<float>(m.itemSpacing);
    style.WindowPadding = ImVec2(kMargin, kMargin);
    style.WindowRounding = 0.0f;
    // The window background is fully opaque, so no panel in the picture is see-through.
    style.Colors[ImGuiCol_WindowBg].w = 1.0f;
    ImGui_ImplOpenGL2_Init();
    ImGui::SetCurrentContext(previous ? previous : imgui_);
}

PanelRenderer::~PanelRenderer() {
    if (!imgui_) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    releaseAreas();
    target_.reset();
    // The backend's OpenGL objects can be freed only with the context current; otherwise its
    // shutdown is skipped.
    if (gl_->makeCurrent()) ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext(imgui_);
    // If this renderer's context was current before, nothing is left current, since that context
    // has just been destroyed.
    ImGui::SetCurrentContext(previous == imgui_ ? nullptr : previous);
}

bool PanelRenderer::available(std::string* reason) const {
    if (gl_) return true;
    *reason = GlContext::failureReason().empty() ? "no OpenGL context" : GlContext::failureReason();
    return false;
}

// Builds the font atlas on first use, so widths can be measured before any frame has run. It
// measures the display form of the text, which is what drawText draws, and answers 0 without an
// ImGui context.
float PanelRenderer::fontTextWidth(const std::string& text) const {
    if (!imgui_) return 0.0f;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!atlas->IsBuilt()) atlas->Build();
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const std::string shown = displayText(text);
    const float width =
        font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size()).x;
    ImGui::SetCurrentContext(previous);
    return width;
}

float PanelRenderer::fontFrameHeight() const {
    if (!imgui_) return 0.0f;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    // Font size plus top and bottom frame padding: the height of one framed control row.
    const float height = font->FontSize + 2.0f * ImGui::GetStyle().FramePadding.y;
    ImGui::SetCurrentContext(previous);
    return height;
}

PanelRenderer::PanelFrame PanelRenderer::panelFrame(const PanelImpl& panel) {
    int right = 0;
    int bottom = 0;
    for (const auto& control : panel.controls) {
        if (!control->alive) continue;
        right = std::max(right, control->x + std::max(control->width, 0));
        bottom = std::max(bottom, control->y + std::max(control->height, 0));
    }
    // The panel's own height when it set one, but never hiding a control.
    const int titleWidth = textWidth(panel.title) + 2 * controlMetrics().framePadX - 2 * kMargin;
    const int contentWidth = std::clamp(std::max({right, titleWidth, kMinContentWidth}), 0, kMaxContent);
    const int contentHeight = std::clamp(std::max(bottom, panel.height), 0, kMaxContent);
    PanelFrame frame;
    frame.originX = kMargin;
    frame.originY = frameHeight() + kMargin;
    frame.width = contentWidth + 2 * kMargin;
    frame.height = frame.originY + contentHeight + kMargin;
    return frame;
}

// Only live OpenGL areas with both sides positive get a texture. An area is painted only when its
// kept pixels do not match its size. If painting still gives no pixels of that size (no context,
// or a failed bind), the area gets no texture and layoutControls draws the "no OpenGL" box.
// Nearest filtering shows the area pixel for pixel.
void PanelRenderer::prepareAreas(PanelImpl& panel) {
    for (const auto& owned : panel.controls) {
        ControlImpl& control = *owned;
        if (!control.alive || control.typeName != kOpenGLControl || control.width <= 0 || control.height <= 0) continue;
        // For example, a 200x100 area needs 200*100*4 = 80000 bytes.
        const size_t bytes = static_cast<size_t>(control.width) * control.height * 4;
        if (control.areaPixels.size() != bytes) painter_.paint(control);
        if (control.areaPixels.size() != bytes) continue;
        // The area shows on screen opaque, whatever alpha its drawing left.
        std::vector<unsigned char> opaque(control.areaPixels);
        // Every fourth byte, starting at index 3, is alpha.
        for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
        gl_->makeCurrent();
        unsigned texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, control.width, control.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     opaque.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Textures stay in areas_ until releaseAreas(), which render() calls both before and after
        // each picture.
        areas_.push_back({&control, texture});
    }
}

// Repaints every live area whatever its kept pixels are; the next render() then uploads the new
// pixels.
void PanelRenderer::repaintAreas(PanelImpl& panel) {
    for (const auto& owned : panel.controls) {
        if (owned->alive && owned->typeName == kOpenGLControl) painter_.paint(*owned);
    }
}

void PanelRenderer::finishAreas() {
    releaseAreas();
}

void PanelRenderer::releaseAreas() {
    if (areas_.empty()) return;
    // Textures can be deleted only with the context current; the list is cleared either way.
    if (gl_ && gl_->makeCurrent()) {
        for (const AreaTexture& area : areas_) glDeleteTextures(1, &area.texture);
    }
    areas_.clear();
}

unsigned PanelRenderer::areaTexture(const void* control) const {
    // A linear search by address; 0, a name glGenTextures never returns, means the control has no
    // texture.
    for (const AreaTexture& area : areas_) {
        if (area.control == control) return area.texture;
    }
    return 0;
}

// Places the panel as a fixed, borderless ImGui window of panelFrame's size at (x, y), draws the
// title bar by hand, then lays out the controls from the frame's content origin. With input, an
// invisible button over the title bar turns each frame's mouse movement while it is held into a
// MovePanel interaction; without input, as in render(), nothing is recorded.
void PanelRenderer::layoutPanel(PanelImpl& panel, float x, float y, PanelInput* input) {
    const ControlMetrics& m = controlMetrics();
    const PanelFrame frame = panelFrame(panel);
    const float title = static_cast<float>(frameHeight());
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(frame.width), static_cast<float>(frame.height)));
    // Window names are global in ImGui: one per panel.
    char name[40];
    // The panel's address makes the name unique for each live panel; the "##" prefix keeps it from
    // showing.
    std::snprintf(name, sizeof name, "##panel%p", static_cast<void*>(&panel));
    ImGui::PushID(&panel);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImDrawList* list = ImGui::GetWindowDrawList();

    // Title bar, drawn by hand so that any title text is shown as it is.
    ImGui::PushClipRect(ImVec2(x, y), ImVec2(x + frame.width, y + frame.height), false);
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + frame.width, y + title), styleColour(ImGuiCol_TitleBgActive));
    drawText(list, x + m.framePadX, y + m.framePadY, displayText(panel.title));
    ImGui::PopClipRect();
    if (input) {
        // The title bar moves the panel.
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        ImGui::InvisibleButton("##title", ImVec2(static_cast<float>(frame.width), title));
        if (ImGui::IsItemActive()) {
            const ImVec2 delta = ImGui::GetIO().MouseDelta;
            // Only frames with movement are recorded, and deltas are truncated to whole pixels.
            if (delta.x != 0.0f || delta.y != 0.0f)
                input->interactions.push_back(
                    {PanelInteraction::MovePanel, nullptr, 0, static_cast<int>(delta.x), static_cast<int>(delta.y)});
        }
    }

    layoutControls(panel, x + frame.originX, y + frame.originY, input);
    ImGui::End();
    ImGui::PopID();
}

// Each control's IDs are pushed under its index in the panel, counting dead ones, so the IDs stay
// the same when a control dies; inside that, each widget uses a fixed "##" ID. A control is placed
// at originX+x, originY+y, with the width drawnWidth gives for its type and the height both at
// least 1.
void PanelRenderer::layoutControls(PanelImpl& panel, float originX, float originY, PanelInput* input) {
    const ControlMetrics& m = controlMetrics();
    ImDrawList* list = ImGui::GetWindowDrawList();
    int index = 0;
    for (const auto& owned : panel.controls) {
        ControlImpl& control = *owned;
        ImGui::PushID(index++);
        if (!control.alive) {
            ImGui::PopID();
            continue;
        }
        const float left = originX + control.x;
        const float top = originY + control.y;
        const float width = static_cast<float>(std::max(drawnWidth(control.typeName, control.width), 1));
        const float height = static_cast<float>(std::max(control.height, 1));
        const std::string& type = control.typeName;
        if (type == kOpenGLControl) {
            ImGui::SetCursorScreenPos(ImVec2(left, top));
            unsigned texture = areaTexture(&control);
            if (texture) {
                // The texture name serves as ImGui's texture ID, which the OpenGL 2 backend binds
                // when drawing.
                ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), ImVec2(width, height));
            } else {
                list->AddRectFilled(ImVec2(left, top), ImVec2(left + width, top + height),
                                    styleColour(ImGuiCol_FrameBg));
                drawText(list, left + m.framePadX, top + m.framePadY, "no OpenGL");
                ImGui::SetCursorScreenPos(ImVec2(left, top));
                ImGui::Dummy(ImVec2(width, height));
            }
            // Collected right after the Image or Dummy, so the hover test refers to this area's
            // item.
            if (input) collectPointer(input, control, originX, originY);
        } else if (type == kButtonControl) {
            ImGui::SetCursorScreenPos(ImVec2(left, top));
            // The button has no text; the label is drawn over it, centred across and floored to
            // whole pixels.
            if (ImGui::Button("##button", ImVec2(width, height)) && input)
                input->interactions.push_back({PanelInteraction::Press, &control, 0, 0, 0});
            LabelParts parts = parseLabel(control.label);
            const float contentLeft = left + (width - labelContentWidth(parts)) / 2.0f;
            drawLabel(list, parts, std::floor(contentLeft), top + std::floor((height - frameHeight()) / 2.0f));
        } else if (type == kBoolControl) {
            ImGui::SetCursorScreenPos(ImVec2(left, top));
            bool checked = control.value != 0;
            if (ImGui::Checkbox("##bool", &checked) && input)
                input->interactions.push_back({PanelInteraction::SetBool, &control, checked ? 1 : 0, 0, 0});
            // The label starts past the checkbox, which is a frame-high square.
            drawLabel(list, parseLabel(control.label), left + frameHeight() + m.innerSpacing, top);
        } else if (type == kChoiceControl) {
            // Radio items run left to right after the label: each takes a frame-high radio, inner
            // spacing and its text, with itemSpacing before the next one. With input, each item's
            // screen rectangle is recorded in choiceItems, so an item can be found by position.
            float itemLeft = leadingLabel(list, control.label, left, top);
            for (size_t item = 0; item < control.items.size(); ++item) {
                ImGui::PushID(static_cast<int>(item));
                ImGui::SetCursorScreenPos(ImVec2(itemLeft, top));
                if (ImGui::RadioButton("##item", control.value == static_cast<int>(item)) && input)
                    input->interactions.push_back({PanelInteraction::PickItem, &control, static_cast<int>(item), 0, 0});
                if (input) {
                    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
                    input->choiceItems.push_back(
                        {&control, static_cast<int>(item), min.x, min.y, max.x - min.x, max.y - min.y});
                }
                const float textLeft = itemLeft + frameHeight() + m.innerSpacing;
                drawText(list, textLeft, top + m.framePadY, displayText(control.items[item]));
                itemLeft = textLeft + textWidth(control.items[item]) + m.itemSpacing;
                ImGui::PopID();
            }
        } else if (type == kCustomPopupControl) {
            const float frameLeft = leadingLabel(list, control.label, left, top);
            std::string preview;
            void* data = reinterpret_cast<void*>(control.userData);
            // The list is capped at kMaxPopupItems entries; without a count function, the popup is
            // empty.
            const int count = control.countFunction ? std::min(control.countFunction(data), kMaxPopupItems) : 0;
            auto itemName = [&](int index) {
                const char* name = control.nameFunction ? control.nameFunction(data, index) : nullptr;
                // A name from the module is read only up to 1024 bytes; a null name shows as
                // empty.
                return name ? displayText(std::string(name, ::strnlen(name, 1024))) : std::string();
            };
            // The preview shows the chosen item's name only when value lies within the list;
            // otherwise it is empty.
            if (control.value >= 0 && control.value < count) preview = itemName(control.value);
            const float frameWidth = std::max(left + width - frameLeft, 1.0f);
            ImGui::SetCursorScreenPos(ImVec2(frameLeft, top));
            ImGui::SetNextItemWidth(frameWidth);
            if (ImGui::BeginCombo("##popup", preview.c_str(), ImGuiComboFlags_HeightLarge)) {
                // Told once the list is on screen: ImGui lays a popup out
                // unseen in its first frame.
                if (input && ImGui::IsWindowAppearing()) {
                    input->popupShowing = &control;
                } else if (input && input->popupShowing == &control) {
                    input->popupShowing = nullptr;
                    input->interactions.push_back({PanelInteraction::PopupShown, &control, count, 0, 0});
                }
                for (int item = 0; item < count; ++item) {
                    ImGui::PushID(item);
                    if (ImGui::Selectable(itemName(item).c_str(), item == control.value) && input)
                        input->interactions.push_back({PanelInteraction::PickItem, &control, item, 0, 0});
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            } else if (ImGui::IsItemHovered() && textWidth(preview) + frameHeight() + m.framePadX > frameWidth) {
                // A name longer than the popup is shown in full.
                ImGui::SetTooltip("%s", preview.c_str());
            }
        } else if (type == kEditControl) {
            const float frameLeft = leadingLabel(list, control.label, left, top);
            std::string shown = displayText(control.text);
            // InputText writes into its buffer, so the text is copied into a terminated buffer;
            // the field is read-only and the copy is thrown away.
            std::vector<char> buffer(shown.begin(), shown.end());
            buffer.push_back('\0');
            ImGui::SetCursorScreenPos(ImVec2(frameLeft, top));
            ImGui::SetNextItemWidth(std::max(left + width - frameLeft, 1.0f));
            ImGui::InputText("##edit", buffer.data(), buffer.size(), ImGuiInputTextFlags_ReadOnly);
            // A text longer than its field is shown in full.
            if (ImGui::IsItemHovered() && textWidth(control.text) + 2 * m.framePadX > left + width - frameLeft)
                ImGui::SetTooltip("%s", shown.c_str());
        } else if (type == kDragButtonControl) {
            const float frameLeft = leadingLabel(list, control.label, left, top);
            const float frameWidth = std::max(left + width - frameLeft, 1.0f);
            ImGui::SetCursorScreenPos(ImVec2(frameLeft, top));
            ImGui::Button("##drag", ImVec2(frameWidth, height));
            // The value changes only through collectDrag, which reads the active state of the
            // button just submitted.
            if (input) collectDrag(input, control);
            // Two arrows, left and right: drag sideways to change the value.
            const float midX = frameLeft + frameWidth / 2.0f;
            const float midY = top + height / 2.0f;
            const ImU32 colour = styleColour(ImGuiCol_Text);
            // Each arrow is 5 pixels wide and 8 high, with its base 2 pixels from the centre.
            list->AddTriangleFilled(ImVec2(midX - 2, midY - 4), ImVec2(midX - 2, midY + 4), ImVec2(midX - 7, midY),
                                    colour);
            list->AddTriangleFilled(ImVec2(midX + 2, midY - 4), ImVec2(midX + 7, midY), ImVec2(midX + 2, midY + 4),
                                    colour);
        } else {
            // A control type this host does not know: its frame and label.
            ImGui::SetCursorScreenPos(ImVec2(left, top));
            ImGui::Button("##other", ImVec2(width, height));
            drawLabel(list, parseLabel(control.label), left + m.framePadX, top);
        }
        ImGui::PopID();
    }
}

// Needs a usable context; otherwise it returns false with the reason. At most kMaxMessageLines log
// lines go under the panel: when there are more messages, the first line counts the ones left out.
// The picture is as wide as the panel or, if wider, the widest log line capped at kMaxLogWidth,
// and as tall as the panel plus the log. After readback, alpha is forced to 255 and the area
// textures are freed.
bool PanelRenderer::render(PanelImpl& panel, const std::vector<InfoMessage>& messages, PanelPicture* picture,
                           std::string* error) {
    if (!available(error)) return false;
    // Textures left by an earlier layout are dropped before new ones are made for this panel.
    releaseAreas();
    prepareAreas(panel);

    const ControlMetrics& m = controlMetrics();
    const PanelFrame frame = panelFrame(panel);
    const int lineHeight = m.fontHeight + 4;
    std::vector<std::string> lines;
    // For example, with a cap of 10 lines and 25 messages, firstShown is 16: the line "(16 earlier
    // messages)" is followed by messages 16..24, nine of them, ten lines in all.
    const size_t firstShown = messages.size() > kMaxMessageLines ? messages.size() - kMaxMessageLines + 1 : 0;
    if (firstShown > 0) lines.push_back("(" + std::to_string(firstShown) + " earlier messages)");
    for (size_t i = firstShown; i < messages.size(); ++i) lines.push_back(messageText(messages[i]));
    int logWidth = 0;
    // Each line's width includes the left and right margins.
    for (const std::string& line : lines) logWidth = std::max(logWidth, textWidth(line) + 2 * kMargin);
    const int pictureWidth = std::max(frame.width, std::min(logWidth, kMaxLogWidth));
    // With no lines, there is no log window and no extra height.
    const int logHeight = lines.empty() ? 0 : 2 * kMargin + static_cast<int>(lines.size()) * lineHeight;
    const int pictureHeight = frame.height + logHeight;

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(pictureWidth), static_cast<float>(pictureHeight));
    // ImGui needs a positive frame time; a fixed one keeps the frame independent of the clock.
    io.DeltaTime = 1.0f / 60.0f;
    gl_->makeCurrent();
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();
    // Laid out without input, so drawing a picture records no interactions.
    layoutPanel(panel, 0.0f, 0.0f);
    if (!lines.empty()) {
        ImGui::SetNextWindowPos(ImVec2(0.0f, static_cast<float>(frame.height)));
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(pictureWidth), static_cast<float>(logHeight)));
        ImGui::Begin("##messages", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
        ImDrawList* list = ImGui::GetWindowDrawList();
        const float top = static_cast<float>(frame.height + kMargin);
        for (size_t i = 0; i < lines.size(); ++i) drawText(list, kMargin, top + i * lineHeight, lines[i]);
        ImGui::End();
    }
    ImGui::Render();

    // The target framebuffer is kept between pictures and rebuilt only when the picture size
    // changes.
    if (!target_ || target_->width() != pictureWidth || target_->height() != pictureHeight)
        target_ = std::make_unique<Framebuffer>(*gl_, pictureWidth, pictureHeight);
    bool ok = target_->bind();
    if (ok) {
        glViewport(0, 0, pictureWidth, pictureHeight);
        // An opaque black background lies behind the windows.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        picture->width = pictureWidth;
        picture->height = pictureHeight;
        target_->read(&picture->rgba);
        for (size_t i = 3; i < picture->rgba.size(); i += 4) picture->rgba[i] = 255;
        picture->originX = frame.originX;
        picture->originY = frame.originY;
        // messagesY marks where the log begins, or the picture's bottom when there is no log.
        picture->messagesY = lines.empty() ? pictureHeight : frame.height;
    } else {
        *error = "could not make an offscreen picture of " + std::to_string(pictureWidth) + " x " +
                 std::to_string(pictureHeight) + " pixels";
    }
    releaseAreas();
    // Restores the ImGui context that was current before, or leaves this renderer's context
    // current if there was none.
    ImGui::SetCurrentContext(previous ? previous : imgui_);
    return ok;
}

// Renders the panel to a picture and writes it as a PNG; a failure in either step returns false
// with its message.
bool PanelRenderer::save(PanelImpl& panel, const std::vector<InfoMessage>& messages, const std::string& path,
                         std::string* error) {
    PanelPicture picture;
    if (!render(panel, messages, &picture, error)) return false;
    return savePng(path, picture.width, picture.height, picture.rgba, error);
}

}  // namespace standin
