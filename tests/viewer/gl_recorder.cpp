/*
 * The OpenGL entry points the viewer draws with are defined below as plain C functions. Each one
 * appends its name, its float arguments and its enum arguments to a single function-local static
 * list, and does no drawing. `calls()` exposes that list and `clear()` empties it. `colours()` and
 * `barsAfterColour()` read it back. The list grows for the whole process, so a test clears it
 * before the drawing it inspects.
 */
#include "tests/viewer/gl_recorder.h"

#include <GL/gl.h>

namespace glrecord {

std::vector<Call>& calls() {
    static std::vector<Call> recorded;
    return recorded;
}

void clear() {
    calls().clear();
}

std::vector<std::vector<float>> colours() {
    std::vector<std::vector<float>> result;
    for (const Call& call : calls()) {
        if (call.name == "glColor4f") result.push_back(call.floats);
    }
    return result;
}

std::vector<Bar> barsAfterColour(size_t colourIndex) {
    std::vector<Bar> bars;
    const std::vector<Call>& all = calls();
    size_t seen = 0;
    size_t i = 0;
    for (; i < all.size(); ++i) {
        // The post-increment compares before counting, so `colourIndex` 0 stops at the first
        // colour. If there are too few colours, `i` ends at the list's end, the next loop never
        // runs and no bar is returned.
        if (all[i].name == "glColor4f" && seen++ == colourIndex) break;
    }
    for (++i; i < all.size() && all[i].name != "glColor4f"; ++i) {
        // The three calls after the begin are read as first vertex, second vertex and end. `x` and
        // `foot` come from the first vertex and `top` from the second vertex's y. `i + 3 < size`
        // means the end must have been recorded.
        if (all[i].name == "glBegin" && all[i].enums[0] == GL_LINE_STRIP && i + 3 < all.size()) {
            bars.push_back({all[i + 1].floats[0], all[i + 1].floats[1], all[i + 2].floats[1]});
            i += 3;
        }
    }
    return bars;
}

}  // namespace glrecord

namespace {
void record(const char* name, std::vector<float> floats, std::vector<unsigned> enums) {
    glrecord::calls().push_back({name, std::move(floats), std::move(enums)});
}
}  // namespace

extern "C" {
void glBlendFunc(GLenum source, GLenum destination) {
    record("glBlendFunc", {}, {source, destination});
}
void glEnable(GLenum capability) {
    record("glEnable", {}, {capability});
}
void glShadeModel(GLenum mode) {
    record("glShadeModel", {}, {mode});
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    record("glClearColor", {r, g, b, a}, {});
}
void glClear(GLbitfield mask) {
    record("glClear", {}, {mask});
}
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    record("glColor4f", {r, g, b, a}, {});
}
void glBegin(GLenum mode) {
    record("glBegin", {}, {mode});
}
void glVertex2f(GLfloat x, GLfloat y) {
    record("glVertex2f", {x, y}, {});
}
void glEnd(void) {
    record("glEnd", {}, {});
}
void glFlush(void) {
    record("glFlush", {}, {});
}
}
