// The built-in HDR test scene that the render driver hands to a framebuffer:
// a sky gradient, a sun far brighter than 1.0, a strip of negative values
// along the bottom and a few not-finite pixels in the top-left corner, so
// that a capture shows at once whether anything was clamped or lost.
#ifndef HOST_DRIVERS_TEST_SCENE_H
#define HOST_DRIVERS_TEST_SCENE_H

#include "host/services/image_list.h"

namespace standin {

// Brightest value of the sun's core.
constexpr float kSceneSunValue = 24.0f;

// Pixel (x, y) of frame `frame` of a width x height render, as r, g, b, a.
// The sun moves a little from frame to frame.
void testScenePixel(int x, int y, int width, int height, int frame, float rgba[4]);

// Row y, as four separate channel lines of `width` floats each.
void testSceneLine(int y, int width, int height, int frame, float* red, float* green, float* blue, float* alpha);

// The whole frame as float RGBA.
FloatImage testSceneImage(int width, int height, int frame);

// The demo scene: what a real render has, so that its histogram reads as a
// curve rather than a few spikes. A sky graded in both directions with a
// sun far above 1.0, a textured ground lit from the side, a shaded ball with
// a specular highlight and its shadow, film-like noise everywhere, a few
// fireflies (isolated pixels of 3 to 10), slightly negative values in the
// deepest shadow, and a few not-finite pixels (NaN, +Inf, -Inf) as a
// renderer's fault would leave them. The same for the same arguments; the
// sun moves a little from frame to frame.
void demoScenePixel(int x, int y, int width, int height, int frame, float rgba[4]);
void demoSceneLine(int y, int width, int height, int frame, float* red, float* green, float* blue, float* alpha);
FloatImage demoSceneImage(int width, int height, int frame);

}  // namespace standin

#endif
