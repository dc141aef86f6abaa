/*
 * Drives a histogram viewer module through the host the way a user would. loadModule checks that
 * the module has the viewer's handler and interface servers. createInstance activates the handler
 * once to collect its instance operations and then creates instances. openInterface opens a panel
 * for the newest instance and makes it current. Controls on that panel are found afresh on every
 * call through kRoles: by type, then by label or first item, then by order. So loadModule,
 * createInstance and openInterface must succeed in that order before any panel action. Picks,
 * drags, presses, menu answers and pointer events all go through the host's panel and menu
 * services.
 */
#include "host/drivers/viewer_driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {

namespace {

// How a control of each role is found on the viewer's panel: by its type,
// then by its label or first item where several controls share the type;
// the three drag buttons, alike in all else, by their order.
enum class Match {
    Any,          // the first control of the type
    LabelIs,      // label equal to `text`
    LabelStarts,  // label starting with `text`
    LabelHas,     // label containing `text`
    FirstItem,    // first choice item equal to `text`
};

// One row per role. control() takes the nth control on the panel whose type is typeName and that
// passes `match` against `text`; `text` is unused with Match::Any.
struct RoleRow {
    ViewerRole role;
    const char* name;  // as users write it
    const char* typeName;
    Match match;
    const char* text;
    // The three drag buttons all match Any, so only nth tells them apart: zoom is the first (0),
    // scale the second (1) and offset the third (2).
    int nth;  // which of the matching controls, from 0
};

// roleOf returns the first row whose control is the given one, so the row order decides between
// roles that could resolve to the same control.
const RoleRow kRoles[] = {
    {ViewerRole::ImagePopup, "popup", kCustomPopupControl, Match::Any, "", 0},
    {ViewerRole::Area, "area", kOpenGLControl, Match::Any, "", 0},
    {ViewerRole::Options, "options", kButtonControl, Match::LabelHas, "Options", 0},
    {ViewerRole::Channel, "channel", kChoiceControl, Match::FirstItem, "BW", 0},
    {ViewerRole::Range, "range", kChoiceControl, Match::FirstItem, "HDR", 0},
    {ViewerRole::ZoomDrag, "zoom", kDragButtonControl, Match::Any, "", 0},
    {ViewerRole::ScaleDrag, "scale", kDragButtonControl, Match::Any, "", 1},
    {ViewerRole::OffsetDrag, "offset", kDragButtonControl, Match::Any, "", 2},
    {ViewerRole::Reset, "reset", kButtonControl, Match::LabelIs, "Reset", 0},
    {ViewerRole::Selection, "selection", kButtonControl, Match::LabelIs, "Selection", 0},
    {ViewerRole::High, "high", kEditControl, Match::LabelStarts, "High", 0},
    {ViewerRole::Low, "low", kEditControl, Match::LabelStarts, "Low", 0},
    {ViewerRole::Pos, "pos", kEditControl, Match::LabelStarts, "Pos", 0},
    {ViewerRole::Val, "val", kEditControl, Match::LabelStarts, "Val", 0},
};

// A linear search; a role with no row gives nullptr, so its name is "?" and it has no control.
const RoleRow* rowOf(ViewerRole role) {
    for (const RoleRow& row : kRoles) {
        if (row.role == role) return &row;
    }
    return nullptr;
}

bool matches(const RoleRow& row, const ControlImpl& c) {
    if (c.typeName != row.typeName) return false;
    switch (row.match) {
    case Match::Any: return true;
    case Match::LabelIs: return c.label == row.text;
    // compare(0, n, text) takes at most the label's length, so a label shorter than `text` never
    // matches, while "High:" matches "High".
    case Match::LabelStarts: return c.label.compare(0, std::strlen(row.text), row.text) == 0;
    case Match::LabelHas: return c.label.find(row.text) != std::string::npos;
    // A choice with no items never matches.
    case Match::FirstItem: return !c.items.empty() && c.items[0] == row.text;
    }
    // Reached only for a value outside the enum's listed cases.
    return false;
}

}  // namespace

const char* viewerRoleName(ViewerRole role) {
    const RoleRow* row = rowOf(role);
    return row ? row->name : "?";
}

ViewerDriver::ViewerDriver(Host& host) : host_(host) {}

// Instances are destroyed through the handler's destroy operation while the driver still holds it.
ViewerDriver::~ViewerDriver() {
    destroyInstances();
}

bool ViewerDriver::loadModule(const std::string& path, std::string* error) {
    // module_ is overwritten even when loading fails, so a failed load leaves no module loaded.
    module_ = host_.loadModule(path, error);
    if (!module_) return false;
    // Both servers under the viewer name are required. Otherwise the module is dropped, so a later
    // createInstance reports that no module is loaded.
    if (!module_->findServer(kMasterHandlerClass, kViewerServerName) ||
        !module_->findServer(kMasterInterfaceClass, kViewerServerName)) {
        *error = path + ": not a histogram viewer (no \"" + kViewerServerName + "\" handler and interface)";
        module_ = nullptr;
        return false;
    }
    return true;
}

bool ViewerDriver::createInstance(std::string* error) {
    if (!module_) {
        *error = "no viewer module loaded";
        return false;
    }
    // The handler is activated once per driver. Its operations are cleared first, and the handler
    // fills them in through handler_.instanceOps during activation.
    if (!handlerActive_) {
        instanceOps_ = InstanceOps{};
        handler_ = MasterHandlerRecord{};
        handler_.instanceOps = &instanceOps_;
        int result = host_.activate(*module_, kMasterHandlerClass, kViewerServerName, &handler_, error);
        if (result != kActivationOk) {
            // A positive result is the handler's own refusal. Any other failing result leaves
            // `error` as host_.activate set it.
            if (result > 0)
                *error = module_->path() + ": the handler refused activation (" + std::to_string(result) + ")";
            return false;
        }
        handlerActive_ = true;
    }
    if (!instanceOps_.create) {
        *error = module_->path() + ": the handler registered no create operation";
        return false;
    }
    ErrorText text = nullptr;
    // `text` receives the viewer's reason when creation fails.
    InstanceHandle instance = instanceOps_.create(instanceOps_.hostPrivate, nullptr, &text);
    if (!instance) {
        *error = std::string("the viewer could not create an instance") + (text ? std::string(": ") + text : "");
        return false;
    }
    instances_.push_back(instance);
    return true;
}

bool ViewerDriver::openInterface(std::string* error) {
    if (instances_.empty()) {
        *error = "no viewer instance to open";
        return false;
    }
    InterfaceRecord record{};
    // The interface is always opened for the most recently created instance.
    record.instance = instances_.back();
    // Only panels added by this activation are searched, counted from this size.
    size_t panelsBefore = host_.panels().all().size();
    int result = host_.activate(*module_, kMasterInterfaceClass, kViewerServerName, &record, error);
    if (result != kActivationOk) {
        if (result > 0)
            *error = module_->path() + ": the viewer's interface could not be opened (activation result " +
                     std::to_string(result) + ")";
        return false;
    }
    const auto& all = host_.panels().all();
    // The search runs newest first. The first panel still alive and open becomes current and is
    // remembered for usePanel.
    for (size_t i = all.size(); i > panelsBefore; --i) {
        if (all[i - 1]->alive && all[i - 1]->open) {
            panel_ = all[i - 1].get();
            panels_.push_back(panel_);
            return true;
        }
    }
    *error = "the viewer's interface opened no panel";
    return false;
}

void ViewerDriver::destroyInstances() {
    // The instance list and panel references are cleared even without a destroy operation. The
    // handler stays active, so a later createInstance reuses it.
    if (instanceOps_.destroy) {
        for (InstanceHandle instance : instances_) instanceOps_.destroy(instance);
    }
    instances_.clear();
    panel_ = nullptr;
    panels_.clear();
}

// Only panels this driver opened that are still alive can become current. Otherwise panel_ is
// unchanged.
bool ViewerDriver::usePanel(const PanelImpl* panel) {
    for (PanelImpl* known : panels_) {
        if (known == panel && known->alive) {
            panel_ = known;
            return true;
        }
    }
    return false;
}

bool ViewerDriver::roleOf(const ControlImpl& c, ViewerRole* role) const {
    for (const RoleRow& entry : kRoles) {
        // Each test runs a full control search, so the cost is the number of roles times the
        // panel's controls.
        if (control(entry.role) == &c) {
            *role = entry.role;
            return true;
        }
    }
    return false;
}

bool ViewerDriver::hasPanel() const {
    return panel_ && panel_->alive;
}

PanelImpl* ViewerDriver::panel() const {
    return hasPanel() ? panel_ : nullptr;
}

ControlImpl* ViewerDriver::control(ViewerRole role) const {
    const RoleRow* row = rowOf(role);
    if (!hasPanel() || !row) return nullptr;
    int seen = 0;
    for (const auto& owned : panel_->controls) {
        // `seen` counts matching controls. For offset (nth 2), the first two drag buttons raise it
        // to 1 and 2, and the third one compares 2 == 2 and is returned.
        if (matches(*row, *owned) && seen++ == row->nth) return owned.get();
    }
    return nullptr;
}

bool ViewerDriver::needPanel(std::string* error) const {
    if (hasPanel()) return true;
    *error = "no viewer panel is open";
    return false;
}

ControlImpl* ViewerDriver::needControl(ViewerRole role, const char* typeName, std::string* error) const {
    if (!needPanel(error)) return nullptr;
    ControlImpl* found = control(role);
    // The message names the role and the type the caller expected.
    if (found && found->typeName == typeName) return found;
    *error = std::string("the viewer panel has no \"") + viewerRoleName(role) + "\" control of type " + typeName;
    return nullptr;
}

bool ViewerDriver::pickImage(int position, std::string* error, bool anyPosition) {
    ControlImpl* popup = needControl(ViewerRole::ImagePopup, kCustomPopupControl, error);
    if (!popup) return false;
    // The item count comes from the popup's own callback with its userData, and is 0 when it has
    // none.
    int items = popup->countFunction ? popup->countFunction(reinterpret_cast<void*>(popup->userData)) : 0;
    // anyPosition skips the range check, so a position outside the popup is passed on as is.
    if (!anyPosition && (position < 0 || position >= items)) {
        *error = "image " + std::to_string(position) + " is not in the popup (items 0 to " + std::to_string(items - 1) +
                 ", 0 is \"none\")";
        return false;
    }
    host_.panels().pickItem(*popup, position);
    return true;
}

bool ViewerDriver::choose(ViewerRole role, int item, std::string* error) {
    ControlImpl* choice = needControl(role, kChoiceControl, error);
    if (!choice) return false;
    if (item < 0 || item >= static_cast<int>(choice->items.size())) {
        *error = std::string(viewerRoleName(role)) + " " + std::to_string(item) + " is not one of the choice's items";
        return false;
    }
    host_.panels().pickItem(*choice, item);
    return true;
}

bool ViewerDriver::stepDrag(ViewerRole drag, int steps, std::string* error) {
    ControlImpl* button = needControl(drag, kDragButtonControl, error);
    if (!button) return false;
    // One unit step is sent per iteration in the sign of `steps`. For example, -3 sends three -1
    // steps, and 0 sends none.
    int step = steps < 0 ? -1 : 1;
    for (int i = 0; i != steps; i += step) host_.panels().stepDrag(*button, step);
    return true;
}

bool ViewerDriver::press(ViewerRole role, std::string* error) {
    ControlImpl* button = needControl(role, kButtonControl, error);
    if (!button) return false;
    host_.panels().press(*button);
    return true;
}

bool ViewerDriver::chooseOption(int item, std::string* error) {
    ControlImpl* button = needControl(ViewerRole::Options, kButtonControl, error);
    if (!button) return false;
    std::vector<std::string> items = optionItems();
    // -1 is accepted and is the answer that dismisses the menu.
    if (item < -1 || item >= static_cast<int>(items.size())) {
        *error = "option " + std::to_string(item) + " is not in the options menu (items 0 to " +
                 std::to_string(static_cast<int>(items.size()) - 1) + ", -1 dismisses it)";
        return false;
    }
    // The responder answers the menu shown during the press. It is unset afterwards, so later
    // menus are not answered with this item.
    host_.menus().setResponder([item](const MenuShowing&) { return item; });
    host_.panels().press(*button);
    host_.menus().setResponder(nullptr);
    return true;
}

bool ViewerDriver::pointerMove(int x, int y, bool held, std::string* error) {
    if (!needPanel(error)) return false;
    host_.panels().pointerMove(*panel_, x, y, held);
    return true;
}

bool ViewerDriver::pointerButton(int x, int y, bool down, std::string* error) {
    if (!needPanel(error)) return false;
    host_.panels().pointerButton(*panel_, x, y, down);
    return true;
}

int ViewerDriver::areaXForValue(double value, std::string* error) {
    ControlImpl* area = needControl(ViewerRole::Area, kOpenGLControl, error);
    if (!area) return -1;
    // The scan runs along the area's middle row from left to right, moving the pointer without a
    // button. The pointer stays where the scan stopped, and -1 means no column reached `value`.
    const int y = area->y + area->height / 2;
    for (int x = area->x; x < area->x + area->width; ++x) {
        host_.panels().pointerMove(*panel_, x, y, false);
        const std::string shown = fieldText(ViewerRole::Pos);
        char* end = nullptr;
        const double position = std::strtod(shown.c_str(), &end);
        // The whole field must parse as a finite number: "1.5" counts, while "" or "1.5 x" does
        // not.
        if (end != shown.c_str() && *end == '\0' && std::isfinite(position) && position >= value) return x;
    }
    return -1;
}

bool ViewerDriver::markValues(double low, double high, bool release, std::string* error) {
    const int from = areaXForValue(low, error);
    // The high end is searched only when the low end was found.
    const int to = from < 0 ? -1 : areaXForValue(high, error);
    if (from < 0 || to < 0) {
        // An error already set by needControl is kept. Otherwise the message names the missing
        // range.
        if (error->empty())
            *error =
                "the viewer's area shows no pixel values from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    // Not null here, since areaXForValue found the area.
    ControlImpl* area = control(ViewerRole::Area);
    const int y = area->y + area->height / 2;
    host_.panels().pointerButton(*panel_, from, y, true);
    host_.panels().pointerMove(*panel_, to, y, true);
    // Without release the button stays down, so a later pointer action continues the same drag.
    if (release) host_.panels().pointerButton(*panel_, to, y, false);
    return true;
}

std::string ViewerDriver::fieldText(ViewerRole field) const {
    ControlImpl* c = control(field);
    return c ? c->text : std::string();
}

std::string ViewerDriver::fieldsText(const char* separator, std::initializer_list<ViewerRole> fields) const {
    std::string text;
    for (ViewerRole field : fields) {
        ControlImpl* c = control(field);
        // Each present field adds its label followed by its text, with `separator` between
        // entries. Missing controls are skipped.
        if (c) text += (text.empty() ? "" : separator) + c->label + c->text;
    }
    return text;
}

std::string ViewerDriver::shownImage() const {
    ControlImpl* popup = control(ViewerRole::ImagePopup);
    const std::vector<std::string> items = popupItems();
    // An unset popup, item 0, an index past the names or an empty name all read as "none".
    if (!popup || popup->value < 1 || popup->value >= static_cast<int>(items.size()) || items[popup->value].empty())
        return "none";
    return items[popup->value];
}

void printFields(FILE* out, const ViewerDriver& viewer, std::initializer_list<ViewerRole> fields) {
    const std::string text = viewer.fieldsText("\n", fields);
    // Nothing is printed when no field exists, but the stream is flushed either way.
    if (!text.empty()) std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

std::vector<std::string> ViewerDriver::popupItems() const {
    std::vector<std::string> items;
    ControlImpl* popup = control(ViewerRole::ImagePopup);
    if (!popup || !popup->countFunction) return items;
    void* data = reinterpret_cast<void*>(popup->userData);
    int count = popup->countFunction(data);
    // At most ContextMenus::kMaxItems names are read, and a null name becomes an empty string.
    for (int i = 0; i < count && i < ContextMenus::kMaxItems; ++i) {
        const char* name = popup->nameFunction ? popup->nameFunction(data, i) : nullptr;
        items.push_back(name ? name : "");
    }
    return items;
}

std::vector<std::string> ViewerDriver::optionItems() const {
    const auto& menus = host_.menus().all();
    // The items come from the newest menu still alive, or an empty list when none is alive.
    for (size_t i = menus.size(); i > 0; --i) {
        if (menus[i - 1]->alive) return host_.menus().itemsOf(*menus[i - 1]);
    }
    return {};
}

}  // namespace standin
