// The sizes the host measures for controls. The panel renderer draws with
// the same numbers, so a module that lays its controls out from measured
// sizes sees them land where the picture shows them.
#ifndef HOST_SERVICES_CONTROL_METRICS_H
#define HOST_SERVICES_CONTROL_METRICS_H

#include <string>
#include <vector>

#include "frame/host_interface.h"

namespace standin {

struct ControlMetrics {
    int charWidth = 7;    // advance of one character of the panel font
    int fontHeight = 13;  // line height of the panel font
    int framePadX = 4;    // inner padding of a framed control
    int framePadY = 3;
    int innerSpacing = 4;  // between a control's parts (box and label)
    int itemSpacing = 5;   // between the items of a choice
    int iconWidth = 13;    // an icon named by "(i:N)" label markup
    int dragWidth = 30;    // drag button default size
    int dragHeight = 19;
    // Buttons and drag buttons are measured this much wider than their
    // frame is drawn: panels that place each one a few pixels into its left
    // neighbour's width (a row of buttons overlapping by 5) still show every
    // frame whole.
    int trailingGap = 5;
};

// The width a control's frame is drawn at, from its measured width.
int drawnWidth(const std::string& typeName, int measuredWidth);

const ControlMetrics& controlMetrics();

// A label as shown: a leading byte 0x03 introduces markup; "(i:N)" names an
// icon and is followed by the text. Returns the plain text and whether an
// icon precedes it.
enum {
    kIconChecked = 4,     // "(i:4)": a switch that is on
    kIconUnchecked = 11,  // "(i:11)": a switch that is off
};
struct LabelParts {
    bool hasIcon = false;
    int icon = 0;
    std::string text;
};
LabelParts parseLabel(const std::string& label);

// A text as the panel font shows it: valid UTF-8 kept, control characters
// and bytes that are not UTF-8 shown as '?'. Every character the font shows
// is charWidth wide, so a text's width is its character count times that.
std::string displayText(const std::string& text);
int textWidth(const std::string& text);

// A label as one line of plain text: the on and off icons become "[x] " and
// "[ ] ", other icons are dropped.
std::string labelAsText(const std::string& label);
int frameHeight();

struct MeasuredSize {
    int width = 0;
    int height = 0;
};

// The size of a control from its type code, type name, descriptor words,
// choice items and label.
MeasuredSize measureControl(const std::string& typeName, const ControlDescriptor& descriptor,
                            const std::vector<std::string>& items, const std::string& label);

}  // namespace standin

#endif
