#include "viewer/viewer_state.h"

#include <cstdio>

ViewerModule gViewer;

void resetViewer() {
    gViewer = ViewerModule{};
}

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
