#include "viewer/viewer_state.h"

#include <cstdio>

ViewerState viewerState = {
    320,   // areaWidth
    160,   // areaHeight
    5,     // areaLeft
    30,    // areaTop
    256,   // selectLimitX
    1.0f,  // xZoom
    1.0f,  // yScale
    1.0f,  // xOffset: the panel build sets 0.0 before anything is drawn
    0.0f,  // resetXZoom
    0.0f,  // resetYScale
    0,     // zoomDragLast
    0,     // yScaleDragLast
    0,     // offsetDragLast
    0,     // autoUpdate
    0,     // recalcZoom
    0,     // quickHisto
    0,     // channelMode
    0,     // rangeMode
    0,     // refreshPending
    nullptr,  // currentImage
    0,     // imageWidth
    0,     // imageHeight
    {},    // redBins
    {},    // greenBins
    {},    // blueBins
    0.0f,  // valueScale
    0.0,   // peakValue
    0.0f,  // peakRed
    0.0f,  // peakGreen
    0.0f,  // peakBlue
    0.0f,  // peakCount
    0.0,   // highValue
    0.0,   // lowValue
    0.0f,  // pointerX
    0,     // selecting
    0.0f,  // selectStartX
};

ViewerControls viewerControls = {};
HostServices viewerServices = {};

void setFieldText(Control* field, const char* text) {
    if (!field) return;
    ValueRecord value{};
    value.words[0] = kValueText;
    value.words[1] = reinterpret_cast<Word>(text);
    value.words[2] = 10;
    field->set(field, kTagValue, &value);
}

void setFieldNumber(Control* field, double value) {
    if (!field) return;
    // "%f" of the largest double has 309 integer digits; the buffer takes any.
    char text[352];
    std::snprintf(text, sizeof text, "%f", value);
    setFieldText(field, text);
}
