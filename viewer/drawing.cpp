// The OpenGL area's draw callback: background, out-of-range shading, the four
// bar sets and the selection band, in OpenGL 1.1 immediate mode. The host
// makes the area's context current with identity transforms, so x and y run
// from -1 to 1 across the area.
#include <GL/gl.h>

#include "viewer/viewer_state.h"

namespace {

enum class BarSource { Sum, Red, Green, Blue };

struct BarColour {
    GLfloat r, g, b, a;
};

void drawBars(BarSource source, double perCount, const BarColour& colour) {
    const ViewerState& s = gViewer.state;
    const AreaGeometry g = areaGeometry();
    const float foot = static_cast<float>(static_cast<double>(g.inset) - 1.0);
    const float scale = static_cast<float>(perCount);
    glColor4f(colour.r, colour.g, colour.b, colour.a);
    const BarPlacement bars = barPlacement();
    for (int i = 0; i < binCount; ++i) {
        const float x = bars.x(i);
        if (!bars.drawn(x)) continue;
        double count;
        switch (source) {
        case BarSource::Sum: count = static_cast<double>(s.redBins[i]) + s.greenBins[i] + s.blueBins[i]; break;
        case BarSource::Red: count = s.redBins[i]; break;
        case BarSource::Green: count = s.greenBins[i]; break;
        default: count = s.blueBins[i]; break;
        }
        float top = static_cast<float>((static_cast<double>(g.inset) - 1.0) + count * scale);
        if (top > 1.0f) top = 1.0f;
        glBegin(GL_LINE_STRIP);
        glVertex2f(x, foot);
        glVertex2f(x, top);
        glEnd();
    }
}

// K: y per unit of count; the sum bars are scaled by 0.333 (a float, not a third).
double channelScale() {
    return (1.0 / gViewer.state.areaHeight) * gViewer.state.yScale;
}

void drawSelectionBand() {
    const ViewerState& s = gViewer.state;
    glColor4f(0.5f, 0.5f, 0.5f, 0.4f);
    glBegin(GL_QUADS);
    glVertex2f(s.selectStartX, -1.0f);
    glVertex2f(s.pointerX, -1.0f);
    glVertex2f(s.pointerX, 1.0f);
    glVertex2f(s.selectStartX, 1.0f);
    glEnd();
}

}  // namespace

AreaGeometry areaGeometry(void) {
    const ViewerState& s = gViewer.state;
    AreaGeometry g;
    // With "ReCalc Zoom" the bars stay one pixel apart whatever the zoom, so
    // bin 0 stays 5 pixels from the left edge; otherwise the margin grows
    // with the bars' spacing.
    g.margin =
        s.recalcZoom == 1 ? static_cast<float>(10.0 / s.areaWidth) : static_cast<float>((10.0 / s.areaWidth) * s.xZoom);
    g.inset = static_cast<float>(10.0 / s.areaHeight);
    g.unit = static_cast<float>(((2.0 * s.valueScale) / s.areaWidth) * s.xZoom);
    g.spacing =
        s.recalcZoom == 1 ? static_cast<float>(2.0 / s.areaWidth) : static_cast<float>((2.0 / s.areaWidth) * s.xZoom);
    // With "ReCalc Zoom" the offset shifts pixel values while binning, which
    // moves the band by 256 U per unit; otherwise it moves the drawing.
    const double band = 256.0 * g.unit;
    const double shift = s.recalcZoom == 1 ? band * s.xOffset : static_cast<double>(s.xOffset);
    g.left = static_cast<float>(static_cast<double>(g.margin) - 1.0 + shift);
    g.right = static_cast<float>(band + g.margin - 1.0 + shift);
    return g;
}

BarPlacement barPlacement(void) {
    const AreaGeometry g = areaGeometry();
    return BarPlacement{g.spacing, g.margin, gViewer.state.recalcZoom == 1 ? 0.0f : gViewer.state.xOffset};
}

void drawRangeShading(void) {
    const AreaGeometry g = areaGeometry();
    const float low = static_cast<float>(static_cast<double>(g.inset) - 1.0);
    const float high = static_cast<float>(1.0 - g.inset);
    glColor4f(0.3f, 0.3f, 0.3f, 0.1f);
    glBegin(GL_QUADS);
    glVertex2f(g.right, low);
    glVertex2f(g.right, high);
    glVertex2f(1.0f, high);
    glVertex2f(1.0f, low);
    glEnd();
    glBegin(GL_QUADS);
    glVertex2f(g.left, low);
    glVertex2f(g.left, high);
    glVertex2f(-1.0f, high);
    glVertex2f(-1.0f, low);
    glEnd();
}

void drawSumBars(int highlighted) {
    const double perCount = (0.333f / static_cast<double>(gViewer.state.areaHeight)) * gViewer.state.yScale;
    drawBars(BarSource::Sum, perCount,
             highlighted ? BarColour{0.1f, 0.1f, 0.1f, 0.6f} : BarColour{0.1f, 0.1f, 0.1f, 0.2f});
}

void drawRedBars(int highlighted) {
    drawBars(BarSource::Red, channelScale(),
             highlighted ? BarColour{0.8f, 0.4f, 0.4f, 0.6f} : BarColour{0.6f, 0.4f, 0.4f, 0.2f});
}

void drawGreenBars(int highlighted) {
    drawBars(BarSource::Green, channelScale(),
             highlighted ? BarColour{0.4f, 0.8f, 0.4f, 0.6f} : BarColour{0.4f, 0.6f, 0.4f, 0.2f});
}

void drawBlueBars(int highlighted) {
    drawBars(BarSource::Blue, channelScale(),
             highlighted ? BarColour{0.4f, 0.4f, 0.8f, 0.6f} : BarColour{0.4f, 0.4f, 0.6f, 0.2f});
}

void drawHistogram(Control*, void*) {
    ViewerState& s = gViewer.state;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.6f, 0.6f, 0.6f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    keepShownImageListed();  // this is the repaint: nothing more to ask for
    if (s.currentImage) {
        if (s.refreshPending == 1) computeHistogram();
        drawRangeShading();
        // The chosen channel is drawn last, highlighted, on top of the others.
        switch (s.channelMode) {
        case 1:
            drawSumBars(0);
            drawBlueBars(0);
            drawGreenBars(0);
            drawRedBars(1);
            break;
        case 2:
            drawSumBars(0);
            drawRedBars(0);
            drawBlueBars(0);
            drawGreenBars(1);
            break;
        case 3:
            drawSumBars(0);
            drawGreenBars(0);
            drawRedBars(0);
            drawBlueBars(1);
            break;
        default:
            drawBlueBars(0);
            drawGreenBars(0);
            drawRedBars(0);
            drawSumBars(1);
            break;
        }
        if (s.selecting == 1) drawSelectionBand();
    }
    glFlush();
}
