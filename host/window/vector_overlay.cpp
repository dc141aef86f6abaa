#include "host/window/vector_overlay.h"

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

enum Command : uint8_t {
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
    kEllipse = 16,
    kQuadTo = 17,
    kRect = 18,
    kRoundedRect = 19,
    kRoundedRectVarying = 20,
};

constexpr float kPi = 3.14159265358979f;
// A cubic's control points for a quarter circle of radius 1.
constexpr float kKappa = 0.5522847493f;
// As deep as Save nests; deeper Saves are ignored, as NanoVG does.
constexpr size_t kMaxSavedStates = 32;
// Arc direction as NanoVG numbers it: 1 counter-clockwise, 2 clockwise.
constexpr float kClockwise = 2.0f;
constexpr int kMaxCurveSegments = 64;
// An arc or ArcTo radius below this (in image pixels) is a corner.
constexpr float kMinRadius = 1e-4f;

struct DrawState {
    ImVec4 fill{1.0f, 1.0f, 1.0f, 1.0f};
    ImVec4 stroke{0.0f, 0.0f, 0.0f, 1.0f};
};

struct SubPath {
    std::vector<ImVec2> points;  // in image pixels
    bool closed = false;
};

ImVec4 colourOf(const float* v) {
    const auto unit = [](float f) { return std::clamp(f, 0.0f, 1.0f); };
    return ImVec4(unit(v[0]), unit(v[1]), unit(v[2]), unit(v[3]));
}

// The segments a curve of this length on screen is cut into: more for
// longer curves, so that each stays within a fraction of a pixel of it.
int segmentsFor(float screenLength) {
    if (!(screenLength > 1.0f)) return 1;
    // Compared as a float: a curve far larger than the screen (or infinitely
    // long once zoomed) would not fit an int.
    const float segments = std::ceil(std::sqrt(screenLength));
    return segments < kMaxCurveSegments ? static_cast<int>(segments) : kMaxCurveSegments;
}

float distance(ImVec2 a, ImVec2 b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

class Interpreter {
public:
    Interpreter(OverlayPlacement placement, size_t maxPoints) : placement_(placement), maxPoints_(maxPoints) {}

    // False once the point budget is spent.
    bool run(const VectorCommand& c) {
        for (int i = 0; i < c.argCount; ++i)
            if (!std::isfinite(c.args[i])) return true;
        const float* a = c.args;
        switch (c.id) {
        case kSave:
            if (saved_.size() < kMaxSavedStates) saved_.push_back(state_);
            break;
        case kRestore:
            if (!saved_.empty()) {
                state_ = saved_.back();
                saved_.pop_back();
            }
            break;
        case kFillColor: state_.fill = colourOf(a); break;
        case kStrokeColor: state_.stroke = colourOf(a); break;
        case kFill: emit(true); break;
        case kStroke: emit(false); break;
        case kBeginPath: path_.clear(); break;
        case kClosePath:
            if (!path_.empty()) path_.back().closed = true;
            break;
        case kMoveTo: moveTo(ImVec2(a[0], a[1])); break;
        case kLineTo: lineTo(ImVec2(a[0], a[1])); break;
        case kBezierTo: bezierTo(ImVec2(a[0], a[1]), ImVec2(a[2], a[3]), ImVec2(a[4], a[5])); break;
        case kQuadTo: quadTo(ImVec2(a[0], a[1]), ImVec2(a[2], a[3])); break;
        case kArc: arc(ImVec2(a[0], a[1]), a[2], a[3], a[4], a[5] == kClockwise); break;
        case kArcTo: arcTo(ImVec2(a[0], a[1]), ImVec2(a[2], a[3]), a[4]); break;
        case kRect: roundedRect(a[0], a[1], a[2], a[3], 0.0f, 0.0f, 0.0f, 0.0f); break;
        case kRoundedRect: roundedRect(a[0], a[1], a[2], a[3], a[4], a[4], a[4], a[4]); break;
        case kRoundedRectVarying: roundedRect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
        case kCircle: ellipse(ImVec2(a[0], a[1]), a[2], a[2]); break;
        case kEllipse: ellipse(ImVec2(a[0], a[1]), a[2], a[3]); break;
        default: break;  // the path's winding and the debugging dump change nothing drawn
        }
        return used_ <= maxPoints_;
    }

    VectorOverlay take(bool truncated) {
        overlay_.truncated = truncated;
        return std::move(overlay_);
    }

private:
    bool open() const { return !path_.empty() && !path_.back().closed && !path_.back().points.empty(); }
    ImVec2 current() const { return path_.back().points.back(); }

    void add(ImVec2 p) {
        path_.back().points.push_back(p);
        ++used_;
    }
    void moveTo(ImVec2 p) {
        path_.emplace_back();
        add(p);
    }
    // Lines and curves go on from the current point; with none (a new path,
    // or the last one closed) they start where they are first placed.
    void lineTo(ImVec2 p) {
        if (!open()) return moveTo(p);
        add(p);
    }
    void bezierTo(ImVec2 c1, ImVec2 c2, ImVec2 p) {
        if (!open()) moveTo(c1);
        const ImVec2 p0 = current();
        const float length = (distance(p0, c1) + distance(c1, c2) + distance(c2, p)) * placement_.zoom;
        const int n = segmentsFor(length);
        for (int i = 1; i <= n; ++i) {
            const float t = static_cast<float>(i) / n, u = 1.0f - t;
            const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
            add(ImVec2(b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * p.x, b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * p.y));
        }
    }
    void quadTo(ImVec2 c, ImVec2 p) {
        if (!open()) moveTo(c);
        const ImVec2 p0 = current();
        // The same curve as a cubic.
        bezierTo(ImVec2(p0.x + 2.0f / 3.0f * (c.x - p0.x), p0.y + 2.0f / 3.0f * (c.y - p0.y)),
                 ImVec2(p.x + 2.0f / 3.0f * (c.x - p.x), p.y + 2.0f / 3.0f * (c.y - p.y)), p);
    }
    // From angle a0 to a1 (radians, clockwise on screen as y grows down),
    // the short or long way as the direction says; a full turn at most.
    void arc(ImVec2 centre, float radius, float a0, float a1, bool clockwise) {
        float sweep = a1 - a0;
        if (clockwise) {
            if (std::fabs(sweep) >= 2 * kPi) sweep = 2 * kPi;
            sweep = sweep < 0 ? std::fmod(sweep, 2 * kPi) + 2 * kPi : sweep;
        } else {
            if (std::fabs(sweep) >= 2 * kPi) sweep = -2 * kPi;
            sweep = sweep > 0 ? std::fmod(sweep, 2 * kPi) - 2 * kPi : sweep;
        }
        const int n = std::max(segmentsFor(std::fabs(sweep * radius) * placement_.zoom),
                               static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 8))));
        for (int i = 0; i <= n; ++i) {
            const float a = a0 + sweep * i / n;
            const ImVec2 p(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius);
            if (i == 0 && !open())
                moveTo(p);
            else
                add(p);
        }
    }
    // A corner from the current point towards p1 rounded with the radius,
    // the path then heading towards p2.
    void arcTo(ImVec2 p1, ImVec2 p2, float radius) {
        if (!open()) return moveTo(p1);
        const ImVec2 p0 = current();
        float dx0 = p0.x - p1.x, dy0 = p0.y - p1.y, dx1 = p2.x - p1.x, dy1 = p2.y - p1.y;
        const float l0 = std::hypot(dx0, dy0), l1 = std::hypot(dx1, dy1);
        const float cross = dx1 * dy0 - dx0 * dy1;
        if (l0 < kMinRadius || l1 < kMinRadius || radius < kMinRadius || std::fabs(cross) < kMinRadius * l0 * l1)
            return lineTo(p1);
        dx0 /= l0, dy0 /= l0, dx1 /= l1, dy1 /= l1;
        const float angle = std::acos(std::clamp(dx0 * dx1 + dy0 * dy1, -1.0f, 1.0f));
        const float d = radius / std::tan(angle / 2.0f);
        if (!(d < 10000.0f)) return lineTo(p1);
        if (cross > 0.0f)
            arc(ImVec2(p1.x + dx0 * d + dy0 * radius, p1.y + dy0 * d - dx0 * radius), radius, std::atan2(dx0, -dy0),
                std::atan2(-dx1, dy1), true);
        else
            arc(ImVec2(p1.x + dx0 * d - dy0 * radius, p1.y + dy0 * d + dx0 * radius), radius, std::atan2(-dx0, dy0),
                std::atan2(dx1, -dy1), false);
    }
    // Corners top left, top right, bottom right, bottom left; a radius is at
    // most half the shorter side.
    void roundedRect(float x, float y, float w, float h, float tl, float tr, float br, float bl) {
        const float halfW = std::fabs(w) * 0.5f, halfH = std::fabs(h) * 0.5f;
        const float sx = w < 0 ? -1.0f : 1.0f, sy = h < 0 ? -1.0f : 1.0f;
        const auto corner = [&](float r) {
            r = std::max(r, 0.0f);
            return ImVec2(std::min(r, halfW) * sx, std::min(r, halfH) * sy);
        };
        const ImVec2 rTL = corner(tl), rTR = corner(tr), rBR = corner(br), rBL = corner(bl);
        const float k = 1.0f - kKappa;
        moveTo(ImVec2(x, y + rTL.y));
        lineTo(ImVec2(x, y + h - rBL.y));
        if (rBL.x != 0.0f) bezierTo({x, y + h - rBL.y * k}, {x + rBL.x * k, y + h}, {x + rBL.x, y + h});
        lineTo(ImVec2(x + w - rBR.x, y + h));
        if (rBR.x != 0.0f) bezierTo({x + w - rBR.x * k, y + h}, {x + w, y + h - rBR.y * k}, {x + w, y + h - rBR.y});
        lineTo(ImVec2(x + w, y + rTR.y));
        if (rTR.x != 0.0f) bezierTo({x + w, y + rTR.y * k}, {x + w - rTR.x * k, y}, {x + w - rTR.x, y});
        lineTo(ImVec2(x + rTL.x, y));
        if (rTL.x != 0.0f) bezierTo({x + rTL.x * k, y}, {x, y + rTL.y * k}, {x, y + rTL.y});
        path_.back().closed = true;
    }
    void ellipse(ImVec2 c, float rx, float ry) {
        const float kx = rx * kKappa, ky = ry * kKappa;
        moveTo(ImVec2(c.x - rx, c.y));
        bezierTo({c.x - rx, c.y + ky}, {c.x - kx, c.y + ry}, {c.x, c.y + ry});
        bezierTo({c.x + kx, c.y + ry}, {c.x + rx, c.y + ky}, {c.x + rx, c.y});
        bezierTo({c.x + rx, c.y - ky}, {c.x + kx, c.y - ry}, {c.x, c.y - ry});
        bezierTo({c.x - kx, c.y - ry}, {c.x - rx, c.y - ky}, {c.x - rx, c.y});
        path_.back().closed = true;
    }

    // Each subpath of the current path as one shape on screen; the path
    // stays, so that it may be filled and then stroked.
    void emit(bool filled) {
        for (const SubPath& sub : path_) {
            if (sub.points.size() < (filled ? 3u : 2u)) continue;
            OverlayShape shape;
            shape.filled = filled;
            shape.closed = sub.closed;
            shape.colour = filled ? state_.fill : state_.stroke;
            // One image pixel wide, and never thinner than a screen pixel.
            shape.width = std::max(1.0f, placement_.zoom);
            shape.points.reserve(sub.points.size());
            for (ImVec2 p : sub.points) {
                const ImVec2 at(placement_.corner.x + p.x * placement_.zoom,
                                placement_.corner.y + p.y * placement_.zoom);
                // A point on the last one would make a stroke's joint without a direction.
                const bool repeated =
                    !shape.points.empty() && shape.points.back().x == at.x && shape.points.back().y == at.y;
                if (std::isfinite(at.x) && std::isfinite(at.y) && !repeated) shape.points.push_back(at);
            }
            const bool backAtStart = shape.points.size() > 1 && shape.points.back().x == shape.points[0].x &&
                                     shape.points.back().y == shape.points[0].y;
            if (backAtStart && (sub.closed || filled)) shape.points.pop_back();
            if (shape.points.size() < (filled ? 3u : 2u)) continue;
            used_ += shape.points.size();
            overlay_.shapes.push_back(std::move(shape));
        }
    }

    OverlayPlacement placement_;
    size_t maxPoints_;
    size_t used_ = 0;
    DrawState state_;
    std::vector<DrawState> saved_;
    std::vector<SubPath> path_;
    VectorOverlay overlay_;
};

ImU32 packed(ImVec4 c) {
    return ImGui::ColorConvertFloat4ToU32(c);
}

// Vertices ImGui makes for a shape at most (anti-aliased, thick strokes
// take four a point), and the most one draw list holds with 16-bit indices.
constexpr size_t kVerticesPerPoint = 4;
constexpr size_t kMaxListVertices = 65535;

// One non-horizontal edge of a polygon, top end first; `winding` is +1 for
// an edge that runs down the screen in the polygon's order, -1 up. Worked
// in double: with points near the float range a float slope would overflow
// and give NaN, which no sort may compare.
struct FillEdge {
    double topX, topY, bottomX, bottomY;
    int winding;
    double xAt(double y) const { return topX + (bottomX - topX) * ((y - topY) / (bottomY - topY)); }
};

// The most steps (edge pairs compared, edges placed in a split band) one
// fill may take: the window draws every frame, and an outline sent to tie
// it up is left undrawn instead.
constexpr size_t kMaxFillSteps = size_t(1) << 21;

}  // namespace

bool isConvexPolygon(const std::vector<ImVec2>& polygon) {
    const size_t n = polygon.size();
    if (n < 3) return false;
    int sign = 0;
    double turning = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const ImVec2 a = polygon[i], b = polygon[(i + 1) % n], c = polygon[(i + 2) % n];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, vx = double(c.x) - b.x, vy = double(c.y) - b.y;
        const double cross = ux * vy - uy * vx;
        if (cross != 0.0) {
            const int s = cross > 0.0 ? 1 : -1;
            if (sign != 0 && s != sign) return false;
            sign = s;
        }
        turning += std::atan2(cross, ux * vx + uy * vy);
    }
    // A star drawn in one stroke turns one way only, but twice around.
    return std::fabs(turning) < 2.0 * double(kPi) + 0.01;
}

bool fillTrapezoids(const std::vector<ImVec2>& polygon, std::vector<Trapezoid>* out, size_t maxTrapezoids) {
    out->clear();
    const size_t n = polygon.size();
    std::vector<FillEdge> edges;
    std::vector<double> levels;
    edges.reserve(n);
    levels.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const ImVec2 a = polygon[i], b = polygon[(i + 1) % n];
        levels.push_back(a.y);
        if (a.y == b.y) continue;
        edges.push_back(a.y < b.y ? FillEdge{a.x, a.y, b.x, b.y, 1} : FillEdge{b.x, b.y, a.x, a.y, -1});
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    std::sort(edges.begin(), edges.end(), [](const FillEdge& p, const FillEdge& q) { return p.topY < q.topY; });
    // Sweep down the screen band by band between the vertices' heights; in
    // each band the same edges cross it, and where two of them cross each
    // other inside it the band is split there, so that between splits the
    // edges keep their order left to right.
    std::vector<const FillEdge*> active;
    std::vector<double> cuts;
    size_t next = 0, steps = 0;
    for (size_t level = 0; level + 1 < levels.size(); ++level) {
        const double y0 = levels[level], y1 = levels[level + 1];
        active.erase(std::remove_if(active.begin(), active.end(), [&](const FillEdge* e) { return e->bottomY <= y0; }),
                     active.end());
        for (; next < edges.size() && edges[next].topY <= y0; ++next)
            if (edges[next].bottomY > y0) active.push_back(&edges[next]);
        if (active.size() < 2) continue;
        steps += active.size() * active.size() / 2;
        if (steps > kMaxFillSteps) return out->clear(), false;
        cuts.assign({y0, y1});
        for (size_t i = 0; i < active.size(); ++i) {
            for (size_t j = i + 1; j < active.size(); ++j) {
                const double d0 = active[i]->xAt(y0) - active[j]->xAt(y0);
                const double d1 = active[i]->xAt(y1) - active[j]->xAt(y1);
                if ((d0 < 0.0 && d1 > 0.0) || (d0 > 0.0 && d1 < 0.0)) cuts.push_back(y0 + (y1 - y0) * (d0 / (d0 - d1)));
            }
        }
        std::sort(cuts.begin(), cuts.end());
        steps += cuts.size() * active.size();
        if (steps > kMaxFillSteps) return out->clear(), false;
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            const double top = cuts[c], bottom = cuts[c + 1];
            if (!(bottom > top)) continue;
            const double middle = 0.5 * (top + bottom);
            std::sort(active.begin(), active.end(),
                      [&](const FillEdge* p, const FillEdge* q) { return p->xAt(middle) < q->xAt(middle); });
            int winding = 0;
            const FillEdge* left = nullptr;
            for (const FillEdge* e : active) {
                const int before = winding;
                winding += e->winding;
                if (before == 0) left = e;
                if (winding != 0 || before == 0) continue;
                if (out->size() == maxTrapezoids) return out->clear(), false;
                auto at = [](double x, double y) { return ImVec2(float(x), float(y)); };
                out->push_back({at(left->xAt(top), top), at(e->xAt(top), top), at(e->xAt(bottom), bottom),
                                at(left->xAt(bottom), bottom)});
            }
        }
    }
    return true;
}

VectorOverlay interpretVectorGraphics(const std::vector<VectorCommand>& commands, OverlayPlacement placement,
                                      size_t maxPoints) {
    Interpreter interpreter(placement, maxPoints);
    for (const VectorCommand& command : commands)
        if (!interpreter.run(command)) return interpreter.take(true);
    return interpreter.take(false);
}

bool drawVectorOverlay(ImDrawList* list, const VectorOverlay& overlay, ImVec2 clipMin, ImVec2 clipMax) {
    bool all = !overlay.truncated;
    std::vector<Trapezoid> trapezoids;
    for (const OverlayShape& shape : overlay.shapes) {
        if (shape.points.empty()) continue;
        ImVec2 low = shape.points[0], high = shape.points[0];
        for (ImVec2 p : shape.points) {
            low = ImVec2(std::min(low.x, p.x), std::min(low.y, p.y));
            high = ImVec2(std::max(high.x, p.x), std::max(high.y, p.y));
        }
        const float margin = shape.width;
        if (high.x + margin < clipMin.x || high.y + margin < clipMin.y || low.x - margin > clipMax.x ||
            low.y - margin > clipMax.y)
            continue;
        if (static_cast<size_t>(list->VtxBuffer.Size) + (shape.points.size() + 1) * kVerticesPerPoint >
            kMaxListVertices) {
            all = false;
            continue;
        }
        if (shape.filled && !isConvexPolygon(shape.points)) {
            // Trapezoids meet edge to edge: drawn without anti-aliasing, so
            // that no fringe shows where they meet.
            const size_t room = (kMaxListVertices - size_t(list->VtxBuffer.Size)) / 4;
            if (!fillTrapezoids(shape.points, &trapezoids, room)) {
                all = false;
                continue;
            }
            const ImDrawListFlags flags = list->Flags;
            list->Flags &= ~ImDrawListFlags_AntiAliasedFill;
            for (const Trapezoid& t : trapezoids) list->AddQuadFilled(t[0], t[1], t[2], t[3], packed(shape.colour));
            list->Flags = flags;
            continue;
        }
        for (ImVec2 p : shape.points) list->PathLineTo(p);
        if (shape.filled)
            list->PathFillConvex(packed(shape.colour));
        else
            list->PathStroke(packed(shape.colour), shape.closed ? ImDrawFlags_Closed : ImDrawFlags_None, shape.width);
    }
    return all;
}

}  // namespace standin
