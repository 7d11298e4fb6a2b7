/*
 * Implements the perceptron: weights_ holds each layer's block unit by unit, Place gives each
 * block its offset, and Transpose derives byInput_, the same weights laid out input by input,
 * together with finite_. The constructor and Load both end by placing and transposing, so calc,
 * which reads only byInput_, sees the current weights, while calcPlain reads weights_ directly.
 * Load builds everything in locals and swaps it in only after the whole file is read and checked.
 */
#include "engine/ml/simple_perceptron.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/common/error.h"

namespace ml {
namespace {

// Gives each layer's block its offset: levels {3, 2, 1} make layers of stride 4 with 2 units and
// stride 3 with 1 unit, at offsets 0 and 8, 11 weights in all.
void Place(std::vector<SimplePerceptron::Layer>& layers) {
  std::size_t offset = 0;
  for (auto& layer : layers) {
    layer.weights = offset;
    offset += std::size_t{layer.neurons} * layer.stride;
  }
}

float Sigmoid(float sum) {
  return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(sum))));
}

}  // namespace

SimplePerceptron::SimplePerceptron(const std::vector<std::uint32_t>& levels) {
  if (levels.size() < 2) throw std::runtime_error("At least two values should be in levels vector");
  std::size_t total = 0;
  for (std::size_t i = 1; i < levels.size(); ++i) {
    Layer layer;
    layer.stride = levels[i - 1] + 1;
    layer.neurons = levels[i];
    total += std::size_t{layer.neurons} * layer.stride;
    layers_.push_back(layer);
  }
  Place(layers_);
  weights_.assign(total, 0.0f);
  Transpose();
}

// Row 0 of a layer holds its units' biases and row k + 1 holds every unit's weight for input k, so
// weight k of unit j goes to rows[k * width + j]. finite_ is recomputed over all weights, so both
// must be redone after any change to weights_.
void SimplePerceptron::Transpose() {
  byInputOffset_.clear();
  std::size_t size = 0;
  for (const Layer& layer : layers_) {
    byInputOffset_.push_back(size);
    size += std::size_t{layer.stride} * layer.neurons;
  }
  byInput_.assign(size, 0.0f);
  finite_ = true;
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    const Layer& layer = layers_[l];
    const std::size_t width = layer.neurons;
    float* rows = byInput_.data() + byInputOffset_[l];
    for (std::uint32_t unit = 0; unit < layer.neurons; ++unit) {
      const float* w = weights_.data() + layer.weights + std::size_t{unit} * layer.stride;
      for (std::uint32_t k = 0; k < layer.stride; ++k) {
        rows[k * width + unit] = w[k];
        finite_ = finite_ && std::isfinite(w[k]);
      }
    }
  }
}

// Each later layer's stride is the previous layer's unit count + 1; only the first stride comes
// from the file.
void SimplePerceptron::Load(TokenReader& reader) {
  std::uint32_t depth = 0;
  std::uint32_t stride = 0;
  if (!reader.ReadUnsigned(depth)) ap::ThrowError("neural network file ends inside its header");
  if (depth < 1 || depth > kMaxNetworkDepth) {
    ap::ThrowError("invalid neural network depth" + std::to_string(depth));
  }
  if (!reader.ReadUnsigned(stride)) ap::ThrowError("neural network file ends inside its header");

  std::vector<Layer> layers(depth);
  std::uint64_t total = 0;
  for (auto& layer : layers) {
    layer.stride = stride;
    if (!reader.ReadUnsigned(layer.neurons)) {
      ap::ThrowError("neural network file ends inside its header");
    }
    // Checked per layer: one layer's product fits 64 bits, a sum of twenty might not.
    total += std::uint64_t{layer.neurons} * layer.stride;
    if (total > kMaxNetworkWeights) {
      ap::ThrowError("neural network too large: more than " + std::to_string(kMaxNetworkWeights) +
                     " weights");
    }
    stride = layer.neurons + 1;  // wraps as the stored 32-bit stride does
  }
  // Every weight is a token of at least one byte, and tokens are separated by spaces.
  if (const auto remaining = reader.RemainingBytes();
      remaining && total > 0 && 2 * total - 1 > *remaining) {
    // Reached only when the reader knows its remaining bytes: three weights need at least "1 2 3",
    // which is 2 * 3 - 1 = 5 bytes.
    ap::ThrowError("neural network file too short for " + std::to_string(total) + " weights");
  }

  std::vector<float> weights(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (!reader.ReadFloat(weights[i])) {
      ap::ThrowError("neural network file ends after " + std::to_string(i) + " of " +
                     std::to_string(total) + " weights");
    }
  }
  Place(layers);
  layers_ = std::move(layers);
  weights_ = std::move(weights);
  Transpose();
}

void SimplePerceptron::CheckInput(const std::vector<float>& input) const {
  if (layers_.empty()) ap::ThrowError("Trying to calc empty net");
  // A stored first stride of 0 declares -1 inputs: no input can match it.
  const std::uint32_t expected = layers_.front().stride - 1;
  if (layers_.front().stride == 0 || input.size() != expected) {
    ap::ThrowError(
        "SimplePerceptron::calc input size different from upper layer neuron input size: " +
        std::to_string(input.size()) + " != " + std::to_string(expected));
  }
}

// Each layer writes one of two buffers while reading the other buffer (or the input), so a layer's
// inputs stay intact while its sums are formed.
void SimplePerceptron::calc(const std::vector<float>& input, std::vector<float>& output) const {
  CheckInput(input);
  std::vector<float> buffers[2];
  const float* x = input.data();
  std::size_t which = 0;
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    const Layer& layer = layers_[l];
    const std::size_t width = layer.neurons;
    const float* rows = byInput_.data() + byInputOffset_[l];
    std::vector<float>& out = buffers[which];
    // Row 0, the biases, seeds every unit's sum.
    out.assign(rows, rows + width);  // the biases
    float* sums = out.data();
    const std::uint32_t inputs = layer.stride - 1;
    // Adds input k's terms to every unit's sum.
    const auto add = [&](std::uint32_t k) {
      const float xk = x[k];
      const float* w = rows + (std::size_t{k} + 1) * width;
      std::size_t i = 0;
#if defined(__SSE2__)
      const __m128 xs = _mm_set1_ps(xk);
      for (; i + 4 <= width; i += 4) {
        _mm_storeu_ps(sums + i,
                      _mm_add_ps(_mm_loadu_ps(sums + i), _mm_mul_ps(xs, _mm_loadu_ps(w + i))));
      }
#endif
      for (; i < width; ++i) sums[i] += xk * w[i];
    };
    std::uint32_t k = 0;
#if defined(__SSE2__)
    if (finite_) {
      // Four inputs are looked at in one compare; only those that are not zero add terms,
      // in input order.
      for (; k + 4 <= inputs; k += 4) {
        // Bit i of live is set when x[k + i] compares not equal to zero, which a NaN input does,
        // so a NaN is added. Lanes are taken from the lowest up, keeping input order.
        unsigned live = static_cast<unsigned>(
            _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(x + k), _mm_setzero_ps())));
        for (std::uint32_t lane = k; live != 0; live >>= 1, ++lane) {
          if (live & 1u) add(lane);
        }
      }
    }
#endif
    // Handles the inputs after the last group of four; with a non-finite weight the SSE2 loop is
    // skipped, so this loop handles every input.
    for (; k < inputs; ++k) {
      if (x[k] == 0.0f && finite_) continue;
      add(k);
    }
    for (float& sum : out) sum = Sigmoid(sum);
    x = out.data();
    which ^= 1;
  }
  // which has moved past the last buffer written, so which ^ 1 holds the last layer: with two
  // layers, buffers[0] then buffers[1] are written and which ends at 0.
  output.swap(buffers[which ^ 1]);
}

// One unit at a time, it adds the bias first and then each weight in input order, reading weights_
// directly.
void SimplePerceptron::calcPlain(const std::vector<float>& input,
                                 std::vector<float>& output) const {
  CheckInput(input);
  std::vector<float> buffers[2];
  const float* x = input.data();
  std::size_t which = 0;
  for (const Layer& layer : layers_) {
    std::vector<float>& out = buffers[which];
    out.resize(layer.neurons);
    const float* unit = weights_.data() + layer.weights;
    const std::uint32_t inputs = layer.stride - 1;
    for (std::uint32_t j = 0; j < layer.neurons; ++j, unit += layer.stride) {
      float sum = unit[0];
      for (std::uint32_t k = 0; k < inputs; ++k) sum += x[k] * unit[k + 1];
      out[j] = Sigmoid(sum);
    }
    x = out.data();
    which ^= 1;
  }
  output.swap(buffers[which ^ 1]);
}

}  // namespace ml
