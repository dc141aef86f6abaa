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

}  // namespace standin

#endif
