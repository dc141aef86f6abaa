// `standin demo [--out FILE] [--size WxH]`: the main job on built-in
// defaults. Renders one frame of the built-in HDR test scene through the
// float framebuffer module, which publishes it in the image list; opens the
// histogram viewer, picks the published render in its image popup as a user
// would, and saves a picture of the viewer's panel. When the framebuffer
// module cannot be used, the host adds the same scene to the image list
// itself, so the viewer still has an HDR image to show.
#include <cstdio>

#include "host/cli/commands.h"
#include "host/drivers/argument_checks.h"
#include "host/drivers/render_driver.h"
#include "host/drivers/test_scene.h"
#include "host/drivers/viewer_driver.h"
#include "host/gl/gl_context.h"
#include "host/gl/panel_renderer.h"
#include "host/services/host.h"

namespace standin {

namespace {

// The stretch of pixel values the demo zooms to (the sky, and where the
// highlights begin), and the band it marks in it.
constexpr double kDemoZoomHigh = 1.25;
constexpr double kDemoBandLow = 0.25;
constexpr double kDemoBandHigh = 0.75;
// Steps of the scale drag button that make the bars taller (10% each): the
// fitted scale leaves room for the tallest bar, bin 0's negatives and
// not-finite pixels, which may then reach the top.
constexpr int kDemoTallerSteps = 8;

int fail(const std::string& message, int status = kExitFailure) {
    return reportError("demo", message, status);
}

}  // namespace

int runDemoCommand(const CommandLine& line) {
    std::string out = "demo-panel.png";
    int width = kDefaultFrameWidth, height = kDefaultFrameHeight;
    std::string error;
    if (!line.operands.empty()) return fail(unexpectedOperand(line), kExitUsage);
    for (const auto& option : line.options) {
        if (option.first == "--out") out = option.second;
        if (option.first == "--size" && !parseFrameSize(option.first, option.second, &width, &height, &error))
            return fail(error, kExitUsage);
    }
    if (!checkWritableFile(out, &error)) return fail("--out: " + error, kExitUsage);

    GlContext::setQuiet(true);
    Host host;

    // 1. A render through the float framebuffer: the capture lands in the
    //    image list under the name the module publishes.
    std::string published;
    {
        RenderDriver render(host);
        if (render.loadModule(defaultModulePath("shotkeep"), &error) && render.createInstance(&error) &&
            render.render(width, height, 0, 1, &error)) {
            std::vector<ImageEntry> entries = host.images().entries();
            if (!entries.empty()) published = host.images().name(entries.back());
        }
        if (published.empty()) {
            reportError("demo",
                        "no render through shotkeep (" + (error.empty() ? "nothing was published" : error) +
                            "); using the host's own HDR scene",
                        kExitSuccess);
            published = "HDR test scene";
            host.images().add(published, testSceneImage(width, height, 0));
        } else {
            std::printf("shotkeep: rendered the HDR test scene at %d x %d, published as \"%s\"\n", width, height,
                        published.c_str());
        }
    }

    // 2. The viewer, as a user opens it: instance, interface, then a click on
    //    the published image in its popup.
    GlAreaPainter painter;
    painter.install(host.panels());
    ViewerDriver viewer(host);
    if (!viewer.loadModule(defaultModulePath("tonescope"), &error) || !viewer.createInstance(&error) ||
        !viewer.openInterface(&error))
        return fail(error);
    std::vector<std::string> items = viewer.popupItems();
    int position = -1;
    for (size_t i = 1; i < items.size(); ++i) {
        if (items[i] == published) position = static_cast<int>(i);
    }
    if (position < 0) return fail("\"" + published + "\" is not in the viewer's image popup");
    if (!viewer.pickImage(position, &error)) return fail(error);
    std::printf("tonescope: picked \"%s\" (item %d of its image popup)\n", published.c_str(), position);
    printFields(stdout, viewer, {ViewerRole::High, ViewerRole::Low});

    // 3. The part worth looking at: the sun sets the HDR scale, so the sky's
    //    values from 0 to 1 fill only the first bars. As a user would, mark
    //    them (and the start of the highlights) with the pointer and zoom to
    //    them with "Selection", then mark the sky's middle values so that the
    //    selection band shows. A frame too small to hold such values is shown
    //    as it is.
    if (viewer.markValues(0.0, kDemoZoomHigh, true, &error) && viewer.press(ViewerRole::Selection, &error) &&
        viewer.stepDrag(ViewerRole::ScaleDrag, -kDemoTallerSteps, &error) &&
        viewer.markValues(kDemoBandLow, kDemoBandHigh, false, &error)) {
        std::printf(
            "tonescope: zoomed to pixel values 0 to %g with \"Selection\", bars %d steps taller, band over %g to %g\n",
            kDemoZoomHigh, kDemoTallerSteps, kDemoBandLow, kDemoBandHigh);
        printFields(stdout, viewer, {ViewerRole::Pos, ViewerRole::Val});
    } else {
        std::printf("tonescope: not zoomed (%s)\n", error.c_str());
    }
    std::fflush(stdout);

    // 4. The picture of the panel.
    PanelRenderer renderer;
    if (!renderer.save(*viewer.panel(), host.messages().all(), out, &error))
        return fail("no picture written: " + error);
    std::printf("picture: %s\n", out.c_str());
    return 0;
}

}  // namespace standin
