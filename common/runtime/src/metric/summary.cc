/*
 * Estimates quantiles over a sliding time window by counting observations in logarithmic bins
 * instead of storing them. Time divided by the slice length gives an epoch, and its remainder
 * picks one of a fixed ring of slices; rotate() clears a slice when a newer epoch reaches it, and
 * readers ignore slices outside the window. Summary feeds this window and also keeps a running
 * count and sum that do not expire, so its quantiles are recent while its totals are not.
 */
#include "runtime/metric/summary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qvrt::metric {

// The slice length is at least 1 ms, because observe() and quantiles() divide by it and a very
// short window would otherwise give zero.
QuantileWindow::QuantileWindow(int64_t windowMs) : _sliceMs(std::max<int64_t>(1, windowMs / kSlices)) {}

QuantileWindow::~QuantileWindow() {
  for (Slice& s : _slices) {
    delete s.positive.load(std::memory_order_relaxed);
    delete s.negative.load(std::memory_order_relaxed);
  }
}

// Maps a magnitude to its bin straight from the bits of the double, and returns -1 for what counts
// as zero. For 1.5 the biased exponent is 1023, so exp is 1, and the fraction 0.5 gives sub-bucket
// 16 of 32. Values that are too large share the last bin.
int QuantileWindow::binOf(double magnitude) {
  static_assert(kSubBuckets == 32, "the sub-bucket is read from the top 5 bits of the fraction");
  // magnitude = 1.f * 2^(e - 1023) = (0.5 + f/2) * 2^(e - 1022): e - 1022 is the power of two
  // that frexp gives, and the top bits of f pick the linear sub-bucket within it.
  uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof(bits));
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0x7ff) return kBins - 1;  // infinity
  const int exp = biased - 1022;
  if (biased == 0 || exp <= kMinExp) return -1;  // zero, subnormal or tiny: counts as zero
  if (exp > kMaxExp) return kBins - 1;
  const int sub = static_cast<int>((bits >> (52 - 5)) & (kSubBuckets - 1));
  return (exp - kMinExp - 1) * kSubBuckets + sub;
}

double QuantileWindow::binValue(int bin) {
  const int exp = bin / kSubBuckets + kMinExp + 1;
  const int sub = bin % kSubBuckets;
  return std::ldexp(0.5 + (sub + 0.5) / (2.0 * kSubBuckets), exp);
}

// Allocates bins on first use, so a window without negative values pays nothing for them. Once
// installed, bins are zeroed but not replaced until the destructor, so the returned pointer stays
// valid for the window's life.
QuantileWindow::Bins* QuantileWindow::binsOf(std::atomic<Bins*>& slot) {
  Bins* bins = slot.load(std::memory_order_acquire);
  if (bins != nullptr) return bins;
  auto* fresh = new Bins();
  for (auto& c : fresh->counts) c.store(0, std::memory_order_relaxed);
  if (slot.compare_exchange_strong(bins, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;  // another thread installed its bins first
  return bins;
}

void QuantileWindow::rotate(Slice& slice, int64_t epoch) {
  std::lock_guard<std::mutex> lock(_rotateMutex);
  // Checked again under the mutex because another thread may have rotated the slice meanwhile.
  // Using >= also stops a late thread with an older time from wiping newer counts.
  if (slice.epoch.load(std::memory_order_acquire) >= epoch) return;
  slice.zero.store(0, std::memory_order_relaxed);
  slice.min.store(std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
  slice.max.store(-std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
  for (std::atomic<Bins*>* slot : {&slice.positive, &slice.negative}) {
    if (Bins* bins = slot->load(std::memory_order_acquire)) {
      for (auto& c : bins->counts) c.store(0, std::memory_order_relaxed);
    }
  }
  // Stored last with release order, so a thread that reads the new epoch with acquire also sees
  // the cleared counters.
  slice.epoch.store(epoch, std::memory_order_release);
}

void QuantileWindow::observe(double value, int64_t nowMs) {
  if (std::isnan(value)) return;
  const int64_t epoch = nowMs / _sliceMs;
  // nowMs must not be negative, or the remainder would index before the array.
  Slice& slice = _slices[epoch % kSlices];
  if (slice.epoch.load(std::memory_order_acquire) != epoch) rotate(slice, epoch);
  // A failed exchange reloads seen, so the loop ends once value is stored or another thread has
  // stored a minimum at least as low.
  for (double seen = slice.min.load(std::memory_order_relaxed);
       value < seen && !slice.min.compare_exchange_weak(seen, value, std::memory_order_relaxed);) {
  }
  for (double seen = slice.max.load(std::memory_order_relaxed);
       value > seen && !slice.max.compare_exchange_weak(seen, value, std::memory_order_relaxed);) {
  }
  const int bin = binOf(std::fabs(value));
  if (bin < 0) {
    slice.zero.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Bins* bins = binsOf(value < 0 ? slice.negative : slice.positive);
  bins->counts[bin].fetch_add(1, std::memory_order_relaxed);
}

uint64_t QuantileWindow::quantiles(const std::vector<double>& quantiles, int64_t nowMs,
                                   std::vector<double>& out) const {
  const int64_t current = nowMs / _sliceMs;
  std::vector<uint64_t> negative(kBins, 0);
  std::vector<uint64_t> positive(kBins, 0);
  uint64_t zero = 0;
  uint64_t total = 0;
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const Slice& slice : _slices) {
    const int64_t epoch = slice.epoch.load(std::memory_order_acquire);
    // Accepts the current epoch and the kSlices - 1 before it. A slice that has seen no recent
    // traffic still holds old counts, and this test is what keeps them out.
    if (epoch < 0 || epoch > current || current - epoch >= kSlices) continue;
    low = std::min(low, slice.min.load(std::memory_order_relaxed));
    high = std::max(high, slice.max.load(std::memory_order_relaxed));
    const uint64_t z = slice.zero.load(std::memory_order_relaxed);
    zero += z;
    total += z;
    for (auto [slot, sums] : {std::pair{&slice.positive, &positive}, std::pair{&slice.negative, &negative}}) {
      Bins* bins = slot->load(std::memory_order_acquire);
      if (bins == nullptr) continue;
      for (int i = 0; i < kBins; ++i) {
        const uint64_t c = bins->counts[i].load(std::memory_order_relaxed);
        (*sums)[i] += c;
        total += c;
      }
    }
  }
  out.assign(quantiles.size(), std::numeric_limits<double>::quiet_NaN());
  if (total == 0) return 0;
  for (size_t q = 0; q < quantiles.size(); ++q) {
    // Nearest rank: the smallest value with at least ceil(q * total) observations at or below it.
    const double wanted = std::clamp(quantiles[q], 0.0, 1.0) * static_cast<double>(total);
    // Ten observations and quantile 0.95 give 9.5, so rank 10. The lower bound of 1 makes quantile
    // 0 return the smallest observation.
    const uint64_t rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(wanted)));
    uint64_t seen = 0;
    double value = binValue(kBins - 1);
    bool found = false;
    // Walks in ascending value: negative bins from the largest magnitude down, then zeros, then
    // positive bins upwards.
    for (int i = kBins - 1; i >= 0 && !found; --i) {
      seen += negative[i];
      if (seen >= rank) value = -binValue(i), found = true;
    }
    if (!found && (seen += zero) >= rank) value = 0, found = true;
    for (int i = 0; i < kBins && !found; ++i) {
      seen += positive[i];
      if (seen >= rank) value = binValue(i), found = true;
    }
    // Clamping to the observed extremes hides bin rounding at the ends: a single observation of
    // 1.5 reports 1.5, not 1.515625. The test is needed because std::clamp requires low <= high.
    out[q] = low <= high ? std::clamp(value, low, high) : value;
  }
  return total;
}

Summary::Summary(std::string name, std::string help, std::vector<double> quantiles, int64_t maxAgeSeconds,
                 std::shared_ptr<Clock> clock)
    : Metric(MetricType::kSummary, std::move(name), std::move(help)),
      _quantiles(std::move(quantiles)),
      _clock(clock != nullptr ? std::move(clock) : SteadyClock::instance()),
      _window(maxAgeSeconds * 1000) {}

void Summary::observe(double value) {
  // A NaN must be stopped before _sum, which would stay NaN after a single such addition.
  if (std::isnan(value)) return;
  _window.observe(value, _clock->nowMs());
  _count.fetch_add(1, std::memory_order_relaxed);
  _sum.fetch_add(value, std::memory_order_relaxed);
}

uint64_t Summary::quantileValues(std::vector<double>& out) const {
  return _window.quantiles(_quantiles, _clock->nowMs(), out);
}

void Summary::collectSeries(std::vector<SeriesSnapshot>& out) const {
  const uint64_t n = count();
  // The running count decides, not the window, so a summary that has gone quiet keeps its series,
  // with NaN quantiles.
  if (n == 0) return;
  SeriesSnapshot s;
  std::vector<double> values;
  quantileValues(values);
  for (size_t i = 0; i < _quantiles.size(); ++i) s.quantiles.emplace_back(_quantiles[i], values[i]);
  s.count = n;
  s.sum = sum();
  out.push_back(std::move(s));
}

}  // namespace qvrt::metric
