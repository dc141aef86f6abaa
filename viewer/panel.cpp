// The interface activation and the build of the "Tonescope v3.0" panel: the
// options menu, fourteen controls laid out from the sizes the host measured,
// their wiring, and the panel's pointer callbacks.
#include <cstdio>

#include "frame/control_values.h"
#include "viewer/viewer.h"
#include "viewer/viewer_state.h"

namespace {

// Item order is channelMode's: 0 sums all three bin sets, and 1 to 3 pick red, green and blue.
const char* const kChannelItems[] = {"BW", "R", "G", "B", nullptr};
const char* const kRangeItems[] = {"HDR", "LDR", nullptr};

// Turns a function pointer into a word, the form in which both the popup callbacks and the control
// callbacks are stored.
template <typename Function>
Word wordOf(Function function) {
    return reinterpret_cast<Word>(function);
}

void place(Control* control, int x, int y) {
    setControlInteger(control, kTagX, x);
    setControlInteger(control, kTagY, y);
}

void wire(Control* control, Word userData, Word callback) {
    setControlInteger(control, kTagUserData, userData);
    setControlInteger(control, kTagCallback, callback);
}

}  // namespace

// Checks the version, fetches the host services, builds the instance's panel, opens it floating,
// and routes both pointer moves and button changes to handlePointer. Context menus, panels, image
// utility, file requests and info messages are required; the image list is not required here. Any
// failure returns kActivationFailed before the panel is opened.
int activateViewerInterface(int version, HostLookup lookup, void* local, Word) {
    InterfaceRecord* record = static_cast<InterfaceRecord*>(local);
    ViewerInstance* instance = static_cast<ViewerInstance*>(record->instance);
    if (version != kMasterInterfaceVersion) return kActivationBadVersion;

    HostServices& services = gViewer.services;
    services.panelServices = fetchService<PanelServices>(lookup, kPanelService);
    if (services.panelServices) services.panelServices->lookup = lookup;
    services.infoMessages = fetchService<InfoMessageServices>(lookup, kInfoMessageService);
    services.imageUtility = fetchService<ImageUtilityServices>(lookup, kImageUtilityService);
    services.imageList = fetchService<ImageListServices>(lookup, kImageListService);
    services.fileRequest = lookup(kFileRequestService, 0);
    services.contextMenus = fetchService<ContextMenuServices>(lookup, kContextMenuService);

    if (!services.contextMenus) return kActivationFailed;
    if (!services.panelServices || !services.imageUtility || !services.fileRequest || !services.infoMessages)
        return kActivationFailed;
    services.panelServices = fetchService<PanelServices>(lookup, kPanelService);
    if (!services.panelServices) return kActivationFailed;
    services.panelServices->lookup = lookup;

    // The panel belongs to an instance; without one there is nothing to hold it.
    if (!instance) return kActivationFailed;
    PanelHandle panel = buildViewerPanel(instance);
    // Stored even when null, so destroyViewerInstance finds null and skips the panel destroy.
    instance->panel = panel;
    if (!panel) return kActivationFailed;

    services.panelServices->open(panel, kPanelOpenFloating);
    services.panelServices->set(panel, kPanelTagMouseMove, reinterpret_cast<void*>(handlePointer));
    services.panelServices->set(panel, kPanelTagMouseButton, reinterpret_cast<void*>(handlePointer));
    return kActivationOk;
}

PanelHandle buildViewerPanel(ViewerInstance* instance) {
    ViewerState& s = gViewer.state;
    ViewerControls& c = gViewer.controls;
    PanelServices* panels = gViewer.services.panelServices;

    // The options menu's own descriptor: countMenuItems and nameMenuItem receive kMenuItems as
    // user data. The menu is made before the panel, so a failure here leaves no panel behind.
    c.optionsMenuDesc.words[0] = kCustomPopupControlCode;
    c.optionsMenuDesc.words[1] = 200;
    c.optionsMenuDesc.words[2] = wordOf(countMenuItems);
    c.optionsMenuDesc.words[3] = wordOf(nameMenuItem);
    s.refreshPending = 0;
    c.optionsMenu = gViewer.services.contextMenus->create(&c.optionsMenuDesc, const_cast<MenuItems*>(&kMenuItems));
    if (!c.optionsMenu) return nullptr;

    PanelHandle panel = panels->create("Tonescope v3.0", nullptr);
    if (!panel) return nullptr;

    // One descriptor for all controls: words a control does not set keep
    // what the previous control left in them.
    ControlDescriptor d{};
    d.words[0] = kCustomPopupControlCode;
    d.words[1] = 100;
    d.words[2] = wordOf(countImageItems);
    d.words[3] = wordOf(nameImageItem);
    c.imagePopup = panels->addControl(panel, kCustomPopupControl, &d, "");
    // The popup's measured size sets the area's top and where the channel choice starts, so it is
    // read right after the popup exists.
    const int popupWidth = getControlInteger(c.imagePopup, kTagWidth);
    const int popupHeight = getControlInteger(c.imagePopup, kTagHeight);

    d.words[0] = kOpenGLControlCode;
    d.words[1] = s.areaWidth;
    d.words[2] = s.areaHeight;
    c.glArea = panels->addControl(panel, kOpenGLControl, &d, "");

    d.words[0] = kButtonControlCode;
    c.optionsButton = panels->addControl(panel, kButtonControl, &d, "\x03(i:16) Options");

    d.words[0] = kChoiceControlCode;
    d.words[1] = reinterpret_cast<Word>(kChannelItems);
    d.words[2] = 0;
    c.channelChoice = panels->addControl(panel, kChoiceControl, &d, "");

    d.words[1] = reinterpret_cast<Word>(kRangeItems);
    d.words[2] = 0;
    c.rangeChoice = panels->addControl(panel, kChoiceControl, &d, "");

    // Three drag buttons: zoom gets -1 and 0 in words 1 and 2, yScale gets 0 and -1, and offset
    // takes the zoom button's measured width and height.
    d.words[0] = kDragButtonControlCode;
    d.words[1] = -1;
    d.words[2] = 0;
    c.zoomDrag = panels->addControl(panel, kDragButtonControl, &d, "");
    const int zoomWidth = getControlInteger(c.zoomDrag, kTagWidth);
    const int zoomHeight = getControlInteger(c.zoomDrag, kTagHeight);

    d.words[1] = 0;
    d.words[2] = -1;
    c.yScaleDrag = panels->addControl(panel, kDragButtonControl, &d, "");

    d.words[1] = zoomWidth;
    d.words[2] = zoomHeight;
    c.offsetDrag = panels->addControl(panel, kDragButtonControl, &d, "");

    d.words[0] = kButtonControlCode;
    // Both buttons keep words 1 and 2 from the offset button, which hold the zoom button's
    // measured size.
    c.resetButton = panels->addControl(panel, kButtonControl, &d, "Reset");
    c.selectionButton = panels->addControl(panel, kButtonControl, &d, "Selection");

    d.words[0] = kEditControlCode;
    // Word 1 is ten for all four fields, the same length setFieldText passes when it writes them.
    d.words[1] = 10;
    c.highField = panels->addControl(panel, kEditControl, &d, "High: ");
    c.lowField = panels->addControl(panel, kEditControl, &d, "Low : ");
    c.posField = panels->addControl(panel, kEditControl, &d, "Pos: ");
    c.valField = panels->addControl(panel, kEditControl, &d, "Val: ");

    char dash[10];
    std::snprintf(dash, sizeof dash, "-");
    setFieldText(c.highField, dash);
    setFieldText(c.lowField, dash);
    setFieldText(c.posField, dash);
    setFieldText(c.valField, dash);

    struct Size {
        int w, h;
    };
    auto measure = [](Control* control) {
        return Size{getControlInteger(control, kTagWidth), getControlInteger(control, kTagHeight)};
    };
    const Size area = measure(c.glArea);
    const Size options = measure(c.optionsButton);
    (void)measure(c.channelChoice);
    const Size range = measure(c.rangeChoice);
    const Size yScale = measure(c.yScaleDrag);
    const Size offset = measure(c.offsetDrag);
    const Size reset = measure(c.resetButton);
    const Size selection = measure(c.selectionButton);
    const Size high = measure(c.highField);
    const Size low = measure(c.lowField);
    const Size pos = measure(c.posField);
    (void)measure(c.valField);

    // The area starts one pixel under the top row, replacing the load-time areaTop of 30.
    s.areaTop = popupHeight + 1;
    // The button row starts 5 px above the area's bottom, and the fields sit one Selection height
    // lower. With a popup 20 high and an area 160 high: areaTop is 21, areaRowY is 176, and
    // fieldRowY is 176 plus that height.
    const int areaRowY = s.areaTop + area.h - 5;
    const int fieldRowY = areaRowY + selection.h;

    // A top row (popup, channel choice, options button), the area, a row of
    // drag buttons and buttons overlapping the area's bottom edge, then the fields.
    place(c.imagePopup, 0, 0);
    place(c.glArea, s.areaLeft, s.areaTop);
    place(c.optionsButton, s.areaLeft + area.w - options.w, 0);
    place(c.channelChoice, popupWidth + 2, 0);
    place(c.rangeChoice, s.areaLeft + area.w - range.w, areaRowY);
    place(c.zoomDrag, s.areaLeft, areaRowY);
    // Each drag and push button starts 5 px inside its left neighbour. With 30 px drag buttons,
    // yScale stands at 30, offset at 55 and Selection at 80.
    place(c.yScaleDrag, zoomWidth, areaRowY);
    place(c.offsetDrag, zoomWidth + yScale.w - 5, areaRowY);
    place(c.selectionButton, zoomWidth + yScale.w + offset.w - 10, areaRowY);
    place(c.resetButton, zoomWidth + yScale.w + offset.w + selection.w - 15, areaRowY);
    // High sits over Low in the first column; Pos and then Val follow on the first field row,
    // starting right of Low's width, with Val 2 px past Pos.
    place(c.highField, s.areaLeft, fieldRowY);
    place(c.lowField, s.areaLeft, fieldRowY + high.h);
    place(c.posField, s.areaLeft + low.w, fieldRowY);
    place(c.valField, s.areaLeft + low.w + pos.w + 2, fieldRowY);

    // The choices show the module-wide modes, so a later panel opens on the channel and range
    // already in use.
    setControlInteger(c.channelChoice, kTagValue, s.channelMode);
    setControlInteger(c.rangeChoice, kTagValue, s.rangeMode);
    // The state is the module's, shared by every panel: a panel built while an
    // image is shown names it and shows its "High: " and "Low : " (the pointer
    // readouts wait for the pointer, as after any choice).
    if (keepShownImageListed()) redrawArea();
    // Checked after keepShownImageListed, which may have dropped the image and cleared
    // averagesShown.
    if (s.currentImage && s.averagesShown == 1) {
        setFieldNumber(c.highField, s.highValue);
        setFieldNumber(c.lowField, s.lowValue);
    }

    // The view starts unzoomed, unscaled and unshifted. The yScale button is set to 0 to match
    // yScaleDragLast, so its first move is read against 0.
    s.yScaleDragLast = 0;
    s.offsetDragLast = 0;
    s.yScale = 1.0f;
    s.xZoom = 1.0f;
    s.xOffset = 0.0f;
    setControlInteger(c.yScaleDrag, kTagValue, s.yScaleDragLast);

    // Every control callback gets the instance as user data except the area, whose draw callback
    // gets 0.
    const Word user = reinterpret_cast<Word>(instance);
    wire(c.imagePopup, user, wordOf(chooseImage));
    wire(c.glArea, 0, wordOf(drawHistogram));
    wire(c.optionsButton, user, wordOf(showOptionsMenu));
    wire(c.channelChoice, user, wordOf(chooseChannel));
    wire(c.rangeChoice, user, wordOf(chooseRange));
    wire(c.zoomDrag, user, wordOf(dragZoom));
    wire(c.yScaleDrag, user, wordOf(dragYScale));
    wire(c.offsetDrag, user, wordOf(dragOffset));
    wire(c.resetButton, user, wordOf(resetView));
    wire(c.selectionButton, user, wordOf(zoomToSelection));

    // Makes room for the area, one button height under it and 45 px more; for example, areaTop 21,
    // an area 160 high and buttons 20 high give 246.
    int height = s.areaTop + area.h + reset.h + 45;
    panels->set(panel, kPanelTagHeight, &height);
    return panel;
}
