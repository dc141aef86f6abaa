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
    bool render(PanelImpl& panel, const std::vector<InfoMessage>& messages, PanelPicture* picture,
                std::string* error);
    // Repaints every OpenGL area of the panel now, for hosts that installed
    // no painter and so kept no pixels at redraws.
    void repaintAreas(PanelImpl& panel);
    // render() then savePng().
    bool save(PanelImpl& panel, const std::vector<InfoMessage>& messages, const std::string& path,
              std::string* error);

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
    // frame: title bar, then each control. Shared by pictures and any window
    // that shows panels; area textures must be uploaded first.
    void layoutPanel(PanelImpl& panel, float x, float y);

private:
    struct AreaTexture {
        const void* control;
        unsigned texture;
    };
    void uploadAreas(PanelImpl& panel);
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
