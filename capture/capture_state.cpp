#include "capture/capture_state.h"

// All zero at load: no services, no capture, idle, empty entry name.
CaptureShared gCapture;

void resetCapture() {
    gCapture = CaptureShared{};
}

void releaseFloatImage() {
    if (gCapture.floatImage && gCapture.services.imageUtility)
        gCapture.services.imageUtility->destroy(gCapture.floatImage);
    gCapture.floatImage = nullptr;
    gCapture.imageWidth = 0;
    gCapture.imageHeight = 0;
}
