#include "viewer/viewer_state.h"

#include <cstdio>

#include "frame/control_values.h"

ViewerModule gViewer;

void resetViewer() {
    gViewer = ViewerModule{};
}

void setFieldText(Control* field, const char* text) {
    if (field) setControlText(field, text, 10);
}

void setFieldNumber(Control* field, double value) {
    if (!field) return;
    // "%f" of the largest double has 309 integer digits; the buffer takes any.
    char text[352];
    std::snprintf(text, sizeof text, "%f", value);
    setFieldText(field, text);
}
