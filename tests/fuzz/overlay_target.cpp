// libFuzzer target for the vector graphics drawn over the view: the input
// is the view's zoom and corner (three floats), then commands as a
// VectorGraphics packet holds them (an id byte, then that command's floats).
// Every shape they make must be finite, the points stay within budget, and
// fills split into trapezoids without a NaN corner.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/window/vector_overlay.h"

namespace {

// The floats each command id takes, as the protocol fixes them.
constexpr uint8_t kArgs[] = {0, 0, 4, 0, 4, 0, 0, 0, 1, 0, 2, 2, 5, 6, 6, 3, 4, 4, 4, 5, 8};
constexpr size_t kPoints = size_t(1) << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    float view[3] = {0.0f, 0.0f, 1.0f};
    const size_t head = size < sizeof view ? size : sizeof view;
    std::memcpy(view, data, head);
    // The view's zoom is always finite and positive, its corner finite.
    standin::OverlayPlacement placement;
    placement.corner = ImVec2(std::isfinite(view[0]) ? view[0] : 0.0f, std::isfinite(view[1]) ? view[1] : 0.0f);
    placement.zoom =
        std::isfinite(view[2]) && view[2] > 0.0f ? std::fmin(std::fmax(view[2], 1.0f / 256), 512.0f) : 1.0f;
    std::vector<standin::VectorCommand> commands;
    for (size_t at = head; at < size;) {
        standin::VectorCommand command;
        command.id = data[at++] % sizeof kArgs;
        command.argCount = kArgs[command.id];
        const size_t bytes = command.argCount * sizeof(float);
        if (size - at < bytes) break;
        std::memcpy(command.args, data + at, bytes);
        at += bytes;
        commands.push_back(command);
    }
    const standin::VectorOverlay overlay = standin::interpretVectorGraphics(commands, placement, kPoints);
    size_t points = 0;
    for (const standin::OverlayShape& shape : overlay.shapes) {
        points += shape.points.size();
        if (!std::isfinite(shape.width)) std::abort();
        for (ImVec2 p : shape.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    }
    // Every fill splits into finite trapezoids, or is refused whole.
    std::vector<standin::Trapezoid> trapezoids;
    for (const standin::OverlayShape& shape : overlay.shapes) {
        if (!shape.filled || shape.points.size() > 4096) continue;
        if (!standin::fillTrapezoids(shape.points, &trapezoids, 16384) && !trapezoids.empty()) std::abort();
        for (const standin::Trapezoid& t : trapezoids)
            for (ImVec2 p : t)
                if (std::isnan(p.x) || std::isnan(p.y)) std::abort();
    }
    // The budget is checked after each command: one command adds a few
    // hundred points at most, one Fill or Stroke the path once more.
    if (points > 3 * kPoints + 4096) std::abort();
    return 0;
}
