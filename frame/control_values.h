// Reading and setting control values through a ValueRecord: the record is
// zeroed, word 0 carries the type code, the value follows in words 1 and up.
// Shared by both modules; the host's own code keeps its side of the record.
#ifndef FRAME_CONTROL_VALUES_H
#define FRAME_CONTROL_VALUES_H

#include "frame/host_interface.h"

// Word 1 of the control's value under `tag`, asked for as type `typeCode`
// (kValueInteger, or kValueInt3 for the first of three integers).
inline int getControlInteger(Control* control, int tag, int typeCode = kValueInteger) {
    ValueRecord value{};
    value.words[0] = typeCode;
    control->get(control, tag, &value);
    return static_cast<int>(value.words[1]);
}

// Sets one integer word under `tag`; for the callback and user-data tags the
// word carries a function or a pointer.
inline void setControlInteger(Control* control, int tag, Word word) {
    ValueRecord value{};
    value.words[0] = kValueInteger;
    value.words[1] = word;
    control->set(control, tag, &value);
}

// Sets a text value: the buffer and the length the host may read from it.
inline void setControlText(Control* control, const char* text, Word bufferLength) {
    ValueRecord value{};
    value.words[0] = kValueText;
    value.words[1] = reinterpret_cast<Word>(text);
    value.words[2] = bufferLength;
    control->set(control, kTagValue, &value);
}

#endif  // FRAME_CONTROL_VALUES_H
