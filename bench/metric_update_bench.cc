// Cost of one metric update from 1, 2 and 8 threads: a counter increment and a summary
// observation, on the metric objects and through the metrics service's look-up by name.
// Goal: no lock on the update path and under 50 ns uncontended.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/qvo_metrics_service.h"
#include "core/qvo_metrics_settings.h"
#include "runtime/metric/counter.h"
#include "runtime/metric/dynamic.h"
#include "runtime/metric/summary.h"

namespace {

qvrt::metric::Counter gCounter("tarvosdk_bench_count", "bench");
qvrt::metric::Summary gSummary("tarvosdk_bench_latency", "bench", {0.5, 0.9, 0.95, 0.99}, 60);

QvoMetricsService& service() {
  static QvoMetricsService* s = [] {
    auto* created = new QvoMetricsService();
    QvoMetricsSettings settings;
    settings.level = 3;
    settings.applyTo(*created);
    return created;
  }();
  return *s;
}

void BM_CounterInc(benchmark::State& state) {
  for (auto _ : state) gCounter.inc(1);
}
BENCHMARK(BM_CounterInc)->Threads(1)->Threads(2)->Threads(8);

void BM_SummaryObserve(benchmark::State& state) {
  double v = 1 + state.thread_index();
  for (auto _ : state) {
    gSummary.observe(v);
    v = v < 1000 ? v + 1 : 1;
  }
}
BENCHMARK(BM_SummaryObserve)->Threads(1)->Threads(2)->Threads(8);

void BM_ServiceIncCounter(benchmark::State& state) {
  QvoMetricsService& s = service();
  static const std::string name = "tarvosdk_upload_bytes";
  static const std::vector<std::string> none;
  for (auto _ : state) s.incCounter(QvoMetricsType::STATIC, name, none, 4096);
}
BENCHMARK(BM_ServiceIncCounter)->Threads(1)->Threads(2)->Threads(8);

void BM_ServiceUpdateSummary(benchmark::State& state) {
  QvoMetricsService& s = service();
  static const std::string name = "tarvosdk_putObject_latency";
  static const std::vector<std::string> none;
  double v = 1;
  for (auto _ : state) {
    s.updateSummary(QvoMetricsType::STATIC, name, none, v);
    v = v < 1000 ? v + 1 : 1;
  }
}
BENCHMARK(BM_ServiceUpdateSummary)->Threads(1)->Threads(2)->Threads(8);

// A labelled series: a reader lock of the series table's shard on top of the look-up.
void BM_ServiceIncDynamicCounter(benchmark::State& state) {
  QvoMetricsService& s = service();
  static const std::string name = "tarvosdk_bucket_putObject_count";
  const std::vector<std::string> bucket = {"bucket-" + std::to_string(state.thread_index() % 2)};
  for (auto _ : state) s.incCounter(QvoMetricsType::DYNAMIC, name, bucket, 1);
}
BENCHMARK(BM_ServiceIncDynamicCounter)->Threads(1)->Threads(2)->Threads(8);

}  // namespace
