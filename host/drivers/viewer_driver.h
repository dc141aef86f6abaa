// Drives a histogram viewer module the way a user of the host does: loads
// the module, activates its handler, creates an instance, opens its
// interface (which builds and opens its panel), and then acts on the panel's
// controls by their role: the image popup, the channel choice, the drag
// buttons, the buttons, the options menu, the pointer.
//
// Controls are found by what they are (type, label, first item), not by
// position in the panel, so the driver does not depend on the module's build
// order; one table in viewer_driver.cpp says, for each role, the word users
// write for it and how its control is found. Only the three drag buttons,
// alike in all else, are told apart by their order.
#ifndef HOST_DRIVERS_VIEWER_DRIVER_H
#define HOST_DRIVERS_VIEWER_DRIVER_H

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/services/host.h"

namespace standin {

enum class ViewerRole {
    ImagePopup,
    Area,
    Options,
    Channel,
    Range,
    ZoomDrag,
    ScaleDrag,
    OffsetDrag,
    Reset,
    Selection,
    High,
    Low,
    Pos,
    Val,
};

// The four fields of the viewer's panel, in the panel's order.
constexpr std::initializer_list<ViewerRole> kViewerFields = {ViewerRole::High, ViewerRole::Low, ViewerRole::Pos,
                                                             ViewerRole::Val};

// The word users write for a role ("zoom", "reset", "high", ...): session
// scripts take these words, and the window's echoes write them.
const char* viewerRoleName(ViewerRole role);

class ViewerDriver {
public:
    explicit ViewerDriver(Host& host);
    ~ViewerDriver();
    ViewerDriver(const ViewerDriver&) = delete;
    ViewerDriver& operator=(const ViewerDriver&) = delete;

    // Each step returns false with a message naming what went wrong.
    bool loadModule(const std::string& path, std::string* error);
    bool createInstance(std::string* error);
    bool openInterface(std::string* error);
    void destroyInstances();

    bool hasPanel() const;
    PanelImpl* panel() const;  // the panel user actions go to: the most recently opened one
    ControlImpl* control(ViewerRole role) const;
    // Directs the user actions to another viewer panel opened by this
    // driver (a user clicking in it); false for any other panel.
    bool usePanel(const PanelImpl* panel);
    // The role of a control of the current panel; false when it has none.
    bool roleOf(const ControlImpl& control, ViewerRole* role) const;

    // User actions on the current panel.
    // Popup item: 0 "none", 1.. images. A position the popup does not offer
    // is refused unless `anyPosition` is set; then it is passed on as is, as
    // a host may deliver any value to the popup's callback.
    bool pickImage(int position, std::string* error, bool anyPosition = false);
    // Item `item` (from 0) of a choice control: ViewerRole::Channel or Range.
    bool choose(ViewerRole choice, int item, std::string* error);
    bool chooseChannel(int channel, std::string* error) { return choose(ViewerRole::Channel, channel, error); }
    bool stepDrag(ViewerRole drag, int steps, std::string* error);  // negative steps go down
    bool press(ViewerRole button, std::string* error);
    bool chooseOption(int item, std::string* error);  // options menu item, -1 dismisses
    bool pointerMove(int x, int y, bool held, std::string* error);
    bool pointerButton(int x, int y, bool down, std::string* error);  // press (down) or release

    // The panel x in the drawing area where "Pos: " first shows `value` or
    // more, found as a user reads the readout: by moving the pointer across
    // the area, left to right, without the button. -1 when no x shows it.
    int areaXForValue(double value, std::string* error);
    // Drags over the pixel values `low` to `high` in the area with the button
    // held, which marks them with the selection band; `release` lets go of
    // the button at the end. False when the area shows no such values.
    bool markValues(double low, double high, bool release, std::string* error);
    std::string fieldText(ViewerRole field) const;
    // Fields as the panel shows them, label and text ("High: 22.000000"),
    // joined by `separator`: "\n" one a line, "  " on one line. A field the
    // panel lacks is left out.
    std::string fieldsText(const char* separator, std::initializer_list<ViewerRole> fields = kViewerFields) const;
    // The popup's chosen item: the name of the image shown, or "none".
    std::string shownImage() const;
    std::vector<std::string> popupItems() const;
    std::vector<std::string> optionItems() const;  // as the menu shows them now

private:
    bool needPanel(std::string* error) const;
    // The open panel's control in `role`, of type `typeName`; null with a message otherwise.
    ControlImpl* needControl(ViewerRole role, const char* typeName, std::string* error) const;

    Host& host_;
    LoadedModule* module_ = nullptr;
    bool handlerActive_ = false;
    InstanceOps instanceOps_{};
    MasterHandlerRecord handler_{};
    std::vector<InstanceHandle> instances_;
    PanelImpl* panel_ = nullptr;
    std::vector<PanelImpl*> panels_;  // every panel the interface opened
};

// Prints fields one a line (see fieldsText) and flushes, so that the lines
// keep their place among what the modules print.
void printFields(FILE* out, const ViewerDriver& viewer, std::initializer_list<ViewerRole> fields = kViewerFields);

}  // namespace standin

#endif
