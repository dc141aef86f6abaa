// Pictures of panels: the panel's title bar, every control at its position
// and measured size, each OpenGL area's pixels in place, and below the panel
// the info messages modules have shown. Drawn with Dear ImGui's OpenGL2
// renderer into an offscreen framebuffer of the host's EGL context.
//
// Controls are drawn with the metrics of host/control_metrics (ImGui's
// default font and style, configured from those numbers), so a module that
// lays its panel out from measured sizes sees its controls where the
// picture shows them.
#ifndef HOST_GL_PANEL_RENDERER_H
#define HOST_GL_PANEL_RENDERER_H

#include <memory>
#include <string>
#include <vector>

#include "host/gl/gl_context.h"
#include "host/services/info_messages.h"

struct ImGuiContext;

namespace standin {

struct PanelImpl;

// An RGBA8 picture, rows top first.
struct PanelPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    // Where the panel's point (0, 0), the origin of control positions and
    // pointer coordinates, lies in the picture.
    int originX = 0;
    int originY = 0;
    // First picture row of the message log; equals height when there is none.
    int messagesY = 0;

    const unsigned char* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// One thing a user did to a panel in a window frame. layoutPanel collects
// these while it draws; the window carries them out after the frame, through
// the same user actions the session scripts use.
struct PanelInteraction {
    enum Kind {
        PickItem,       // popup or choice item `value`
        SetBool,        // check box to `value`
        Press,          // button
        DragSteps,      // drag button moved by `value` steps (negative: down)
        PointerMove,    // pointer at panel (x, y) over an OpenGL area, `value` 1 while the button is held
        PointerButton,  // button pressed (`value` 1) or released (0) at panel (x, y)
        MovePanel,      // title bar dragged by (x, y) window pixels
        PopupShown,     // a popup's list opened
    };
    Kind kind = Press;
    ControlImpl* control = nullptr;
    int value = 0;
    int x = 0;
    int y = 0;
};

// Where a choice control's item was drawn this frame, in ImGui coordinates:
// the radio button a click selects it with.
struct ShownChoiceItem {
    const ControlImpl* control = nullptr;
    int item = 0;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// A panel's input state in a window, kept by the window from frame to frame.
struct PanelInput {
    // Pixels of pointer travel one drag-button step takes; with Shift, one.
    static constexpr float kPixelsPerStep = 4.0f;

    std::vector<PanelInteraction> interactions;  // this frame's, filled by layoutPanel
    std::vector<ShownChoiceItem> choiceItems;    // this frame's, filled by layoutPanel
    const ControlImpl* dragging = nullptr;       // drag button held
    float dragTravel = 0.0f;                     // pixels not yet turned into steps
    bool areaHeld = false;                       // button went down in an OpenGL area
    const ControlImpl* popupShowing = nullptr;   // popup list opened, not yet reported
    int lastX = -1000000, lastY = -1000000;      // last pointer position delivered
};

class PanelRenderer {
public:
    // Message lines shown at most; earlier ones are summed up in one line.
    static constexpr int kMaxMessageLines = 12;

    PanelRenderer();
    ~PanelRenderer();
    PanelRenderer(const PanelRenderer&) = delete;
    PanelRenderer& operator=(const PanelRenderer&) = delete;

    // False, with the reason, when there is no OpenGL context to draw with.
    bool available(std::string* reason) const;

    // Draws the panel. OpenGL areas show the pixels their last repaint kept;
    // an area never repainted (or resized since) is repainted first.
    bool render(PanelImpl& panel, const std::vector<InfoMessage>& messages, PanelPicture* picture, std::string* error);
    // Repaints every OpenGL area of the panel now, for hosts that installed
    // no painter and so kept no pixels at redraws.
    void repaintAreas(PanelImpl& panel);
    // render() then savePng().
    bool save(PanelImpl& panel, const std::vector<InfoMessage>& messages, const std::string& path, std::string* error);

    // The drawn width of a text in the panel font, and the height of a framed
    // control, as ImGui draws them: the measured sizes must agree.
    float fontTextWidth(const std::string& text) const;
    float fontFrameHeight() const;

    // The geometry of a panel's window: its size, and where panel point
    // (0, 0) lies inside it.
    struct PanelFrame {
        int width = 0;
        int height = 0;
        int originX = 0;
        int originY = 0;
    };
    static PanelFrame panelFrame(const PanelImpl& panel);
    // Lays out one panel as an ImGui window at (x, y) of the current ImGui
    // frame: title bar, then each control. Shared by pictures and the
    // window; area textures must be uploaded first (prepareAreas). With
    // `input`, the user's clicks, drags and pointer moves are collected.
    void layoutPanel(PanelImpl& panel, float x, float y, PanelInput* input = nullptr);

    // Lays out the panel's controls alone, panel point (0, 0) at (originX,
    // originY), in the ImGui window being drawn: for a panel shown inside a
    // window of the caller's, such as a modal panel with its OK and Cancel.
    void layoutControls(PanelImpl& panel, float originX, float originY, PanelInput* input = nullptr);

    // Uploads the OpenGL areas' pixels of a panel as textures for the next
    // layoutPanel; finishAreas releases all of them after the frame is drawn.
    void prepareAreas(PanelImpl& panel);
    void finishAreas();

    // The ImGui context panels are laid out in (font and style of the
    // control metrics), for a window that draws into it.
    ImGuiContext* imguiContext() const { return imgui_; }

    // A menu item drawn like the panel's labels ("(i:N)" icons as ticked and
    // empty boxes); true when clicked. For menus shown in a window.
    static bool menuItem(const std::string& label, int index);
    // One info message as one line of text.
    static std::string messageText(const InfoMessage& message);

private:
    struct AreaTexture {
        const void* control;
        unsigned texture;
    };
    void releaseAreas();
    unsigned areaTexture(const void* control) const;

    GlContext* gl_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
    GlAreaPainter painter_;
    std::unique_ptr<Framebuffer> target_;
    std::vector<AreaTexture> areas_;
};

}  // namespace standin

#endif
