// The capture options ("FrameBufferInterface"): a small modal panel with one
// check box that chooses between a new numbered entry for every render and
// the single entry "Render|output".
#include "capture/capture_state.h"
#include "frame/control_values.h"

namespace {

const char kPanelTitle[] = "quarn Shotkeep FP";
const char kGenerateLabel[] = "Generate New Image For each Render";

}  // namespace

ErrorText showCaptureOptions(InstanceHandle handle) {
    auto* instance = static_cast<CaptureInstance*>(handle);
    PanelServices* panels = gCapture.services.panelServices;
    // Without the handler's services there is no panel to show.
    if (!instance || !panels) return nullptr;

    // A panel kept from an earlier, cancelled call goes first.
    if (instance->optionsPanel) {
        panels->destroy(instance->optionsPanel);
        instance->optionsPanel = nullptr;
    }
    instance->optionsPanel = panels->create(kPanelTitle, nullptr);
    if (!instance->optionsPanel) return nullptr;

    ControlDescriptor descriptor = {};
    descriptor.words[0] = kBoolControlCode;
    instance->generateControl = panels->addControl(instance->optionsPanel, kBoolControl, &descriptor, kGenerateLabel);
    if (!instance->generateControl) {
        // A panel without its check box could only mislead; show nothing.
        panels->destroy(instance->optionsPanel);
        instance->optionsPanel = nullptr;
        return nullptr;
    }
    Control* control = instance->generateControl;

    setControlInteger(control, kTagValue, gCapture.generateNewImage);

    if (panels->open(instance->optionsPanel, kPanelOpenModal)) {
        gCapture.generateNewImage = getControlInteger(control, kTagValue);
        panels->destroy(instance->optionsPanel);
        instance->optionsPanel = nullptr;
    }
    // Cancelled: the setting stays, and the panel stays recorded until the
    // next options call or close destroys it.
    return nullptr;
}

int activateCaptureInterface(int version, HostLookup, void* local, Word) {
    if (version != kFrameBufferInterfaceVersion) return kActivationBadVersion;
    auto* record = static_cast<InterfaceRecord*>(local);
    if (!record) return kActivationFailed;
    record->panel = nullptr;
    record->options = showCaptureOptions;
    record->command = nullptr;
    return kActivationOk;
}
