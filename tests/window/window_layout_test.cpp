// The window's layout as a function of its size, the panels' column, the
// strip's height and where the user dragged the bars: every part and bar
// inside the window, none covering another or the panels, and a dragged
// edge followed within its limits.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/window/window_context.h"
#include "host/window/window_layout.h"

namespace {

using standin::LayoutRect;
using standin::LayoutSplits;
using standin::WindowLayout;

constexpr float kTop = 31.0f;

bool overlap(const LayoutRect& a, const LayoutRect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

std::vector<std::pair<std::string, LayoutRect>> parts(const WindowLayout& layout) {
    std::vector<std::pair<std::string, LayoutRect>> all = {
        {"view", layout.view}, {"list", layout.list}, {"strip", layout.strip}};
    for (const auto& bar : {std::make_pair("columnBar", layout.columnBar), std::make_pair("listBar", layout.listBar),
                            std::make_pair("logBar", layout.logBar)})
        if (!bar.second.empty()) all.emplace_back(bar.first, bar.second);
    return all;
}

TEST(WindowLayout, NothingOverlapsWhateverTheUserDragged) {
    const ImVec2 displays[] = {{640, 480}, {800, 600}, {1000, 700}, {1920, 1080}};
    // The panels' column: right edge and bottom (one panel, a full column).
    const std::pair<float, float> columns[] = {{352, 300}, {352, 460}, {352, 1000}};
    const LayoutSplits splits[] = {
        {},        {5000, 0, 0}, {1, 0, 0}, {500, 0, 0},  {0, 5000, 0},
        {0, 1, 0}, {0, 0, 5000}, {0, 0, 1}, {0, 150, 90}, {5000, 5000, 5000},
    };
    for (const ImVec2 display : displays)
        for (const auto& [right, bottom] : columns)
            for (const LayoutSplits& split : splits)
                for (const float strip : {90.0f, 200.0f}) {
                    SCOPED_TRACE(std::to_string(display.x) + "x" + std::to_string(display.y) + " column " +
                                 std::to_string(right) + "," + std::to_string(bottom) + " splits " +
                                 std::to_string(split.viewLeft) + "," + std::to_string(split.listHeight) + "," +
                                 std::to_string(split.logHeight) + " strip " + std::to_string(strip));
                    const WindowLayout layout = standin::layOutWindow(display, kTop, right, bottom, strip, split);
                    const LayoutRect panels{ImVec2(standin::kPanelGap, kTop),
                                            ImVec2(right - standin::kPanelGap, std::min(bottom, display.y))};
                    const auto all = parts(layout);
                    for (size_t a = 0; a < all.size(); ++a) {
                        const LayoutRect& r = all[a].second;
                        EXPECT_FALSE(r.empty()) << all[a].first;
                        EXPECT_TRUE(r.min.x >= 0 && r.min.y >= kTop && r.max.x <= display.x && r.max.y <= display.y)
                            << all[a].first;
                        if (all[a].first != "strip" && all[a].first != "logBar") {
                            EXPECT_FALSE(overlap(r, panels)) << all[a].first << " covers the panels";
                        }
                        for (size_t b = a + 1; b < all.size(); ++b)
                            EXPECT_FALSE(overlap(r, all[b].second)) << all[a].first << " covers " << all[b].first;
                    }
                    EXPECT_GE(layout.view.width(), standin::kMinViewWidth - standin::kPanelGap);
                    if (layout.logHeight > 0.0f) {
                        EXPECT_GE(layout.logHeight, standin::kMinLogHeight);
                        EXPECT_LE(layout.logHeight, (display.y - kTop) * standin::kMaxLogShare);
                    }
                }
}

// Edges dragged within their limits land where the pointer put them; the
// column is never narrowed over the panels, nor the view below its least width.
TEST(WindowLayout, DraggedEdgesAreFollowedWithinTheirLimits) {
    const ImVec2 display(1000, 700);
    WindowLayout layout = standin::layOutWindow(display, kTop, 352, 300, 90, {});
    EXPECT_EQ(layout.view.min.x, 352);
    EXPECT_EQ(layout.columnBar.max.x, 352);
    EXPECT_TRUE(layout.listBar.empty());  // the list lies in the column
    EXPECT_EQ(layout.logHeight, 0.0f);

    layout = standin::layOutWindow(display, kTop, 352, 300, 90, {500, 0, 150});
    EXPECT_EQ(layout.view.min.x, 500);
    EXPECT_EQ(layout.list.max.x, 500 - standin::kPanelGap);
    EXPECT_EQ(layout.logHeight, 150);

    EXPECT_EQ(standin::layOutWindow(display, kTop, 352, 300, 90, {100, 0, 0}).view.min.x, 352);
    EXPECT_EQ(standin::layOutWindow(display, kTop, 352, 300, 90, {990, 0, 0}).view.min.x,
              display.x - standin::kMinViewWidth);

    // A full column: the list under the view, its height dragged.
    layout = standin::layOutWindow(display, kTop, 352, 650, 90, {0, 200, 0});
    EXPECT_FALSE(layout.listBar.empty());
    EXPECT_EQ(layout.list.height(), 200);
    EXPECT_EQ(layout.listBar.min.y, layout.view.max.y);
    EXPECT_EQ(layout.listBar.max.y, layout.list.min.y);
}

}  // namespace
