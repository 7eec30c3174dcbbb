/*
 * Sorts block energies into histograms with bins a tenth of a LU wide and computes the integrated
 * loudness and the loudness range from them. Each bin keeps a count and an energy sum, so memory
 * does not grow with the take. Gating blocks go to the first histogram, short-term blocks to the
 * second. Until Start has succeeded, blocks are ignored and the figures are those of silence.
 */
#include "audio/loudness_gating.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace audio {

namespace {

constexpr double kAbsoluteGate = -70;  // LUFS, for both figures

}  // namespace

double LoudnessOf(double energy) { return energy > 0 ? -0.691 + 10 * std::log10(energy) : -HUGE_VAL; }

LoudnessGating::LoudnessGating() = default;

LoudnessGating::~LoudnessGating() = default;

bool LoudnessGating::Start() {
    // Allocated once and reused by later starts, which only clear it.
    if (!histograms_) histograms_.reset(new (std::nothrow) Histogram[2]);
    if (!histograms_) return false;
    for (int h = 0; h < 2; ++h) {
        std::fill(std::begin(histograms_[h].count), std::end(histograms_[h].count), 0);
        std::fill(std::begin(histograms_[h].energy), std::end(histograms_[h].energy), 0.0);
    }
    return true;
}

void LoudnessGating::Histogram::Add(double e) {
    if (!(LoudnessOf(e) > kAbsoluteGate)) return;
    const int bin = FirstAbove(e);
    ++count[bin];
    energy[bin] += e;
}

int LoudnessGating::Histogram::FirstAbove(double e) const {
    const double bin = std::floor((LoudnessOf(e) - kAbsoluteGate) * 10);
    // -23.04 LUFS lies 46.96 above the gate and falls into bin 469. A relative gate can lie below
    // -70 and then becomes bin 0; anything too loud goes into the last bin.
    return bin < 0 ? 0 : bin >= kBins ? kBins - 1 : static_cast<int>(bin);
}

void LoudnessGating::AddGatingBlock(double energy) {
    if (histograms_) histograms_[0].Add(energy);
}

void LoudnessGating::AddShortTermBlock(double energy) {
    if (histograms_) histograms_[1].Add(energy);
}

int LoudnessGating::Histogram::RelativeGate(double below) const {
    std::uint64_t n = 0;
    double sum = 0;
    for (int i = 0; i < kBins; ++i) n += count[i], sum += energy[i];
    // Scaling the mean energy by 0.1 lowers it by 10 LU. With no blocks, kBins makes the callers'
    // loops run over nothing.
    return n ? FirstAbove(sum / static_cast<double>(n) * below) : kBins;
}

double LoudnessGating::Integrated() const {
    if (!histograms_) return -HUGE_VAL;
    const Histogram& h = histograms_[0];
    // The relative gate, 10 LU below the blocks above the absolute one.
    const int first = h.RelativeGate(0.1);
    std::uint64_t n = 0;
    double gated = 0;
    for (int i = first; i < kBins; ++i) n += h.count[i], gated += h.energy[i];
    return n ? LoudnessOf(gated / static_cast<double>(n)) : -HUGE_VAL;
}

double LoudnessGating::Range() const {
    if (!histograms_) return 0;
    const Histogram& h = histograms_[1];
    // The relative gate, 20 LU below the blocks above the absolute one.
    const int first = h.RelativeGate(0.01);
    std::uint64_t n = 0;
    for (int i = first; i < kBins; ++i) n += h.count[i];
    if (n == 0) return 0;
    // The blocks of the 10th and the 95th percentile, counted from the quietest; a bin
    // stands for the mean loudness of its blocks.
    const auto low = static_cast<std::uint64_t>(static_cast<double>(n - 1) * 0.10 + 0.5);
    // Ranks count from 0: 101 blocks give 10 and 95.
    const auto high = static_cast<std::uint64_t>(static_cast<double>(n - 1) * 0.95 + 0.5);
    double low_loudness = 0, high_loudness = 0;
    std::uint64_t below = 0;  // blocks in the bins before i
    for (int i = first; i < kBins; ++i) {
        if (h.count[i] == 0) continue;
        const double loudness = LoudnessOf(h.energy[i] / static_cast<double>(h.count[i]));
        // Bin i holds the ranks from `below` up to, but not including, below + count. Both ranks
        // may fall into one bin, which gives a range of 0.
        if (below <= low && low < below + h.count[i]) low_loudness = loudness;
        if (below <= high && high < below + h.count[i]) {
            high_loudness = loudness;
            break;
        }
        below += h.count[i];
    }
    return high_loudness - low_loudness;
}

}  // namespace audio
