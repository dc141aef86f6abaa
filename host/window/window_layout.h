// Where the window's parts go: the modules' panels in a column on the
// left, the image view filling the rest, the image list under the panels
// (or under the view when the column has no room left for it) and the
// message strip along the bottom. Worked out again every frame from the
// window's size and the places the user dragged the bars between the
// parts to, so that nothing overlaps at any size down to 640 x 480.
#ifndef HOST_WINDOW_WINDOW_LAYOUT_H
#define HOST_WINDOW_WINDOW_LAYOUT_H

#include <imgui.h>

namespace standin {

struct LayoutRect {
    ImVec2 min, max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    bool empty() const { return !(max.x > min.x && max.y > min.y); }
};

// Where the user dragged the bars; 0 where the window chooses.
struct LayoutSplits {
    float viewLeft = 0.0f;    // the view's left edge (the window's: beside the panels)
    float listHeight = 0.0f;  // of the list when it lies under the view
    float logHeight = 0.0f;   // of the message log (the window's: kMessageStripLines lines)
};

struct WindowLayout {
    LayoutRect view;   // the image view: its tools, the picture, the pointer's readout
    LayoutRect list;   // the image list
    LayoutRect strip;  // the messages
    // The bars the user drags, in the gaps between the parts: between the
    // column and the view, between the view and the list under it (empty
    // while the list is in the column) and above the strip.
    LayoutRect columnBar, listBar, logBar;
    float logHeight = 0.0f;  // the log's height to draw (0: its own number of lines)
};

// Lines of messages the strip along the bottom shows (an estimate of its
// height before it is first drawn).
constexpr int kMessageStripLines = 4;

// The smallest height the image list is given beside the panels before it
// moves under the view.
constexpr float kMinListHeight = 120.0f;
// The narrowest the view is made by the bar between it and the column, and
// the least height a dragged bar leaves it.
constexpr float kMinViewWidth = 160.0f;
constexpr float kMinViewHeight = 120.0f;
// The least height of the list under the view and of the log when dragged.
constexpr float kMinDraggedListHeight = 60.0f;
constexpr float kMinLogHeight = 32.0f;
// The log takes at most this share of the window's height below the menu bar.
constexpr float kMaxLogShare = 0.4f;

// The layout of a `display` of ImGui units whose menu bar ends at `top`,
// with the panels' column ending at `columnRight` and `panelsBottom`, a
// strip of messages `stripHeight` high, and the user's `splits`.
WindowLayout layOutWindow(ImVec2 display, float top, float columnRight, float panelsBottom, float stripHeight,
                          const LayoutSplits& splits = LayoutSplits());

}  // namespace standin

#endif
