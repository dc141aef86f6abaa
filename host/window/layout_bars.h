// The bars between the window's parts that the user drags: between the
// panels' column and the view (widening the column and the list in it),
// between the view and the list under it, and above the message log. Each
// is a thin window of its own in the gap its layout leaves, with the
// resize cursor over it; a drag moves the edge with the pointer, within
// the limits the layout keeps. With --echo-fields each bar's place is
// "item split-column|split-list|split-log X Y W H".
#ifndef HOST_WINDOW_LAYOUT_BARS_H
#define HOST_WINDOW_LAYOUT_BARS_H

#include "host/window/field_echo.h"
#include "host/window/window_layout.h"

namespace standin {

class LayoutBars {
public:
    // Where the user put the edges so far.
    const LayoutSplits& splits() const { return splits_; }
    // Draws the bars of `layout` and follows a drag of one; true when an
    // edge moved (the layout changes from the next frame on).
    bool draw(const WindowLayout& layout, FieldEcho& echo);

private:
    enum Bar { kColumn, kList, kLog, kBars };
    // Where the pointer took hold of a bar, against the edge it moves.
    float grab_[kBars] = {0.0f, 0.0f, 0.0f};
    LayoutSplits splits_;
};

}  // namespace standin

#endif
