// Where the window's parts go: the modules' panels in a column on the
// left, the image view filling the rest, the image list under the panels
// (or under the view when the column has no room left for it) and the
// message strip along the bottom. Worked out again every frame from the
// window's size, so that nothing overlaps at any size down to 640 x 480.
#ifndef HOST_WINDOW_WINDOW_LAYOUT_H
#define HOST_WINDOW_WINDOW_LAYOUT_H

#include <imgui.h>

namespace standin {

struct LayoutRect {
    ImVec2 min, max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

struct WindowLayout {
    LayoutRect view;   // the image view: its tools, the picture, the pointer's readout
    LayoutRect list;   // the image list
    LayoutRect strip;  // the messages
};

// Lines of messages the strip along the bottom shows (an estimate of its
// height before it is first drawn).
constexpr int kMessageStripLines = 4;

// The smallest height the image list is given beside the panels before it
// moves under the view.
constexpr float kMinListHeight = 120.0f;

// The layout of a `display` of ImGui units whose menu bar ends at `top`,
// with the panels' column ending at `columnRight` and `panelsBottom`, and a
// strip of messages `stripHeight` high.
WindowLayout layOutWindow(ImVec2 display, float top, float columnRight, float panelsBottom, float stripHeight);

}  // namespace standin

#endif
