// Records the OpenGL 1.1 calls the viewer's drawing makes, for tests that
// link the viewer's code directly instead of the system's OpenGL library.
#ifndef TESTS_VIEWER_GL_RECORDER_H
#define TESTS_VIEWER_GL_RECORDER_H

#include <string>
#include <vector>

namespace glrecord {

struct Call {
    std::string name;
    std::vector<float> floats;    // float arguments, exactly as passed
    std::vector<unsigned> enums;  // enum and bitfield arguments
};

std::vector<Call>& calls();
void clear();

// One GL_LINE_STRIP bar: the begin, two vertices and the end, folded.
struct Bar {
    float x, foot, top;
};
// The bars drawn between the n-th glColor4f (counting from 0) and the next one.
std::vector<Bar> barsAfterColour(size_t colourIndex);
// The colours set, in order, as (r, g, b, a).
std::vector<std::vector<float>> colours();

}  // namespace glrecord

#endif
