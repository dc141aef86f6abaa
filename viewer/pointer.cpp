// The panel's pointer callback: the readout of the pixel value and of the
// count of the bar under the pointer, and the marking of a selection while
// the button is held.
#include <cmath>

#include "viewer/viewer_state.h"

void handlePointer(PanelHandle, void*, int qualifiers, int x, int) {
    ViewerState& s = gViewer.state;

    const float d = static_cast<float>(static_cast<long long>(x) - s.areaLeft);
    s.pointerX = static_cast<float>((static_cast<double>(d) / s.areaWidth) * 2.0 - 1.0);

    // Only an image shown has values to read: with none, "Pos: " and "Val: "
    // keep their dashes.
    followImageList();
    if (s.currentImage) {
        // The pixel value at the pointer, 0 at the band's left edge and 1 at
        // its right. Before the first histogram the band has no width and the
        // position is not a number: the field then shows a dash.
        const float p = static_cast<float>(areaGeometry().valueAt(s.pointerX));
        if (std::isfinite(p))
            setFieldNumber(gViewer.controls.posField, p);
        else
            setFieldText(gViewer.controls.posField, "-");
    }

    // The count of the drawn bar nearest to the pointer, found where the
    // drawing puts the bars, so that it is the bar under the pointer for
    // every zoom, offset and value scale. Only a bar within half a bar step
    // counts; further from every drawn bar the field keeps its text. Of two
    // bars equally near, the left.
    int index = -1;
    if (s.currentImage) {
        const BarPlacement bars = barPlacement();
        double nearest = static_cast<double>(bars.spacing) / 2.0;
        for (int i = 0; i < binCount; ++i) {
            const float barX = bars.x(i);
            if (!BarPlacement::drawn(barX)) continue;
            const double distance = std::fabs(static_cast<double>(barX) - s.pointerX);
            if (distance <= nearest && (index < 0 || distance < nearest)) {
                index = i;
                nearest = distance;
            }
        }
    }
    if (index >= 0) {
        bool known = true;
        float count = 0.0f;
        switch (s.channelMode) {
        case 0: count = s.redBins[index] + s.greenBins[index] + s.blueBins[index]; break;
        case 1: count = s.redBins[index]; break;
        case 2: count = s.greenBins[index]; break;
        case 3: count = s.blueBins[index]; break;
        default: known = false; break;
        }
        if (known) setFieldNumber(gViewer.controls.valField, count);
    }

    if (qualifiers & kQualifierButton) {
        if (x < s.areaWidth + 10 && x < s.selectLimitX + 10 && s.selecting == 0) {
            s.selecting = 1;
            s.selectStartX = s.pointerX;
        }
        redrawArea();
    } else {
        s.selecting = 0;
    }
}
