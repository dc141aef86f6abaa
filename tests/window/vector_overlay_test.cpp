// The vector graphics a streaming client sends, turned into shapes on
// screen for the view's placement of the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "host/window/vector_overlay.h"

namespace {

using standin::OverlayPlacement;
using standin::OverlayShape;
using standin::VectorCommand;

VectorCommand command(uint8_t id, std::initializer_list<float> args = {}) {
    VectorCommand c;
    c.id = id;
    for (float a : args) c.args[c.argCount++] = a;
    return c;
}

// Command ids as the protocol numbers them.
enum : uint8_t {
    kSave = 0,
    kRestore = 1,
    kFillColor = 2,
    kFill = 3,
    kStrokeColor = 4,
    kStroke = 5,
    kBeginPath = 6,
    kClosePath = 7,
    kMoveTo = 10,
    kLineTo = 11,
    kArcTo = 12,
    kArc = 13,
    kBezierTo = 14,
    kCircle = 15,
    kQuadTo = 17,
    kRect = 18,
    kRoundedRect = 19,
};

const VectorCommand kRed = command(kStrokeColor, {1, 0, 0, 1});
const VectorCommand kBlue = command(kStrokeColor, {0, 0, 1, 1});

std::vector<OverlayShape> shapesOf(const std::vector<VectorCommand>& commands, OverlayPlacement at = {}) {
    return standin::interpretVectorGraphics(commands, at).shapes;
}

void expectNear(ImVec2 got, ImVec2 want, float tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
}

TEST(VectorOverlay, RectStrokeFollowsZoomAndPan) {
    const OverlayPlacement at{ImVec2(10, 20), 2.0f};
    const auto shapes = shapesOf({kRed, command(kBeginPath), command(kRect, {1, 2, 3, 4}), command(kStroke)}, at);
    ASSERT_EQ(shapes.size(), 1u);
    const OverlayShape& s = shapes[0];
    EXPECT_FALSE(s.filled);
    EXPECT_TRUE(s.closed);
    EXPECT_EQ(s.colour.x, 1.0f);
    EXPECT_EQ(s.colour.z, 0.0f);
    EXPECT_EQ(s.width, 2.0f);  // one image pixel at zoom 2
    const std::vector<ImVec2> corners = {{12, 24}, {12, 32}, {18, 32}, {18, 24}};
    ASSERT_EQ(s.points.size(), corners.size());
    for (size_t i = 0; i < corners.size(); ++i) expectNear(s.points[i], corners[i], 1e-4f, "rect corner");
    // Zoomed far out, a stroke stays one screen pixel wide.
    EXPECT_EQ(shapesOf({command(kRect, {0, 0, 8, 8}), command(kStroke)}, {ImVec2(), 0.125f})[0].width, 1.0f);
}

TEST(VectorOverlay, PathsColoursAndStates) {
    const struct {
        const char* what;
        std::vector<VectorCommand> commands;
        size_t shapes;
        bool filled, closed;
        ImVec4 colour;
        size_t points;
    } cases[] = {
        {"fill in the default white", {command(kRect, {0, 0, 2, 2}), command(kFill)}, 1, true, true, {1, 1, 1, 1}, 4},
        {"stroke in the default black",
         {command(kMoveTo, {0, 0}), command(kLineTo, {5, 0}), command(kStroke)},
         1,
         false,
         false,
         {0, 0, 0, 1},
         2},
        {"restore brings the saved colour back",
         {kRed, command(kSave), kBlue, command(kRestore), command(kRect, {0, 0, 1, 1}), command(kStroke)},
         1,
         false,
         true,
         {1, 0, 0, 1},
         4},
        {"restore without save changes nothing",
         {kBlue, command(kRestore), command(kRect, {0, 0, 1, 1}), command(kStroke)},
         1,
         false,
         true,
         {0, 0, 1, 1},
         4},
        {"colours are clamped to 0..1",
         {command(kStrokeColor, {2, -1, 0.5f, 1}), command(kRect, {0, 0, 1, 1}), command(kStroke)},
         1,
         false,
         true,
         {1, 0, 0.5f, 1},
         4},
        {"begin path forgets the path before",
         {command(kRect, {0, 0, 1, 1}), command(kBeginPath), command(kMoveTo, {0, 0}), command(kLineTo, {1, 1}),
          command(kStroke)},
         1,
         false,
         false,
         {0, 0, 0, 1},
         2},
        {"close path closes the stroke",
         {command(kMoveTo, {0, 0}), command(kLineTo, {4, 0}), command(kLineTo, {4, 4}), command(kClosePath),
          command(kStroke)},
         1,
         false,
         true,
         {0, 0, 0, 1},
         3},
        {"a line alone starts where it goes", {command(kLineTo, {3, 3}), command(kStroke)}, 0, false, false, {}, 0},
        {"two points are no area to fill",
         {command(kMoveTo, {0, 0}), command(kLineTo, {1, 1}), command(kFill)},
         0,
         false,
         false,
         {},
         0},
        {"a number that is not finite skips its command",
         {command(kMoveTo, {0, 0}), command(kLineTo, {std::numeric_limits<float>::quiet_NaN(), 1}),
          command(kLineTo, {std::numeric_limits<float>::infinity(), 1}), command(kLineTo, {2, 0}), command(kStroke)},
         1,
         false,
         false,
         {0, 0, 0, 1},
         2},
        {"each subpath is a shape",
         {command(kRect, {0, 0, 1, 1}), command(kRect, {5, 5, 1, 1}), command(kStroke)},
         2,
         false,
         true,
         {0, 0, 0, 1},
         4},
    };
    for (const auto& c : cases) {
        const auto shapes = shapesOf(c.commands);
        ASSERT_EQ(shapes.size(), c.shapes) << c.what;
        if (shapes.empty()) continue;
        EXPECT_EQ(shapes[0].filled, c.filled) << c.what;
        EXPECT_EQ(shapes[0].closed, c.closed) << c.what;
        EXPECT_EQ(shapes[0].points.size(), c.points) << c.what;
        const ImVec4 got = shapes[0].colour;
        EXPECT_TRUE(got.x == c.colour.x && got.y == c.colour.y && got.z == c.colour.z && got.w == c.colour.w) << c.what;
    }
    // The path stays after a fill, so that it can be stroked too.
    const auto both = shapesOf({command(kRect, {0, 0, 2, 2}), command(kFill), command(kStroke)});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(both[0].filled);
    EXPECT_FALSE(both[1].filled);
}

TEST(VectorOverlay, CurvesAndArcsLieOnTheirGeometry) {
    const OverlayPlacement at{ImVec2(100, 50), 4.0f};
    // A circle: every point at its radius from the centre, on screen.
    const auto circle = shapesOf({command(kCircle, {10, 10, 5}), command(kStroke)}, at);
    ASSERT_EQ(circle.size(), 1u);
    EXPECT_TRUE(circle[0].closed);
    EXPECT_GE(circle[0].points.size(), 16u);
    for (ImVec2 p : circle[0].points) EXPECT_NEAR(std::hypot(p.x - 140, p.y - 90), 20.0f, 0.05f);

    // Half a turn from angle 0: clockwise on screen passes below the centre, the other way above.
    const float pi = 3.14159265f;
    for (const float direction : {1.0f, 2.0f}) {
        const auto arc = shapesOf({command(kArc, {0, 0, 10, 0, pi, direction}), command(kStroke)});
        ASSERT_EQ(arc.size(), 1u);
        const auto& p = arc[0].points;
        expectNear(p.front(), ImVec2(10, 0), 1e-3f, "arc start");
        expectNear(p.back(), ImVec2(-10, 0), 1e-3f, "arc end");
        const ImVec2 middle = p[p.size() / 2];
        EXPECT_NEAR(middle.y, direction == 2.0f ? 10.0f : -10.0f, 0.5f) << direction;
    }

    // A quadratic curve: its middle at t = 1/2, its ends where they belong.
    const auto quad = shapesOf({command(kMoveTo, {0, 0}), command(kQuadTo, {1, 2, 2, 0}), command(kStroke)}, at);
    ASSERT_EQ(quad.size(), 1u);
    expectNear(quad[0].points.back(), ImVec2(108, 50), 1e-3f, "quad end");
    if (quad[0].points.size() % 2 == 1)
        expectNear(quad[0].points[quad[0].points.size() / 2], ImVec2(104, 54), 1e-3f, "quad middle");
    const auto cubic =
        shapesOf({command(kMoveTo, {0, 0}), command(kBezierTo, {0, 10, 10, 10, 10, 0}), command(kStroke)});
    expectNear(cubic[0].points.back(), ImVec2(10, 0), 1e-4f, "cubic end");
    for (ImVec2 p : cubic[0].points) EXPECT_LE(p.y, 7.5f + 1e-4f);  // the curve's top is 3/4 of its control points'

    // A corner rounded by ArcTo: the line stops short of it by the radius.
    const auto corner = shapesOf(
        {command(kMoveTo, {0, 0}), command(kArcTo, {10, 0, 10, 10, 5}), command(kLineTo, {10, 10}), command(kStroke)});
    ASSERT_EQ(corner.size(), 1u);
    expectNear(corner[0].points[1], ImVec2(5, 0), 1e-3f, "arc to start");
    const auto& bend = corner[0].points;
    for (size_t i = 1; i + 1 < bend.size(); ++i) EXPECT_NEAR(std::hypot(bend[i].x - 5, bend[i].y - 5), 5.0f, 1e-3f);
    expectNear(bend[bend.size() - 2], ImVec2(10, 5), 1e-3f, "arc to end");

    // A rounded rectangle stays inside its box and is rounder than a box.
    const auto rounded = shapesOf({command(kRoundedRect, {0, 0, 20, 10, 50}), command(kFill)});
    ASSERT_EQ(rounded.size(), 1u);
    EXPECT_GT(rounded[0].points.size(), 8u);
    for (ImVec2 p : rounded[0].points) {
        EXPECT_TRUE(p.x >= -1e-4f && p.x <= 20 + 1e-4f && p.y >= -1e-4f && p.y <= 10 + 1e-4f);
        EXPECT_FALSE((p.x < 0.1f || p.x > 19.9f) && (p.y < 0.1f || p.y > 9.9f)) << "a sharp corner";
    }
}

// The area and the covered points of a fill, from its trapezoids.
struct FillResult {
    bool ok = false;
    float area = 0.0f;
    std::vector<standin::Trapezoid> trapezoids;
    bool covers(ImVec2 p) const {
        for (const auto& t : trapezoids) {
            if (p.y < t[0].y || p.y > t[2].y) continue;
            const float f = (p.y - t[0].y) / (t[2].y - t[0].y);
            if (p.x >= t[0].x + (t[3].x - t[0].x) * f && p.x <= t[1].x + (t[2].x - t[1].x) * f) return true;
        }
        return false;
    }
};

FillResult fill(const std::vector<ImVec2>& polygon, size_t most = 1000) {
    FillResult r;
    r.ok = standin::fillTrapezoids(polygon, &r.trapezoids, most);
    for (const auto& t : r.trapezoids) r.area += 0.5f * ((t[1].x - t[0].x) + (t[2].x - t[3].x)) * (t[2].y - t[0].y);
    return r;
}

// Fills follow the nonzero winding rule, as NanoVG fills: a concave outline
// keeps its notch, a star drawn in one stroke fills its middle too, and a
// figure eight fills both loops although they wind opposite ways.
TEST(VectorOverlay, ConcaveAndCrossingFillsFollowTheNonzeroRule) {
    // The pentagram's points on a circle of radius 10, every second one in turn.
    std::vector<ImVec2> star;
    for (int i = 0; i < 5; ++i) {
        const float angle = -1.5707963f + float(i * 2) * 1.2566371f;
        star.push_back(ImVec2(10.0f * std::cos(angle), 10.0f * std::sin(angle)));
    }
    // A pentagram of outer radius R has inner radius r = R cos 72° / cos 36°
    // (3.8197 for R = 10) and covers 10 triangles of R r sin 36° / 2 each:
    // 5 * 10 * 3.8197 * 0.58779 = 112.26; its middle pentagon is 34.69 of it.
    const struct {
        const char* what;
        std::vector<ImVec2> polygon;
        bool convex;
        float area;
        std::vector<ImVec2> inside, outside;
    } cases[] = {
        {"square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, true, 4.0f, {{1, 1}}, {{3, 1}}},
        // Three unit squares: the fourth, at the top right, is the notch.
        {"L shape",
         {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {0, 2}},
         false,
         3.0f,
         {{0.5f, 0.5f}, {1.5f, 1.5f}},
         {{1.5f, 0.5f}}},
        {"star in one stroke", star, false, 112.26f, {{0, 0}, {0, -8}}, {{0, 9.5f}}},
        // Two triangles of area 1 meeting at (1, 1): +1 on one side, -1 on the other.
        {"figure eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, false, 2.0f, {{0.2f, 1}, {1.8f, 1}}, {{1, 0.2f}, {1, 1.8f}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(standin::isConvexPolygon(c.polygon), c.convex) << c.what;
        const FillResult r = fill(c.polygon);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_NEAR(r.area, c.area, 0.05f) << c.what;
        for (ImVec2 p : c.inside) EXPECT_TRUE(r.covers(p)) << c.what << " at " << p.x << ", " << p.y;
        for (ImVec2 p : c.outside) EXPECT_FALSE(r.covers(p)) << c.what << " at " << p.x << ", " << p.y;
    }
    // An outline needing more trapezoids than allowed is not drawn half.
    std::vector<ImVec2> comb;
    for (int i = 0; i < 50; ++i) comb.insert(comb.end(), {{float(2 * i), 0}, {float(2 * i + 1), 10}});
    comb.insert(comb.end(), {{100, 0}, {100, 20}, {0, 20}});
    EXPECT_TRUE(fill(comb).ok);
    const FillResult cut = fill(comb, 10);
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.trapezoids.empty());
    // A star of 3001 points, each joined to the one almost opposite: about
    // 3000 edges cross every band, millions of pairs, so it is left undrawn
    // rather than stalling the frame.
    std::vector<ImVec2> tangle;
    for (int i = 0; i < 3001; ++i) {
        const float angle = float(i) * 1499.0f * 6.2831853f / 3001.0f;
        tangle.push_back(ImVec2(100.0f * std::cos(angle), 100.0f * std::sin(angle)));
    }
    EXPECT_FALSE(fill(tangle, 1u << 20).ok);
}

TEST(VectorOverlay, StopsAtThePointBudget) {
    std::vector<VectorCommand> commands;
    for (int i = 0; i < 1000; ++i) {
        commands.push_back(command(kBeginPath));
        commands.push_back(command(kCircle, {float(i), 0, 100}));
        commands.push_back(command(kStroke));
    }
    const standin::VectorOverlay cut = standin::interpretVectorGraphics(commands, {ImVec2(), 8.0f}, 5000);
    EXPECT_TRUE(cut.truncated);
    EXPECT_LT(cut.shapes.size(), 1000u);
    EXPECT_FALSE(standin::interpretVectorGraphics(commands, {ImVec2(), 8.0f}).truncated);
    // Without BeginPath every Stroke draws all circles so far again: the
    // budget bounds that too.
    commands.erase(
        std::remove_if(commands.begin(), commands.end(), [](const VectorCommand& c) { return c.id == kBeginPath; }),
        commands.end());
    EXPECT_TRUE(standin::interpretVectorGraphics(commands, {ImVec2(), 8.0f}).truncated);
}

}  // namespace
