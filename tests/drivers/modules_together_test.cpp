// The two modules together through the host's image list: a frame captured
// by the float framebuffer, published under its entry name, and viewed by
// the histogram viewer, as a user of the host would do it.
#include <gtest/gtest.h>

#include "host/drivers/render_driver.h"
#include "host/drivers/viewer_driver.h"
#include "host/services/host.h"

namespace {

using standin::Host;
using standin::RenderDriver;
using standin::ViewerDriver;
using standin::ViewerRole;

// A 4 x 2 frame; per-pixel averages (r + g + b) / 3:
//   row 0: 0.5, 3, 2, -0.1        row 1: 0, 6, 1, 0.25
const float kFrame[2][4][3] = {
    {{0.5f, 0.5f, 0.5f}, {3.0f, 3.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, {-0.3f, 0.0f, 0.0f}},
    {{0.0f, 0.0f, 0.0f}, {6.0f, 6.0f, 6.0f}, {1.0f, 1.0f, 1.0f}, {0.25f, 0.25f, 0.25f}},
};

void frameLine(int, int y, float* r, float* g, float* b, float* a) {
    for (int x = 0; x < 4; ++x) {
        r[x] = kFrame[y][x][0];
        g[x] = kFrame[y][x][1];
        b[x] = kFrame[y][x][2];
        a[x] = 1.0f;
    }
}

TEST(ModulesTogether, ACapturedRenderIsViewedWithItsUnclampedValues) {
    Host host;
    std::string error;
    RenderDriver render(host);
    ASSERT_TRUE(render.loadModule(SHOTKEEP_MODULE, &error)) << error;
    ASSERT_TRUE(render.createInstance(&error)) << error;
    ASSERT_TRUE(render.render(4, 2, 0, 1, &error, frameLine)) << error;
    ASSERT_EQ(host.images().entries().size(), 1u);
    EXPECT_STREQ(host.images().name(host.images().first()), "Render| 0 |");

    ViewerDriver viewer(host);
    ASSERT_TRUE(viewer.loadModule(TONESCOPE_MODULE, &error)) << error;
    ASSERT_TRUE(viewer.createInstance(&error)) << error;
    ASSERT_TRUE(viewer.openInterface(&error)) << error;
    EXPECT_EQ(viewer.popupItems(), (std::vector<std::string>{"none", "Render| 0 |"}));
    ASSERT_TRUE(viewer.pickImage(1, &error)) << error;
    // The brightest average is the 6.0 pixel, the darkest the -0.1 one:
    // values above 1 and below 0 came through the capture unclamped.
    EXPECT_EQ(viewer.fieldText(ViewerRole::High), "6.000000");
    EXPECT_EQ(viewer.fieldText(ViewerRole::Low), "-0.100000");

    // A second render publishes a second entry, which the popup offers next.
    ASSERT_TRUE(render.render(4, 2, 1, 1, &error, frameLine)) << error;
    EXPECT_EQ(viewer.popupItems(), (std::vector<std::string>{"none", "Render| 0 |", "Render| 1 |"}));
}

}  // namespace
