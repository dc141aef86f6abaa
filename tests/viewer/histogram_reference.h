// A straightforward implementation of the histogram rules, one sample at a
// time exactly as they read: float bins incremented by 1.0, a running peak
// per channel compared after every increment. The viewer's computeHistogram
// must give the same state bit for bit and make the same calls into the
// host; the tests compare the two, and the benchmark measures this one as
// the baseline.
#ifndef TESTS_VIEWER_HISTOGRAM_REFERENCE_H
#define TESTS_VIEWER_HISTOGRAM_REFERENCE_H

#include "viewer/viewer_state.h"

namespace viewertest {

// Computes the histogram of `state.currentImage` into `state` through the
// image list `list`, setting the two fields after every sampled row of the
// HDR scan.
void referenceHistogram(ViewerState& state, const ImageListServices& list, Control* highField, Control* lowField);

}  // namespace viewertest

#endif
