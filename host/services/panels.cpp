/*
 * Implements the panel service table handed to modules. Each entry forwards to the currently
 * active Panels object, which owns every PanelImpl and ControlImpl through unique_ptrs and gives
 * modules raw addresses into them. Panel handles are checked by a scan, and control handles are
 * mapped back through hostData. Destroy only marks records dead, so later calls on them do
 * nothing. Control values pass through value records whose first word selects text, three integers
 * or one integer. User-action methods store a value and then fire the control's callback.
 */
#include "host/services/panels.h"

#include <algorithm>
#include <cstring>

#include "host/services/control_metrics.h"

namespace standin {

namespace {

// Longest text the host takes from a value record, and most items it takes
// from a choice list: a module's text without a NUL cannot run away with us.
constexpr size_t kMaxTextLength = 4096;
constexpr size_t kMaxChoiceItems = 64;

// Copies up to the first NUL or kMaxTextLength bytes, whichever comes first; a null pointer gives
// an empty string, so a title or label may be omitted.
std::string boundedText(const char* text) {
    if (!text) return std::string();
    return std::string(text, ::strnlen(text, kMaxTextLength));
}

// Passes the embedded table's address and the user data word; a dead control, or one whose
// callback word is 0, is skipped.
void callControl(ControlImpl& control) {
    if (control.callback && control.alive)
        reinterpret_cast<ControlCallback>(control.callback)(&control.table, reinterpret_cast<void*>(control.userData));
}

// Only kDrawRedraw requests are acted on; other modes, dead controls and calls with no active
// Panels are ignored.
void controlDraw(Control* handle, int mode) {
    ControlImpl* control = Panels::fromControl(handle);
    Panels* panels = Panels::active();
    if (control && control->alive && mode == kDrawRedraw && panels) panels->redraw(*control);
}

// Unlike controlSet, reads still work on a dead control. Scalar tags answer in words[1].
void controlGet(Control* handle, int tag, ValueRecord* value) {
    ControlImpl* control = Panels::fromControl(handle);
    if (!control || !value) return;
    Word* words = value->words;
    switch (tag) {
    case kTagX: words[1] = control->x; break;
    case kTagY: words[1] = control->y; break;
    case kTagWidth: words[1] = control->width; break;
    case kTagHeight: words[1] = control->height; break;
    case kTagCallback: words[1] = control->callback; break;
    case kTagUserData: words[1] = control->userData; break;
    case kTagValue:
        // Text form: words[1] is the caller's buffer and words[2] its size in bytes; a size of 0
        // or less writes nothing.
        if (words[0] == kValueText) {
            char* buffer = reinterpret_cast<char*>(words[1]);
            size_t length = static_cast<size_t>(std::max<Word>(words[2], 0));
            if (buffer && length > 0) {
                // Leaves room for the NUL: with size 5 and text "hello world", 4 bytes are copied
                // and buffer[4] is set to 0.
                size_t n = std::min(control->text.size(), length - 1);
                std::memcpy(buffer, control->text.data(), n);
                buffer[n] = '\0';
            }
        } else if (words[0] == kValueInt3) {
            words[1] = control->value3[0];
            words[2] = control->value3[1];
            words[3] = control->value3[2];
        } else {
            words[1] = control->value;
        }
        break;
    default: break;
    }
}

void controlSet(Control* handle, int tag, ValueRecord* value) {
    ControlImpl* control = Panels::fromControl(handle);
    if (!control || !value || !control->alive) return;
    const Word* words = value->words;
    switch (tag) {
    case kTagX: control->x = static_cast<int>(words[1]); break;
    case kTagY: control->y = static_cast<int>(words[1]); break;
    case kTagWidth: control->width = static_cast<int>(words[1]); break;
    case kTagHeight: control->height = static_cast<int>(words[1]); break;
    case kTagCallback: control->callback = words[1]; break;
    case kTagUserData: control->userData = words[1]; break;
    case kTagValue:
        if (words[0] == kValueText) {
            // The text is copied, so the module may free its string once the call returns.
            control->text = boundedText(reinterpret_cast<const char*>(words[1]));
        } else if (words[0] == kValueInt3) {
            control->value3[0] = static_cast<int>(words[1]);
            control->value3[1] = static_cast<int>(words[2]);
            control->value3[2] = static_cast<int>(words[3]);
            // Whichever form is written, value and value3[0] end up equal, so a later read in the
            // other form sees the first component.
            control->value = control->value3[0];
        } else {
            control->value = static_cast<int>(words[1]);
            control->value3[0] = control->value;
        }
        break;
    default: break;
    }
}

// With no active Panels, create and addControl give null and open gives 0, the same answer as a
// cancel.
PanelHandle panelCreate(const char* title, void*) {
    Panels* panels = Panels::active();
    return panels ? panels->create(title) : nullptr;
}
void panelDestroy(PanelHandle panel) {
    if (Panels* panels = Panels::active()) panels->destroy(panel);
}
int panelOpen(PanelHandle panel, int flags) {
    Panels* panels = Panels::active();
    return panels ? panels->open(panel, flags) : 0;
}
void panelSet(PanelHandle panel, int tag, void* value) {
    if (Panels* panels = Panels::active()) panels->set(panel, tag, value);
}
Control* panelAddControl(PanelHandle panel, const char* typeName, ControlDescriptor* descriptor, const char* label) {
    Panels* panels = Panels::active();
    return panels ? panels->addControl(panel, typeName, descriptor, label) : nullptr;
}

}  // namespace

PanelServices* Panels::services() {
    static PanelServices table = {panelCreate, panelDestroy, panelOpen, panelSet, panelAddControl, nullptr};
    return &table;
}

Panels::Panels() = default;

Panels::~Panels() = default;

// Accepts only addresses of panels this object created, so an unknown pointer yields null instead
// of being dereferenced. Destroyed panels are still found, and callers check alive.
PanelImpl* Panels::fromHandle(PanelHandle panel) {
    Panels* panels = active();
    if (!panels || !panel) return nullptr;
    for (const auto& owned : panels->panels_) {
        if (owned.get() == panel) return owned.get();
    }
    return nullptr;
}

// No lookup is done here, so the pointer must be one that addControl returned.
ControlImpl* Panels::fromControl(Control* control) {
    if (!control) return nullptr;
    // The table is the first member, so the handle is the record's address.
    return static_cast<ControlImpl*>(control->hostData);
}

std::vector<PanelImpl*> Panels::live() const {
    std::vector<PanelImpl*> result;
    for (const auto& panel : panels_) {
        if (panel->alive) result.push_back(panel.get());
    }
    return result;
}

PanelHandle Panels::create(const char* title) {
    auto panel = std::make_unique<PanelImpl>();
    panel->title = boundedText(title);
    panels_.push_back(std::move(panel));
    return panels_.back().get();
}

// Besides marking the panel dead, it clears the pointer callbacks and each control's callback, so
// no later event reaches the module; a second destroy does nothing.
void Panels::destroy(PanelHandle handle) {
    PanelImpl* panel = fromHandle(handle);
    if (!panel || !panel->alive) return;
    panel->alive = false;
    panel->open = false;
    panel->mouseButton = nullptr;
    panel->mouseMove = nullptr;
    for (auto& control : panel->controls) {
        control->alive = false;
        control->callback = 0;
    }
}

int Panels::open(PanelHandle handle, int flags) {
    PanelImpl* panel = fromHandle(handle);
    if (!panel || !panel->alive) return 0;
    panel->openFlags = flags;
    panel->openCount += 1;
    if (flags & kPanelOpenModal) {
        // A modal panel is answered at once by whoever stands in for the
        // user; without one, the user cancels.
        panel->open = true;
        // The panel counts as open only while the responder runs, so a modal panel is never left
        // open after the call.
        int answer = modalResponder_ ? modalResponder_(*panel) : 0;
        panel->open = false;
        return answer;
    }
    panel->open = true;
    return 1;
}

void Panels::set(PanelHandle handle, int tag, void* value) {
    PanelImpl* panel = fromHandle(handle);
    if (!panel || !panel->alive) return;
    // Every tag is recorded, including unknown ones and repeats.
    panel->setTags.push_back(tag);
    switch (tag) {
    case kPanelTagHeight:
        if (value) panel->height = *static_cast<const int*>(value);
        break;
    // The callback is the value argument itself, not a pointer to it.
    case kPanelTagMouseButton: panel->mouseButton = reinterpret_cast<PointerCallback>(value); break;
    case kPanelTagMouseMove: panel->mouseMove = reinterpret_cast<PointerCallback>(value); break;
    default: break;
    }
}

Control* Panels::addControl(PanelHandle handle, const char* typeName, const ControlDescriptor* descriptor,
                            const char* label) {
    PanelImpl* panel = fromHandle(handle);
    if (!panel || !panel->alive || !typeName || !descriptor) return nullptr;
    auto control = std::make_unique<ControlImpl>();
    control->table.draw = controlDraw;
    control->table.get = controlGet;
    control->table.set = controlSet;
    // The record lives on the heap, so this back pointer stays valid after the unique_ptr moves
    // into the panel.
    control->table.hostData = control.get();
    control->panel = panel;
    control->typeName = boundedText(typeName);
    control->typeCode = static_cast<int>(descriptor->words[0]);
    control->descriptor = *descriptor;
    control->label = boundedText(label);
    if (control->typeName == kChoiceControl && descriptor->words[1]) {
        // Descriptor word 1 points to a null-terminated array of strings; copying stops at
        // kMaxChoiceItems even if no terminator is found.
        const char* const* items = reinterpret_cast<const char* const*>(descriptor->words[1]);
        for (size_t i = 0; i < kMaxChoiceItems && items[i]; ++i) control->items.push_back(boundedText(items[i]));
    }
    if (control->typeName == kCustomPopupControl) {
        control->countFunction = reinterpret_cast<MenuCountFunction>(descriptor->words[2]);
        control->nameFunction = reinterpret_cast<MenuNameFunction>(descriptor->words[3]);
    }
    // Width and height come from the host's measurement, not from the module.
    MeasuredSize size = measureControl(control->typeName, *descriptor, control->items, control->label);
    control->width = size.width;
    control->height = size.height;
    panel->controls.push_back(std::move(control));
    return &panel->controls.back()->table;
}

void Panels::redraw(ControlImpl& control) {
    if (!control.alive) return;
    control.redrawCount += 1;
    // Every live control counts the request, but only OpenGL areas run their callback.
    if (control.typeName != kOpenGLControl) return;
    if (areaPainter_)
        areaPainter_(control);
    else
        callControl(control);
}

// Both value forms take the index; on a dead control the value still changes, but callControl
// skips the callback.
void Panels::pickItem(ControlImpl& control, int index) {
    control.value = index;
    control.value3[0] = index;
    callControl(control);
}

void Panels::setBool(ControlImpl& control, int value) {
    control.value = value ? 1 : 0;
    control.value3[0] = control.value;
    callControl(control);
}

void Panels::stepDrag(ControlImpl& control, int step) {
    // Not clamped: three +1 steps from 0 give 3.
    control.value += step;
    control.value3[0] = control.value;
    callControl(control);
}

void Panels::press(ControlImpl& control) {
    callControl(control);
}

void Panels::pointerMove(PanelImpl& panel, int x, int y, bool buttonHeld) {
    // The panel record's address is passed as the panel, the second argument is null, and the
    // qualifier carries only the button bit.
    if (panel.alive && panel.mouseMove) panel.mouseMove(&panel, nullptr, buttonHeld ? kQualifierButton : 0, x, y);
}

void Panels::pointerButton(PanelImpl& panel, int x, int y, bool pressed) {
    if (panel.alive && panel.mouseButton) panel.mouseButton(&panel, nullptr, pressed ? kQualifierButton : 0, x, y);
}

}  // namespace standin
