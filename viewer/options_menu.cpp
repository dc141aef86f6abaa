// The options menu ("Info", "Autoupdate", "ReCalc Zoom", "Quickhisto") and
// the image-change notification that "Autoupdate" registers.
#include "viewer/viewer_state.h"

namespace {

// Indexed as the menu returns a choice: 0 "Info", 1 "Autoupdate", 2 "ReCalc Zoom", 3 "Quickhisto";
// the null entry ends the list and is not counted.
const char* const kMenuNames[] = {"Info", "Autoupdate", "ReCalc Zoom", "Quickhisto", nullptr};

// Switch labels: byte 0x03 introduces the host's label markup, icon 4 on, 11 off.
const char kAutoUpdateOn[] = "\x03(i:4) Autoupdate";
const char kAutoUpdateOff[] = "\x03(i:11) Autoupdate";
const char kRecalcZoomOn[] = "\x03(i:4) ReCalc Zoom";
const char kRecalcZoomOff[] = "\x03(i:11) ReCalc Zoom";
const char kQuickHistoOn[] = "\x03(i:4) Quickhisto";
const char kQuickHistoOff[] = "\x03(i:11) Quickhisto";

const char kAboutText[] =
    "Tonescope v3.0: histogram of the red, green and blue channels of any image in the image list";

void changeNotification(int code) {
    if (gViewer.services.imageList) gViewer.services.imageList->changeEvent(imageListChanged, code);
}

}  // namespace

// The menu's user data, given to the menu when buildViewerPanel creates it and read back by
// countMenuItems and nameMenuItem; the count of 4 leaves out the null end.
const MenuItems kMenuItems = {4, kMenuNames};

int countMenuItems(void* userData) {
    return static_cast<const MenuItems*>(userData)->count;
}

const char* nameMenuItem(void* userData, int index) {
    const ViewerState& s = gViewer.state;
    // Items 1 to 3 are named from the live flags, so each opening of the menu shows their current
    // state; only index 0 falls through to the plain table.
    switch (index) {
    case 1: return s.autoUpdate == 1 ? kAutoUpdateOn : kAutoUpdateOff;
    case 2: return s.recalcZoom == 1 ? kRecalcZoomOn : kRecalcZoomOff;
    case 3: return s.quickHisto == 1 ? kQuickHistoOn : kQuickHistoOff;
    default: break;
    }
    const MenuItems* items = static_cast<const MenuItems*>(userData);
    if (index >= 0 && index < items->count) return items->names[index];
    return nullptr;
}

void showOptionsMenu(Control*, void*) {
    ViewerState& s = gViewer.state;
    followImageList();
    const int chosen = gViewer.services.contextMenus->show(gViewer.controls.optionsMenu, nullptr, 0);
    switch (chosen) {
    case 0:
        if (gViewer.services.infoMessages) gViewer.services.infoMessages->info(kAboutText, "Info");
        break;
    case 1:
        // Switching Autoupdate on also switches Quickhisto on, and installs the notification only
        // while an image is shown; switching it off removes the notification whether or not an
        // image is shown.
        if (s.autoUpdate == 0) {
            s.autoUpdate = 1;
            s.quickHisto = 1;
            if (s.currentImage) changeNotification(kChangeInstall);
        } else {
            s.autoUpdate = 0;
            changeNotification(kChangeRemove);
        }
        break;
    case 2:
        if (s.recalcZoom == 0) {
            s.quickHisto = 1;
            s.recalcZoom = 1;
        } else {
            s.recalcZoom = 0;
        }
        break;
    case 3: s.quickHisto = s.quickHisto == 0 ? 1 : 0; break;
    default: break;
    }
    // Runs after every menu result, "Info" and unmatched values included, so the bins always
    // follow the flags just changed.
    computeHistogram();
    redrawArea();
}

void imageListChanged(int, ImageEntry) {
    followImageList();
    gViewer.state.refreshPending = 1;
    redrawArea();
}
