/*
 * Measures controls from one shared set of metrics. parseLabel separates optional icon markup from
 * a label's text, displayText replaces control characters and malformed UTF-8 with '?', and
 * textWidth multiplies the shown character count by charWidth. measureControl combines these per
 * type name with frame height and padding. drawnWidth takes the trailing gap back off buttons, so
 * their frames are drawn narrower than measured.
 */
#include "host/services/control_metrics.h"

#include <algorithm>
#include <cstdlib>

namespace standin {

const ControlMetrics& controlMetrics() {
    // Built once, on first call; every measurement reads these defaults.
    static const ControlMetrics metrics;
    return metrics;
}

LabelParts parseLabel(const std::string& label) {
    LabelParts parts;
    // Without a leading 0x03 the whole label, empty or not, is the text.
    if (label.empty() || label[0] != '\x03') {
        parts.text = label;
        return parts;
    }
    std::string rest = label.substr(1);
    // Markup other than "(i:", or "(i:" with no ')', stays in the text after the 0x03 is dropped.
    if (rest.compare(0, 3, "(i:") == 0) {
        size_t close = rest.find(')');
        if (close != std::string::npos) {
            parts.hasIcon = true;
            // atoi stops at the first non-digit: "(i:4)" gives 4, and "(i:x)" gives 0.
            parts.icon = std::atoi(rest.c_str() + 3);
            rest = rest.substr(close + 1);
            // One space after ')' is dropped: "\x03(i:4) On" gives icon 4 and text "On".
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        }
    }
    parts.text = rest;
    return parts;
}

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when the bytes
// there are not one well-formed character.
size_t utf8Length(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07;
    } else
        return 0;
    // A sequence cut off by the end of the text counts as malformed.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        code = (code << 6) | (c & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF
    // and surrogate halves.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string displayText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8Length(text, i);
        // A bad byte becomes one '?' and only that byte is skipped, so the bytes after it are
        // examined again as possible lead bytes.
        if (length == 0 || c < 0x20 || c == 0x7F) {
            shown += '?';
            i += 1;
        } else {
            shown.append(text, i, length);
            i += length;
        }
    }
    return shown;
}

int textWidth(const std::string& text) {
    const std::string shown = displayText(text);
    int characters = 0;
    for (char c : shown) {
        // Counts every byte that is not a continuation byte; "é" is two bytes but one character, 7
        // pixels wide.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    return characters * controlMetrics().charWidth;
}

std::string labelAsText(const std::string& label) {
    LabelParts parts = parseLabel(label);
    if (!parts.hasIcon) return parts.text;
    if (parts.icon == kIconChecked) return "[x] " + parts.text;
    if (parts.icon == kIconUnchecked) return "[ ] " + parts.text;
    // Icons other than on and off are dropped, leaving the text alone.
    return parts.text;
}

int frameHeight() {
    const ControlMetrics& m = controlMetrics();
    // With the default metrics: 13 + 2 * 3 = 19.
    return m.fontHeight + 2 * m.framePadY;
}

namespace {

int labelWidth(const std::string& label) {
    const ControlMetrics& m = controlMetrics();
    LabelParts parts = parseLabel(label);
    int width = textWidth(parts.text);
    // An icon with no text takes only the icon's width, without the spacing.
    if (parts.hasIcon) width += m.iconWidth + (parts.text.empty() ? 0 : m.innerSpacing);
    return width;
}

// Space a label takes left of a control's frame, spacing included.
int leadingLabel(const std::string& label) {
    int width = labelWidth(label);
    // An empty label takes no space at all, not even the spacing.
    return width > 0 ? width + controlMetrics().innerSpacing : 0;
}

}  // namespace

int drawnWidth(const std::string& typeName, int measuredWidth) {
    if (typeName == kButtonControl || typeName == kDragButtonControl)
        return std::max(measuredWidth - controlMetrics().trailingGap, 1);
    return measuredWidth;
}

MeasuredSize measureControl(const std::string& typeName, const ControlDescriptor& descriptor,
                            const std::vector<std::string>& items, const std::string& label) {
    const ControlMetrics& m = controlMetrics();
    const int frame = frameHeight();
    MeasuredSize size;
    if (typeName == kOpenGLControl) {
        // The drawing area's size comes from words 1 and 2, negative values taken as 0.
        size.width = std::max<Word>(0, descriptor.words[1]);
        size.height = std::max<Word>(0, descriptor.words[2]);
    } else if (typeName == kDragButtonControl) {
        size.width = descriptor.words[1] > 0 ? static_cast<int>(descriptor.words[1]) : m.dragWidth;
        size.height = descriptor.words[2] > 0 ? static_cast<int>(descriptor.words[2]) : m.dragHeight;
        // The trailing gap is added only to the default width; an explicit width is used as given.
        if (descriptor.words[1] <= 0) size.width += m.trailingGap;
        size.width += leadingLabel(label);
    } else if (typeName == kButtonControl) {
        // A button labelled "OK": 14 + 8 + 5 = 27 wide, 19 high.
        size.width = labelWidth(label) + 2 * m.framePadX + m.trailingGap;
        size.height = frame;
    } else if (typeName == kBoolControl) {
        // The check box is a square as wide as the frame is high, followed by spacing and label.
        size.width = frame + m.innerSpacing + labelWidth(label);
        size.height = frame;
    } else if (typeName == kChoiceControl) {
        int width = leadingLabel(label);
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) width += m.itemSpacing;
            // Items "A" and "B" with no label: (19 + 4 + 7) + 5 + (19 + 4 + 7) = 65.
            width += frame + m.innerSpacing + textWidth(items[i]);
        }
        size.width = width;
        size.height = frame;
    } else if (typeName == kEditControl) {
        // A width in characters, at most 256 and 10 by default: 10 * 7 + 8 = 78, plus the label.
        int chars = descriptor.words[1] > 0 ? static_cast<int>(std::min<Word>(descriptor.words[1], 256)) : 10;
        size.width = leadingLabel(label) + chars * m.charWidth + 2 * m.framePadX;
        size.height = frame;
    } else if (typeName == kCustomPopupControl) {
        // A width in pixels, at most 4096 and 100 by default, plus the label.
        int width = descriptor.words[1] > 0 ? static_cast<int>(std::min<Word>(descriptor.words[1], 4096)) : 100;
        size.width = leadingLabel(label) + width;
        size.height = frame;
    } else {
        // Any other type is measured as a framed label.
        size.width = labelWidth(label) + 2 * m.framePadX;
        size.height = frame;
    }
    return size;
}

}  // namespace standin
