#pragma once
// Weights of the learned speech estimator, written by train/export.py from the committed
// training checkpoint (matrices transposed: input-major).

#include <cstdint>

#include "engine/NeuralNet.h"

namespace veldra {
namespace neural {

// The input layer's and the head's convolutions' weights are stored in half precision (the bits of
// an IEEE 754 binary16 number), which halves the memory every frame streams through; export.py
// writes no subnormal halves.
using Half = std::uint16_t;

// The layers that read the recurrent states (all in [-1, 1]) compute in 16-bit fixed point, two
// inputs to a 32-bit product sum: an input x is round(x kActivationOne); the weight of input i to
// output j is pairs[(i / 2) nout 2 + 2 j + i % 2] / kWeightOne times scale[j], with |step| <=
// kWeightOne + 1, so the 32-bit sums of the widest layer's 2 kHidden products cannot overflow.
constexpr int kActivationOne = 2048;
constexpr int kWeightOne = 2048;
static_assert(2 * kHidden * kActivationOne * static_cast<long long>(kWeightOne + 1) < (1LL << 31),
              "fixed-point sums fit in 32 bits");
struct FixedLayer {
    const std::int16_t* pairs; // [nin / 2][nout][2]
    const Half* scale;         // [nout]
    const Half* bias;          // [nout]
};

struct GruWeights {
    FixedLayer input;     // [kHidden] -> [3 kHidden], gates r, z, n
    FixedLayer recurrent; // [kHidden] -> [3 kHidden]
};

// The views below are into the weights file engine/NeuralWeights.bin, compiled in.
extern const Half* const kInputT;    // [kInputs][kHidden]
extern const Half* const kInputBias; // [kHidden]
extern const GruWeights kGru1;
extern const GruWeights kGru2;
// The output layer is padded with zero rows to a whole number of the inference's blocks.
constexpr int kOutputsPadded = (kOutputs + 15) / 16 * 16;
extern const FixedLayer kOutput; // [2 kHidden] -> [kOutputsPadded]
// The head for the points below 1 kHz.
extern const FixedLayer kPointContext; // [2 kHidden] -> [kPoints]
// [kPointTaps[0] kPointInputs][kPointHidden]: row t kPointInputs + c is channel c at tap t.
extern const Half* const kPointConv1T;
extern const Half* const kPointConv1Bias; // [kPointHidden]
extern const Half* const kPointConv2;     // [kPointTaps[1]][kPointHidden]
extern const Half* const kPointConv2Bias; // [1]
// How many halves the views take, and how many the compiled-in file holds (equal unless the
// file and the views were written from different checkpoints).
extern const int kWeightCount;
int embeddedWeightCount();

} // namespace neural
} // namespace veldra
