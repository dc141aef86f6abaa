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
#include "host/gl/gl_context.h"
#include "host/services/host.h"
#include "host/gl/panel_renderer.h"
#include "host/drivers/render_driver.h"
#include "host/drivers/test_scene.h"
#include "host/drivers/viewer_driver.h"

namespace standin {

namespace {

int fail(const std::string& message, int status = kExitFailure) {
    std::fprintf(stderr, "standin demo: %s\n", message.c_str());
    return status;
}

}  // namespace

int runDemoCommand(const Args& args) {
    std::string out = "demo-panel.png";
    int width = 640, height = 360;
    std::string error;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "--out" || arg == "--size") && i + 1 >= args.size())
            return fail(arg + ": missing value", kExitUsage);
        if (arg == "--out") {
            out = args[++i];
        } else if (arg == "--size") {
            if (!parseFrameSize(arg, args[++i], &width, &height, &error)) return fail(error, kExitUsage);
        } else {
            return fail("unknown argument \"" + arg + "\"", kExitUsage);
        }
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
            std::fprintf(stderr, "standin demo: no render through shotkeep (%s); using the host's own HDR scene\n",
                         error.empty() ? "nothing was published" : error.c_str());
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
    std::printf("High: %s\n", viewer.fieldText(ViewerRole::High).c_str());
    std::printf("Low : %s\n", viewer.fieldText(ViewerRole::Low).c_str());
    std::fflush(stdout);

    // 3. The picture of the panel.
    PanelRenderer renderer;
    if (!renderer.save(*viewer.panel(), host.messages().all(), out, &error))
        return fail("no picture written: " + error);
    std::printf("picture: %s\n", out.c_str());
    return 0;
}

}  // namespace standin
