#include "host/window/window_layout.h"

#include <algorithm>

#include "host/window/window_context.h"

namespace standin {

WindowLayout layOutWindow(ImVec2 display, float top, float columnRight, float panelsBottom, float stripHeight) {
    WindowLayout layout;
    const float gap = kPanelGap;
    const float stripTop = std::max(top, display.y - stripHeight);
    layout.strip = {ImVec2(0.0f, stripTop), ImVec2(display.x, display.y)};
    const float bottom = stripTop - gap;
    // Never narrower than a sliver, even when the panels fill the window.
    const float viewLeft = std::min(columnRight, std::max(display.x - 160.0f, gap));
    const float viewRight = std::max(display.x - gap, viewLeft + 1.0f);
    float viewBottom = bottom;
    if (bottom - (panelsBottom + gap) >= kMinListHeight) {
        layout.list = {ImVec2(gap, panelsBottom + gap), ImVec2(std::max(viewLeft - gap, gap + 1.0f), bottom)};
    } else {
        // The column is full: the list takes the lower part of the view's side.
        const float listHeight = std::max(kMinListHeight, (bottom - top) * 0.3f);
        viewBottom = std::max(top + 1.0f, bottom - listHeight - gap);
        layout.list = {ImVec2(viewLeft, viewBottom + gap),
                       ImVec2(viewRight, std::max(bottom, viewBottom + gap + 1.0f))};
    }
    layout.view = {ImVec2(viewLeft, top), ImVec2(viewRight, std::max(viewBottom, top + 1.0f))};
    return layout;
}

}  // namespace standin
