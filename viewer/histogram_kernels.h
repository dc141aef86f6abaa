// What the histogram computation hands its kernels: a batch of samples as
// fetched from the host, the running scan of the HDR pass, the integer
// counts of the binning pass, and the table of operations one kernel
// offers. The rules live in histogram.cpp; each kernel file works a batch
// with one instruction set and gives the same results bit for bit.
//
// The kernels' files may be compiled for instructions that not every
// processor has, so this header defines no function: an inline function
// emitted there could be the copy the linker keeps for everyone.
#ifndef VIEWER_HISTOGRAM_KERNELS_H
#define VIEWER_HISTOGRAM_KERNELS_H

#include <cstdint>

#include "viewer/viewer_state.h"

namespace histogram {

// Samples fetched from the host before they are worked on: 6 KiB of stack.
constexpr int kBatch = 512;
// Copies of the bins that successive samples are counted into: sample i of
// a batch goes to copy i % kCopies.
constexpr int kCopies = 4;
// Bin index of a sample that is not counted: one past the last bin.
constexpr int kNotCounted = binCount;
constexpr int kSlots = binCount + 1;
// A float bin stops growing here: 16777216.0f + 1.0f == 16777216.0f.
constexpr uint32_t kFloatCountLimit = uint32_t(1) << 24;
// Bits of +inf: non-negative floats below it are finite, and their bits
// order them as integers do.
constexpr uint32_t kInfinityBits = 0x7f800000u;
constexpr uint32_t kNegativeZeroBits = 0x80000000u;

struct Sample {
    float rgb[3];
};

// What the HDR scan gathers.
struct Scan {
    // The largest finite clamped channel value so far (0.0 while none was
    // above zero).
    float peak = 0.0f;
    // While no finite clamped value has been above zero, the running peak
    // is the last zero met, which is -0.0 when that was a -0.0 channel (the
    // only value that stays -0.0 when clamped).
    bool peakNegativeZero = false;
    bool averaged = false;
    float high = 0.0f;
    float low = 0.0f;
};

// The bins as integer counts: kCopies copies of three channels, each with a
// slot for samples that are not counted.
struct Counts {
    uint32_t slots[kCopies * 3 * kSlots];
    // Samples counted since the copies were last folded into the first.
    uint32_t sinceFold;
};

// How the samples map to bins. The product value x valueScale x multiplier
// is taken as value x (valueScale x multiplier): the product of two floats
// is exact in double, so either way the double result is the exact product
// of the three rounded once.
struct Binning {
    double scale;      // valueScale x multiplier
    bool finiteScale;  // scale is a finite number
    bool shift;        // add offset to every value first
    float offset;
};

// One kernel: how it works a batch of `count` samples (at most kBatch).
struct KernelOps {
    // Folds the batch into the scan: the largest finite clamped value, and
    // the largest and smallest finite averages by value. A zero high or low
    // may differ in sign from the fold in sample order, which the caller
    // then makes again in order.
    void (*scan)(const Sample* batch, int count, Scan* scan);
    // Counts every channel value of the batch into the copies; sample i
    // goes to copy i % kCopies.
    void (*bin)(const Sample* batch, int count, const Binning& binning, Counts* counts);
};

// The kernels, one per file. The scalar one runs everywhere; SSE2 and AVX2
// only where they are built and the processor has the instructions.
extern const KernelOps kScalarKernel;
extern const KernelOps kSse2Kernel;
extern const KernelOps kAvx2Kernel;

// Shared by the vector kernels, compiled for the baseline instruction set in
// histogram.cpp.
// Counts `count` samples one channel value at a time; `batch` starts at a
// multiple of kCopies within its batch, so the copies match.
void binScalar(const Sample* batch, int count, const Binning& binning, Counts* counts);
// Takes the samples from `done` to `count` into the peak and the largest
// and smallest finite sums that a vector loop gathered over the samples
// before them, then folds the batch's averages into the scan.
void finishScan(const Sample* batch, int done, int count, float peak, double high, double low, Scan* scan);

}  // namespace histogram

#endif  // VIEWER_HISTOGRAM_KERNELS_H
