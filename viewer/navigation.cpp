// The navigation controls: the image popup, the channel choice, the three
// drag buttons, "Reset" and "Selection". Each callback ends by redrawing the
// area; those whose change alters the binning recompute the bins first.
#include <cmath>
#include <initializer_list>

#include "frame/control_values.h"
#include "viewer/viewer_state.h"

namespace {

void changeNotification(int code) {
    if (gViewer.services.imageList) gViewer.services.imageList->changeEvent(imageListChanged, code);
}

// Which way a drag button moved since its last read: 1 up, -1 down, 0 not
// at all. The value read becomes the last one.
int dragStep(Control* control, int typeCode, int& last) {
    const int value = getControlInteger(control, kTagValue, typeCode);
    const int step = value > last ? 1 : (value < last ? -1 : 0);
    last = value;
    return step;
}

void restoreFittedView() {
    gViewer.state.xZoom = gViewer.state.resetXZoom;
    gViewer.state.yScale = gViewer.state.resetYScale;
    gViewer.state.xOffset = 0.0f;
}

// The popup's item of an image: its position in the image list, from 1; 0
// when it is not in the list.
int positionOf(ImageEntry image) {
    ImageListServices* list = gViewer.services.imageList;
    if (!list || !image) return 0;
    int position = 0;
    for (ImageEntry entry = list->first(); entry; entry = list->next(entry)) {
        ++position;
        if (entry == image) return position;
    }
    return 0;
}

void setPopupItem(int position) {
    Control* popup = gViewer.controls.imagePopup;
    if (popup && getControlInteger(popup, kTagValue) != position) setControlInteger(popup, kTagValue, position);
}

// No image: the popup names "none" and the four fields show a dash, as the
// area shows only its background.
void showNoImage() {
    gViewer.state.currentImage = nullptr;
    gViewer.state.averagesShown = 0;
    setPopupItem(0);
    ViewerControls& c = gViewer.controls;
    for (Control* field : {c.highField, c.lowField, c.posField, c.valField}) setFieldText(field, "-");
}

}  // namespace

bool keepShownImageListed(void) {
    ViewerState& s = gViewer.state;
    if (!gViewer.services.imageList) return false;
    const int position = positionOf(s.currentImage);
    if (s.currentImage && position == 0) {
        // As choosing "none" would, without touching the view or the options.
        if (s.autoUpdate == 1) changeNotification(kChangeRemove);
        showNoImage();
        return true;
    }
    setPopupItem(position);
    return false;
}

void followImageList(void) {
    if (keepShownImageListed()) redrawArea();
}

void redrawArea(void) {
    Control* area = gViewer.controls.glArea;
    if (area) area->draw(area, kDrawRedraw);
}

int countImageItems(void*) {
    // The host asks while it shows the popup: the popup then names the image
    // shown, wherever it stands in the list now.
    followImageList();
    ImageListServices* list = gViewer.services.imageList;
    int count = 0;
    if (list) {
        for (ImageEntry entry = list->first(); entry; entry = list->next(entry)) ++count;
    }
    return count + 1;
}

const char* nameImageItem(void*, int index) {
    followImageList();
    if (index == 0) return "none";
    ImageListServices* list = gViewer.services.imageList;
    if (!list || index < 0) return nullptr;
    int position = 0;
    for (ImageEntry entry = list->first(); entry; entry = list->next(entry)) {
        if (++position == index) return list->name(entry);
    }
    return nullptr;
}

ImageEntry findImageAtPosition(int position) {
    ImageListServices* list = gViewer.services.imageList;
    if (position <= 0 || !list) return nullptr;
    ImageEntry entry = list->first();
    for (int step = 1; step < position && entry; ++step) entry = list->next(entry);
    return entry;
}

void chooseImage(Control* control, void*) {
    ViewerState& s = gViewer.state;
    if (!control) control = gViewer.controls.imagePopup;
    const int position = getControlInteger(control, kTagValue, kValueInteger);
    s.refreshPending = 0;
    if (s.currentImage && s.autoUpdate == 1) changeNotification(kChangeRemove);
    s.xZoom = 1.0f;
    s.yScale = 1.0f;
    s.xOffset = 0.0f;
    s.zoomDragLast = 1;
    s.offsetDragLast = 1;
    s.recalcZoom = 0;
    s.quickHisto = 0;
    s.currentImage = findImageAtPosition(position);
    if (s.currentImage) {
        computeHistogram();
        s.resetXZoom = s.xZoom;
        s.resetYScale = s.yScale;
        if (s.autoUpdate == 1) changeNotification(kChangeInstall);
    } else {
        // "none", or a position past the end of the list.
        showNoImage();
    }
    redrawArea();
}

void chooseChannel(Control* control, void*) {
    followImageList();
    if (!control) control = gViewer.controls.channelChoice;
    gViewer.state.channelMode = getControlInteger(control, kTagValue, kValueInteger);
    redrawArea();
}

// "HDR" or "LDR": the range rule changes the bins, so they are counted
// again for the image shown; the vertical scale is fitted anew as at every
// count.
void chooseRange(Control* control, void*) {
    ViewerState& s = gViewer.state;
    followImageList();
    if (!control) control = gViewer.controls.rangeChoice;
    s.rangeMode = getControlInteger(control, kTagValue);
    if (s.currentImage) computeHistogram();
    redrawArea();
}

void dragYScale(Control* control, void*) {
    ViewerState& s = gViewer.state;
    followImageList();
    const int step = dragStep(control ? control : gViewer.controls.yScaleDrag, kValueInteger, s.yScaleDragLast);
    // A rising value makes the bars shorter.
    if (step != 0) s.yScale = static_cast<float>(s.yScale - step * (s.yScale * 0.1));
    if (s.yScale <= 0.0f) s.yScale = 0.0001f;
    redrawArea();
}

void dragZoom(Control* control, void*) {
    ViewerState& s = gViewer.state;
    followImageList();
    const int step = dragStep(control ? control : gViewer.controls.zoomDrag, kValueInteger, s.zoomDragLast);
    if (step != 0) s.xZoom = static_cast<float>(s.xZoom + step * (s.xZoom * 0.1));
    if (s.xZoom <= 0.0f) s.xZoom = 0.001f;
    if (s.recalcZoom == 1) computeHistogram();
    redrawArea();
}

void dragOffset(Control* control, void*) {
    ViewerState& s = gViewer.state;
    followImageList();
    const int step = dragStep(control ? control : gViewer.controls.offsetDrag, kValueInt3, s.offsetDragLast);
    if (step != 0) s.xOffset = static_cast<float>(s.xOffset + step * 0.01);
    if (s.recalcZoom == 1) computeHistogram();
    redrawArea();
}

void resetView(Control*, void*) {
    ViewerState& s = gViewer.state;
    followImageList();
    restoreFittedView();
    if (s.recalcZoom == 1) {
        computeHistogram();
        s.xZoom = s.resetXZoom;
        s.yScale = s.resetYScale;
    }
    redrawArea();
}

void zoomToSelection(Control*, void*) {
    ViewerState& s = gViewer.state;
    followImageList();
    const double areaWidth = s.areaWidth;
    float spacing = static_cast<float>((2.0 / areaWidth) * s.xZoom);
    if (spacing == 0.0f) spacing = 0.006451613f;

    float lo, hi;
    if (s.pointerX < s.selectStartX) {
        lo = s.pointerX;
        hi = s.selectStartX;
    } else {
        lo = s.selectStartX;
        hi = s.pointerX;
    }
    const float loN = static_cast<float>(lo + 1.0);
    const float hiN = static_cast<float>(hi + 1.0);

    if (s.recalcZoom == 1) {
        // The bins hold 256 x valueScale x xZoom bins per unit of pixel value
        // from -xOffset on. The pixel values at the two ends, read as "Pos: "
        // reads them, become bin 0 and the right end of bin 309.
        const AreaGeometry g = areaGeometry();
        const float loValue = static_cast<float>(g.valueAt(lo));
        const float hiValue = static_cast<float>(g.valueAt(hi));
        const float zoom =
            static_cast<float>(static_cast<double>(binCount) /
                               (256.0 * s.valueScale * (static_cast<double>(hiValue) - static_cast<double>(loValue))));
        // An empty stretch, or one that gives no usable zoom (no histogram
        // yet, or too narrow for a float), returns to the fitted view.
        if (!std::isfinite(loValue) || !std::isfinite(zoom) || !(zoom > 0.0f)) {
            restoreFittedView();
        } else {
            s.xZoom = zoom;
            s.xOffset = -loValue;
        }
    } else {
        const float bars = static_cast<float>((static_cast<double>(hiN) - loN) / spacing);
        if (bars == 0.0f) {
            restoreFittedView();
        } else {
            s.xZoom = static_cast<float>(310.0 / bars);
            s.xOffset = static_cast<float>(s.xOffset - static_cast<double>(loN) * s.xZoom);
        }
    }
    if (s.recalcZoom == 1) computeHistogram();
    redrawArea();
}
