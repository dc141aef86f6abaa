// "LWPanelServices": panels and their controls as the host keeps them.
//
// A control remembers its type, a copy of its descriptor and label, its
// position, the size the host measured for it, its value, callback and user
// data. Panels and controls handed to modules are never freed before the
// Panels object goes: a destroyed one is marked dead and ignores further
// calls, so a stale handle can do no harm.
#ifndef HOST_SERVICES_PANELS_H
#define HOST_SERVICES_PANELS_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/host_interface.h"
#include "host/services/active_object.h"

namespace standin {

struct PanelImpl;

struct ControlImpl {
    Control table;  // first member: the Control* a module holds points here
    PanelImpl* panel = nullptr;
    std::string typeName;
    int typeCode = 0;
    ControlDescriptor descriptor{};  // as passed to addControl
    std::string label;
    std::vector<std::string> items;             // a choice's item texts, copied at creation
    MenuCountFunction countFunction = nullptr;  // popup
    MenuNameFunction nameFunction = nullptr;    // popup
    int x = 0, y = 0, width = 0, height = 0;
    int value = 0;              // integer value (popup, choice, bool, drag button)
    int value3[3] = {0, 0, 0};  // three-integer value
    std::string text;           // edit field text
    Word callback = 0;          // tag 14
    Word userData = 0;          // tag 16
    int redrawCount = 0;        // draw requests with mode 1
    bool alive = true;
    // OpenGL area pixels, RGBA8, rows top first, kept by the last redraw.
    std::vector<unsigned char> areaPixels;
};

struct PanelImpl {
    std::string title;
    std::vector<std::unique_ptr<ControlImpl>> controls;
    int height = 0;                         // panel tag 3, 0 until set
    PointerCallback mouseButton = nullptr;  // panel tag 15
    PointerCallback mouseMove = nullptr;    // panel tag 16
    std::vector<int> setTags;               // panel tags in the order they were set
    int openFlags = -1;                     // flags of the last open, -1 never opened
    int openCount = 0;
    bool open = false;  // floating panel on screen
    bool alive = true;
};

// Answers a modal open: may change control values (as a user would), returns
// non-zero to confirm, 0 to cancel.
using ModalResponder = std::function<int(PanelImpl& panel)>;
// Runs an OpenGL area's draw callback with a current context; set by the
// drawing back end. Without one the callback is called directly.
using AreaPainter = std::function<void(ControlImpl& control)>;

class Panels : public ActiveObject<Panels> {
public:
    Panels();
    ~Panels();

    static PanelServices* services();

    PanelHandle create(const char* title);
    void destroy(PanelHandle panel);
    int open(PanelHandle panel, int flags);
    void set(PanelHandle panel, int tag, void* value);
    Control* addControl(PanelHandle panel, const char* typeName, const ControlDescriptor* descriptor,
                        const char* label);

    // Every panel ever created, destroyed ones included, in creation order.
    const std::vector<std::unique_ptr<PanelImpl>>& all() const { return panels_; }
    // Panels not destroyed, in creation order.
    std::vector<PanelImpl*> live() const;
    static PanelImpl* fromHandle(PanelHandle panel);
    static ControlImpl* fromControl(Control* control);

    void setModalResponder(ModalResponder responder) { modalResponder_ = std::move(responder); }
    void setAreaPainter(AreaPainter painter) { areaPainter_ = std::move(painter); }

    // A redraw request: OpenGL areas run their draw callback through the painter.
    void redraw(ControlImpl& control);

    // User actions, as a user's click would deliver them: set the value, then
    // call the control's event callback.
    void pickItem(ControlImpl& control, int index);  // popup or choice
    void setBool(ControlImpl& control, int value);
    void stepDrag(ControlImpl& control, int step);  // +1 or -1 per step
    void press(ControlImpl& control);               // button
    // Pointer events: button bit set while held; move goes to tag 16's
    // callback, press and release to tag 15's.
    void pointerMove(PanelImpl& panel, int x, int y, bool buttonHeld);
    void pointerButton(PanelImpl& panel, int x, int y, bool pressed);

private:
    std::vector<std::unique_ptr<PanelImpl>> panels_;
    ModalResponder modalResponder_;
    AreaPainter areaPainter_;
};

}  // namespace standin

#endif
