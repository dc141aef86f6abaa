// Vector graphics that a streaming client sends with an image (tile marks,
// outlines) drawn over the image in the view. The commands are NanoVG's, in
// image pixel coordinates: a path built from moves, lines, curves, arcs and
// shapes, then filled or stroked in the current colours, with Save and
// Restore of those colours.
//
// Interpreting the commands is a pure function from the commands and the
// view's placement of the image (its corner on screen and the zoom) to
// polylines on screen; drawing them onto an ImGui draw list is separate.
#ifndef HOST_WINDOW_VECTOR_OVERLAY_H
#define HOST_WINDOW_VECTOR_OVERLAY_H

#include <imgui.h>

#include <array>
#include <cstddef>
#include <vector>

#include "host/stream/stream_packet.h"

namespace standin {

// The most points one overlay holds; the commands past them are not drawn.
constexpr size_t kMaxOverlayPoints = size_t(1) << 20;

// One filled or stroked polyline, in screen units.
struct OverlayShape {
    std::vector<ImVec2> points;
    bool filled = false;  // filled by the nonzero winding rule, else stroked
    bool closed = false;  // a stroke back to the first point
    ImVec4 colour{0.0f, 0.0f, 0.0f, 1.0f};
    float width = 1.0f;  // of a stroke
};

struct VectorOverlay {
    std::vector<OverlayShape> shapes;
    bool truncated = false;  // the commands held more than kMaxOverlayPoints points
};

// Where the view puts the image: image point p lies at corner + p * zoom.
struct OverlayPlacement {
    ImVec2 corner{0.0f, 0.0f};
    float zoom = 1.0f;
};

// The shapes the commands draw, in order. Commands with a number that is not
// finite are skipped; curves are flattened finely enough for the zoom.
VectorOverlay interpretVectorGraphics(const std::vector<VectorCommand>& commands, OverlayPlacement placement,
                                      size_t maxPoints = kMaxOverlayPoints);

// A filled polygon's area as trapezoids with horizontal tops and bottoms:
// corners top-left, top-right, bottom-right, bottom-left. The area is what
// the nonzero winding rule fills, so concave and self-crossing outlines
// (an L, a five-pointed star drawn in one stroke) fill as NanoVG fills them.
// Returns false, with no trapezoids, for an outline too tangled to split
// within `maxTrapezoids`, or in about 2 million steps (a few milliseconds:
// the window draws every frame).
using Trapezoid = std::array<ImVec2, 4>;
bool fillTrapezoids(const std::vector<ImVec2>& polygon, std::vector<Trapezoid>* out, size_t maxTrapezoids);

// Whether the closed polygon is convex and winds once: it can be drawn as a
// fan, with anti-aliased edges.
bool isConvexPolygon(const std::vector<ImVec2>& polygon);

// Draws the shapes that reach into the clip rectangle. The draw list takes
// at most 64K vertices in all, so shapes past that many are left out;
// returns false when some were.
bool drawVectorOverlay(ImDrawList* list, const VectorOverlay& overlay, ImVec2 clipMin, ImVec2 clipMax);

}  // namespace standin

#endif
