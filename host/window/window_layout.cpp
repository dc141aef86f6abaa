#include "host/window/window_layout.h"

#include <algorithm>

#include "host/window/window_context.h"

namespace standin {

namespace {

// `wanted` within low..high, or `fallback` when nothing was wanted; low
// wins over high when the room is too small for both.
float chosen(float wanted, float fallback, float low, float high) {
    return std::max(low, std::min(wanted > 0.0f ? wanted : fallback, high));
}

}  // namespace

WindowLayout layOutWindow(ImVec2 display, float top, float columnRight, float panelsBottom, float stripHeight,
                          const LayoutSplits& splits) {
    WindowLayout layout;
    const float gap = kPanelGap;
    if (splits.logHeight > 0.0f)
        layout.logHeight = std::max(kMinLogHeight, std::min(splits.logHeight, (display.y - top) * kMaxLogShare));
    const float stripTop = std::max(top, display.y - stripHeight);
    layout.strip = {ImVec2(0.0f, stripTop), ImVec2(display.x, display.y)};
    const float bottom = stripTop - gap;
    // Never narrower than a sliver, even when the panels fill the window.
    const float besidePanels = std::min(columnRight, std::max(display.x - kMinViewWidth, gap));
    // The user may widen the column, never narrow it over the panels.
    const float viewLeft =
        chosen(splits.viewLeft, besidePanels, besidePanels, std::max(besidePanels, display.x - kMinViewWidth));
    const float viewRight = std::max(display.x - gap, viewLeft + 1.0f);
    float viewBottom = bottom;
    if (bottom - (panelsBottom + gap) >= kMinListHeight) {
        layout.list = {ImVec2(gap, panelsBottom + gap), ImVec2(std::max(viewLeft - gap, gap + 1.0f), bottom)};
    } else {
        // The column is full: the list takes the lower part of the view's side.
        const float room = bottom - top - gap;
        const float listHeight = chosen(splits.listHeight, std::max(kMinListHeight, (bottom - top) * 0.3f),
                                        kMinDraggedListHeight, std::max(kMinDraggedListHeight, room - kMinViewHeight));
        viewBottom = std::max(top + 1.0f, bottom - listHeight - gap);
        layout.list = {ImVec2(viewLeft, viewBottom + gap),
                       ImVec2(viewRight, std::max(bottom, viewBottom + gap + 1.0f))};
        layout.listBar = {ImVec2(viewLeft, viewBottom), ImVec2(viewRight, viewBottom + gap)};
    }
    layout.view = {ImVec2(viewLeft, top), ImVec2(viewRight, std::max(viewBottom, top + 1.0f))};
    // Bars only where the gap is there to hold them.
    if (viewLeft >= columnRight && viewLeft - gap >= 0.0f)
        layout.columnBar = {ImVec2(viewLeft - gap, top), ImVec2(viewLeft, bottom)};
    if (bottom >= top) layout.logBar = {ImVec2(0.0f, bottom), ImVec2(display.x, stripTop)};
    return layout;
}

}  // namespace standin
