/*
 * Keeps a fixed set of named counters, gauges and summaries, lets callers update them by name, and
 * renders them as JSON or Prometheus text. Initialisation registers the metrics with two managers,
 * builds a look-up table for each and only then sets the atomic flag that updates check first. An
 * update finds its entry by name and is dropped when the name or the kind does not fit. Dumps
 * gather system, static and dynamic metrics according to the dumper type. Optional background
 * threads write dumps and clean old directories; they share one mutex and condition variable, and
 * must be joined before the writer is released.
 */
#include "core/qvo_metrics_service.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "core/metrics/qvo_metrics_rolling_file_logger.h"
#include "core/vev2_glog.h"
#include "runtime/metric/clock.h"
#include "runtime/metric/counter.h"
#include "runtime/metric/dynamic.h"
#include "runtime/metric/filter.h"
#include "runtime/metric/histogram.h"
#include "runtime/metric/manager.h"
#include "runtime/metric/render.h"
#include "runtime/metric/summary.h"
#include "runtime/metric/system_metrics.h"

namespace m = qvrt::metric;

namespace {

// Name and help text of a metric without labels; in kObjectOperations the name is only the middle
// part of the final metric name.
struct Named {
  const char* name;
  const char* help;
};

// Object operations: a counter "<op>_count" and a summary "<op>_latency" each.
constexpr Named kObjectOperations[] = {
    {"listObjects", "listObjects"},   {"listObjectsV2", "listObjectsV2"}, {"listObjectsVersions", "listObjectsVersions"},
    {"headObject", "headObject"},     {"getObjectMeta", "getObjectMeta"}, {"getObject", "getObject"},
    {"putObject", "putObject"},       {"uploadPart", "uploadPart"},
};

// The kind follows from the table, not from the name: tarvosdk_qos_delay_latency is a counter
// here, so it moves through incCounter and updateSummary ignores it.
constexpr Named kStaticCounters[] = {
    {"tarvosdk_download_bytes", "download total bytes"},
    {"tarvosdk_upload_bytes", "upload total bytes"},
    {"tarvosdk_qos_delay_latency", "total qos delay latency"},
    {"tarvosdk_request_count", "total request count"},
    {"tarvosdk_read_stream_open_count", "read stream open count"},
    {"tarvosdk_read_stream_close_count", "read stream close count"},
    {"tarvosdk_write_stream_open_count", "write stream open count"},
    {"tarvosdk_write_stream_close_count", "write stream close count"},
    {"tarvosdk_prefetch_read_total_bytes", "read total bytes"},
    {"tarvosdk_prefetch_read_total_count", "read total count"},
    {"tarvosdk_prefetch_satisfied_bytes", "prefetch satisfied bytes"},
    {"tarvosdk_prefetch_satisfied_request_count", "prefetch satisfied request count"},
    {"tarvosdk_prefetch_fallback_nocache_count", "prefetch fallback nocache count"},
    {"tarvosdk_prefetch_fallback_mem_insufficient_count", "prefetch task fall back because of memory insufficient"},
    {"tarvosdk_prefetch_fallback_task_busy", "prefetch task fall back because of io thread busy"},
    {"tarvosdk_prefetch_avoid_stampede_recoverable_count", "prefetch avoid stampede with recoverable prefetch size"},
    {"tarvosdk_prefetch_avoid_stampede_unrecoverable_count",
     "prefetch avoid stampede with unrecoverable prefetch size"},
    {"tarvosdk_prefetch_async_fetch_count", "prefetch async fetch count"},
    {"tarvosdk_prefetch_async_fetch_bytes", "prefetch async fetch bytes"},
    {"tarvosdk_prefetch_sync_fetch_count", "prefetch sync fetch count"},
    {"tarvosdk_prefetch_sync_fetch_bytes", "prefetch sync fetch bytes"},
    {"tarvosdk_prefetch_cache_fully_accessed_size", "prefetch cache fully accessed size"},
    {"tarvosdk_prefetch_cache_registered_size", "prefetch cache registered size"},
    {"tarvosdk_prefetch_cache_idle_cleaned_size", "prefetch cache idle cleaned size"},
    {"tarvosdk_prefetch_cache_unregistered_size", "prefetch cache unregistered size"},
    {"tarvosdk_prefetch_cache_discarded_size", "prefetch cache discarded size"},
    {"tarvosdk_prefetch_cache_downgraded_size", "prefetch cache downgraded size"},
};

constexpr Named kStaticSummaries[] = {
    {"tarvosdk_getObject_request_size", "getObject request size"},
    {"tarvosdk_prefetch_read_latency", "read latency"},
    {"tarvosdk_prefetch_read_request_size", "read request size summay"},
    {"tarvosdk_prefetch_fetch_size", "prefetch fetch size summary"},
};

// Integer gauges: setGauge cuts off the fraction, and incCounter can move them as well.
constexpr Named kStaticGauges[] = {
    {"tarvosdk_prefetch_thread_pool_queue_size", "prefetch thread pool size"},
    {"tarvosdk_prefetch_coroutine_count", "prefetch coroutine count"},
    {"tarvosdk_prefetch_cache_capacity", "prefetch cache capacity"},
    {"tarvosdk_prefetch_cache_size", "prefetch cache size"},
    {"tarvosdk_memory_stats_total_max_bytes", "reserved bytes for tarvosdk"},
    {"tarvosdk_memory_stats_total_inuse_bytes", "total used bytes"},
    {"tarvosdk_memory_stats_io_buffer_max_bytes", "io buffer max bytes"},
    {"tarvosdk_memory_stats_io_buffer_inuse_bytes", "io buffer used bytes"},
};

// A ratio needs its fraction, hence a separate kind; setGauge passes the value on unchanged and
// incCounter leaves it alone.
constexpr Named kStaticDoubleGauges[] = {
    {"tarvosdk_memory_stats_io_buffer_ratio", "io buffer ratio"},
};

// A metric with exactly one label; findDynamic relies on that and rejects any other number of
// label values.
struct DynamicNamed {
  const char* name;
  const char* label;
  const char* help;
  // True registers a DynamicSummary, false a DynamicCounter.
  bool summary;
};

// Names are given in full here, with prefix and suffix. Count and latency are separate rows, so a
// caller updates each with its own call.
constexpr DynamicNamed kDynamicMetrics[] = {
    {"tarvosdk_bucket_listObjects_count", "bucket", "listObjects with bucket", false},
    {"tarvosdk_bucket_listObjects_latency", "bucket", "listObjects latency", true},
    {"tarvosdk_bucket_listObjectsV2_count", "bucket", "listObjectsV2 with bucket", false},
    {"tarvosdk_bucket_listObjectsV2_latency", "bucket", "listObjectsV2 latency", true},
    {"tarvosdk_bucket_listObjectsVersions_count", "bucket", "listObjectsVersions with bucket", false},
    {"tarvosdk_bucket_listObjectsVersions_latency", "bucket", "listObjectsVersions latency", true},
    {"tarvosdk_bucket_getObject_count", "bucket", "getObject with bucket", false},
    {"tarvosdk_bucket_getObject_latency", "bucket", "getObject latency", true},
    {"tarvosdk_bucket_putObject_count", "bucket", "putObject with bucket", false},
    {"tarvosdk_bucket_putObject_latency", "bucket", "putObject latency", true},
    {"tarvosdk_bucket_uploadPart_count", "bucket", "uploadPart count for bucket", false},
    {"tarvosdk_bucket_uploadPart_latency", "bucket", "uploadPart latency for bucket", true},
    {"tarvosdk_bucket_qos_delay_count", "bucket", "qos delay num with bucket", false},
    {"tarvosdk_bucket_qos_delay_latency", "bucket", "qos delay latency with bucket", true},
    {"tarvosdk_stream_getObject_count", "uuid", "getObject count for stream", false},
    {"tarvosdk_stream_putObject_count", "uuid", "putObject count for stream", false},
    {"tarvosdk_stream_uploadPart_count", "uuid", "uploadPart count for stream", false},
    {"tarvosdk_stream_read_total_bytes", "uuid", "read total bytes", false},
    {"tarvosdk_stream_read_total_count", "uuid", "read total count", false},
    {"tarvosdk_stream_prefetch_satisfied_bytes", "uuid", "prefetch satisfied bytes", false},
    {"tarvosdk_stream_prefetch_satisfied_request_count", "uuid", "prefetch satisfied request count", false},
    {"tarvosdk_stream_prefetch_async_fetch_count", "uuid", "prefetch async fetch count", false},
    {"tarvosdk_stream_prefetch_async_fetch_bytes", "uuid", "prefetch async fetch bytes", false},
    {"tarvosdk_stream_prefetch_sync_fetch_count", "uuid", "prefetch sync fetch count", false},
    {"tarvosdk_stream_prefetch_sync_fetch_bytes", "uuid", "prefetch sync fetch bytes", false},
    {"tarvosdk_code_httpclient_count", "code", "httpclient code count", false},
};

// The metric objects behind one name, by kind; exactly one is set.
struct StaticEntry {
  // These pointers do not own. The local shared pointer in addStatic ends with that call, so the
  // entry relies on the reference handed to the manager.
  m::Counter* counter = nullptr;
  m::Gauge* gauge = nullptr;
  m::DoubleGauge* doubleGauge = nullptr;
  m::Summary* summary = nullptr;
  m::Histogram* histogram = nullptr;
};

// Registration sets the pointer that matches the table row; an update method of another kind finds
// null and does nothing.
struct DynamicEntry {
  m::DynamicCounter* counter = nullptr;
  m::DynamicGauge* gauge = nullptr;
  m::DynamicSummary* summary = nullptr;
  m::DynamicHistogram* histogram = nullptr;
};

// Open-addressing table from metric name to entry, built once before the service is published
// and only read afterwards: one hash of the name, a masked index, usually one comparison.
template <typename E>
class NameTable {
 public:
  void build(const std::unordered_map<std::string, E>& entries) {
    // Doubling from 16 keeps the capacity a power of two and at least four times the number of
    // entries, so at most a quarter of the slots is filled. With all 56 static metrics registered,
    // 224 is needed and 256 is chosen; the 26 dynamic ones need 104 and get 128.
    size_t capacity = 16;
    while (capacity < entries.size() * 4) capacity *= 2;
    _slots.assign(capacity, Slot{});
    // For a power of two this is all one bits, so "&" does the work of a modulo.
    _mask = capacity - 1;
    for (const auto& [name, entry] : entries) {
      const size_t h = std::hash<std::string>{}(name);
      // Linear probing from the home slot, wrapping at the end: with 256 slots, a hash of 511
      // starts at slot 255 and, if that is taken, goes on at slot 0. Free slots remain by
      // construction, so the search ends.
      size_t i = h & _mask;
      while (_slots[i].used) i = (i + 1) & _mask;
      _slots[i] = Slot{h, name, entry, true};
    }
  }
  // The result points into the table and stays valid until the next build.
  const E* find(const std::string& name) const {
    // Before the first build there is no slot to look at, and the loop below would index an empty
    // vector.
    if (_slots.empty()) return nullptr;
    const size_t h = std::hash<std::string>{}(name);
    // Follows the same path as build. It needs no bound because a free slot is sure to come.
    for (size_t i = h & _mask;; i = (i + 1) & _mask) {
      const Slot& slot = _slots[i];
      // Entries are never removed one by one, so the first free slot proves that the name is
      // absent.
      if (!slot.used) return nullptr;
      // Comparing the hashes first avoids most string comparisons with colliding neighbours.
      if (slot.hash == h && slot.name == name) return &slot.entry;
    }
  }

 private:
  struct Slot {
    size_t hash = 0;
    std::string name;
    E entry{};
    // Needed as a flag of its own because 0 is a valid hash.
    bool used = false;
  };
  std::vector<Slot> _slots;
  size_t _mask = 0;
};

// Toward zero, saturating at the 64-bit limits.
int64_t truncated(double value) {
  // The constant is 2^63, the first double above INT64_MAX. Casting a value outside the range
  // would be undefined, so the limits are checked before the cast; 3.9 gives 3 and -3.9 gives -3.
  // NaN passes both checks, so the caller has to exclude it.
  if (value >= 9.2233720368547758e18) return INT64_MAX;
  if (value <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

std::string joined(const std::vector<std::string>& labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) out += (i ? "," : "") + labels[i];
  return out;
}

}  // namespace

// State behind the public class. initMutex lets one initialisation run at a time, systemMutex
// guards the system metrics and runMutex the two run flags; the plain settings are written during
// init, before the threads that read them start.
struct QvoMetricsService::Impl {
  // A null clock selects the steady clock.
  explicit Impl(std::shared_ptr<m::Clock> c) : clock(c != nullptr ? std::move(c) : m::SteadyClock::instance()) {}

  // Handed to every summary and every dynamic metric, so a clock given to the constructor drives
  // all of them together.
  const std::shared_ptr<m::Clock> clock;
  std::mutex initMutex;

  bool fileEnable = false;
  bool cleanEnable = false;
  // Seconds between two dumps.
  int32_t interval = 10;
  std::string fileDir;
  std::string fileMappingDir;
  // Atomic because setSummaryEnable may change it while other threads update metrics.
  std::atomic<bool> summaryEnable{true};
  // Set before the threads start and released after they are joined, which is why they use it
  // without a lock.
  std::shared_ptr<QvoMetricsRollingFileLogger> writer;
  std::string fileBaseName = "tarvosdk";
  int32_t maxFileCount = 16;
  // Limit in bytes for a full JSON dump; above it dumpJsonOnce writes a smaller selection.
  int32_t maxJsonSize = 2097152;
  bool pidEnable = false;
  bool pidAppendEnable = false;
  int64_t maxLabelSize = 100000;
  // In seconds; the dynamic manager gets it in milliseconds.
  int64_t summaryMaxAge = 60;
  std::atomic<bool> logEnable{false};
  const std::vector<double> quantiles{0.5, 0.9, 0.95, 0.99};

  m::MetricManager staticManager;
  m::MetricManager dynamicManager;
  // Null until init, and the system part of a dump is then left out.
  std::unique_ptr<m::SystemMetrics> system;
  std::mutex systemMutex;  // refresh and snapshot of the system metrics
  // Filled while registering; the look-up tables are built from them before the service is
  // published and only read afterwards, so look-ups take no lock.
  std::unordered_map<std::string, StaticEntry> statics;
  std::unordered_map<std::string, DynamicEntry> dynamics;
  NameTable<StaticEntry> staticTable;
  NameTable<DynamicEntry> dynamicTable;

  // Dump and clean threads.
  std::mutex runMutex;
  // Shared by both threads, each waiting on its own flag, so stop has to notify all.
  std::condition_variable runCv;
  // Once stop has cleared the run flags nothing sets them again; a thread started after that
  // leaves its loop at once.
  bool dumpRunning = true;
  bool cleanRunning = true;
  std::thread dumpThread;
  std::thread cleanThread;

  // Creates a metric, registers it and records it under its name. The member pointer selects the
  // entry field, and its type must match T, so a counter cannot end up in the gauge field.
  template <typename T, typename... Args>
  T* addStatic(StaticEntry entry, T* StaticEntry::*slot, Args&&... args) {
    auto metric = std::make_shared<T>(std::forward<Args>(args)...);
    // A refused metric gets no entry, so updates to its name are ignored like those to an unknown
    // name.
    if (!staticManager.registerMetric(metric)) return nullptr;
    entry.*slot = metric.get();
    statics.emplace(metric->name(), entry);
    return metric.get();
  }

  void registerStaticMetrics() {
    // Each operation yields two metrics: "headObject" becomes tarvosdk_headObject_count and
    // tarvosdk_headObject_latency.
    for (const Named& op : kObjectOperations) {
      const std::string name = op.name;
      addStatic<m::Counter>({}, &StaticEntry::counter, "tarvosdk_" + name + "_count", name + " total num");
      addStatic<m::Summary>({}, &StaticEntry::summary, "tarvosdk_" + name + "_latency", name + " latency", quantiles,
                            summaryMaxAge, clock);
    }
    for (const Named& c : kStaticCounters) addStatic<m::Counter>({}, &StaticEntry::counter, c.name, c.help);
    for (const Named& s : kStaticSummaries) {
      addStatic<m::Summary>({}, &StaticEntry::summary, s.name, s.help, quantiles, summaryMaxAge, clock);
    }
    for (const Named& g : kStaticGauges) addStatic<m::Gauge>({}, &StaticEntry::gauge, g.name, g.help);
    for (const Named& g : kStaticDoubleGauges) {
      addStatic<m::DoubleGauge>({}, &StaticEntry::doubleGauge, g.name, g.help);
    }
    LOG(INFO) << "QvoMetricsService register " << staticManager.size() << " static metrics";
  }

  void registerDynamicMetrics() {
    for (const DynamicNamed& d : kDynamicMetrics) {
      DynamicEntry entry;
      // The base pointer lets both branches share the registration below, while the entry keeps
      // the concrete type that updates need.
      std::shared_ptr<m::Metric> metric;
      if (d.summary) {
        auto s = std::make_shared<m::DynamicSummary>(d.name, d.help, std::vector<std::string>{d.label}, quantiles,
                                                     summaryMaxAge, clock);
        entry.summary = s.get();
        metric = s;
      } else {
        auto c = std::make_shared<m::DynamicCounter>(d.name, d.help, std::vector<std::string>{d.label}, clock);
        entry.counter = c.get();
        metric = c;
      }
      if (dynamicManager.registerMetric(metric)) dynamics.emplace(d.name, entry);
    }
    LOG(INFO) << "QvoMetricsService register " << dynamicManager.size() << " dynamic metrics";
  }

  const StaticEntry* findStatic(const std::string& name) const { return staticTable.find(name); }
  const DynamicEntry* findDynamic(const std::vector<std::string>& labels, const std::string& name) const {
    // Each dynamic metric has one label name, so a list of another length cannot fit and is
    // rejected before the name is hashed.
    if (labels.size() != 1) return nullptr;
    return dynamicTable.find(name);
  }

  // The flag comes first, so with logging off an update pays one relaxed load. Callers test this
  // before trace, which keeps them from formatting values for nothing.
  bool tracing() const { return logEnable.load(std::memory_order_relaxed) && VLOG_IS_ON(99); }
  void trace(const char* what, QvoMetricsType type, const std::string& name, const std::vector<std::string>& labels,
             const std::string& value) const {
    LOG(INFO) << what << static_cast<int32_t>(type) << ",name:" << name << ",labels:" << joined(labels)
              << ",value:" << value;
  }

  // Refresh and snapshot happen under one lock, so another dump cannot refresh the values halfway
  // through.
  void systemSnapshot(const m::MetricFilterOptions* filter, std::vector<m::MetricSnapshot>& out) {
    std::lock_guard<std::mutex> lock(systemMutex);
    if (system == nullptr) return;
    // The system metrics cannot see the other two managers, so their metric and series counts are
    // passed in.
    system->refresh(static_cast<int64_t>(staticManager.size() + dynamicManager.size()),
                    static_cast<int64_t>(dynamicManager.dynamicSeriesCount()));
    system->manager().snapshot(filter, out);
  }

  // Like systemSnapshot, but hands out the metric objects; the caller reads them after the lock is
  // released.
  void systemSelect(const m::MetricFilterOptions* filter, std::vector<std::shared_ptr<m::Metric>>& out) {
    std::lock_guard<std::mutex> lock(systemMutex);
    if (system == nullptr) return;
    system->refresh(static_cast<int64_t>(staticManager.size() + dynamicManager.size()),
                    static_cast<int64_t>(dynamicManager.dynamicSeriesCount()));
    auto selected = system->manager().select(filter);
    out.insert(out.end(), selected.begin(), selected.end());
  }

  static m::MetricFilterOptions bucketFilter() {
    m::MetricFilterOptions filter;
    filter.labelRegex.emplace("bucket");
    return filter;
  }

  // Appends the groups in the order in which they will be rendered. A null filter is passed on as
  // it is.
  std::vector<m::MetricSnapshot> select(QvoMetricsDumperType type, const m::MetricFilterOptions* filter) {
    std::vector<m::MetricSnapshot> out;
    switch (type) {
      case QvoMetricsDumperType::SYSTEM:
        systemSnapshot(filter, out);
        break;
      case QvoMetricsDumperType::STATIC:
        staticManager.snapshot(filter, out);
        break;
      case QvoMetricsDumperType::DYNAMIC:
        dynamicManager.snapshot(filter, out);
        break;
      case QvoMetricsDumperType::SYSTEM_AND_STATIC:
        systemSnapshot(filter, out);
        staticManager.snapshot(filter, out);
        break;
      // The caller's filter is not used for this type: the bucket filter applies to the dynamic
      // metrics, and the system and static ones come unfiltered.
      case QvoMetricsDumperType::BUCKET_AND_STATIC: {
        const m::MetricFilterOptions buckets = bucketFilter();
        dynamicManager.snapshot(&buckets, out);
        systemSnapshot(nullptr, out);
        staticManager.snapshot(nullptr, out);
        break;
      }
      case QvoMetricsDumperType::ALL:
        systemSnapshot(filter, out);
        staticManager.snapshot(filter, out);
        dynamicManager.snapshot(filter, out);
        break;
      // An unknown type gives the system metrics without a filter.
      default:
        systemSnapshot(nullptr, out);
        break;
    }
    return out;
  }
};

QvoMetricsService::QvoMetricsService() : QvoMetricsService(nullptr) {}

QvoMetricsService::QvoMetricsService(std::shared_ptr<m::Clock> clock) : _impl(std::make_unique<Impl>(std::move(clock))) {}

// The threads use this object, and destroying a std::thread that is still joinable would terminate
// the process.
QvoMetricsService::~QvoMetricsService() { stop(); }

// The first call with a nonzero level takes effect, and later ones change nothing. Level 0 returns
// without marking the service initialised, so a later call can still turn it on.
void QvoMetricsService::init(int32_t level, bool fileEnable, int32_t interval, const std::string& fileDir,
                             const std::string& fileMappingDir, int64_t maxJsonSize, int64_t maxLabelSize,
                             bool cleanEnable, int32_t maxFileCount, bool pidEnable, bool pidAppendEnable,
                             bool logEnable, int64_t summaryMaxAge, bool summaryEnable) {
  if (level == 0) {
    LOG(INFO) << "QvoMetricsService turn off with metrics.level = 0 !";
    return;
  }
  Impl& d = *_impl;
  std::lock_guard<std::mutex> lock(d.initMutex);
  // Checked under the mutex, so of two concurrent callers the second waits and then leaves without
  // registering anything twice.
  if (_initialized.load(std::memory_order_acquire)) return;

  d.fileEnable = fileEnable;
  d.interval = interval;
  d.fileDir = fileDir;
  d.fileMappingDir = fileMappingDir;
  // Clamped before narrowing: 3000000000 becomes 2147483647 instead of wrapping to a negative
  // number.
  d.maxJsonSize = static_cast<int32_t>(std::clamp<int64_t>(maxJsonSize, INT32_MIN, INT32_MAX));
  d.maxLabelSize = maxLabelSize;
  d.cleanEnable = cleanEnable;
  d.maxFileCount = maxFileCount;
  d.pidEnable = pidEnable;
  d.pidAppendEnable = pidAppendEnable;
  d.logEnable.store(logEnable, std::memory_order_relaxed);
  d.summaryMaxAge = summaryMaxAge;
  d.summaryEnable.store(summaryEnable, std::memory_order_relaxed);

  {
    // Dumps do not check the initialised flag and may run at this moment, so the pointer is set
    // under the lock they take.
    std::lock_guard<std::mutex> systemLock(d.systemMutex);
    d.system = std::make_unique<m::SystemMetrics>("tarvosdk_");
    // Both counts are 0 because nothing has been registered yet.
    d.system->refresh(0, 0);
  }
  // Seconds to milliseconds: an age of 60 is passed as 60000.
  d.dynamicManager.setLabelMaxAge(summaryMaxAge * 1000, kLabelCheckIntervalSeconds * 1000);
  d.registerStaticMetrics();
  d.registerDynamicMetrics();
  // Must follow both registrations, since entries added to the maps later would not reach the
  // tables.
  d.staticTable.build(d.statics);
  d.dynamicTable.build(d.dynamics);
  // Published only now: no update reaches a table while it is filled.
  _initialized.store(true, std::memory_order_release);
  // Stored before the dump thread starts, because that thread chooses the content of a dump by the
  // level.
  _level.store(level, std::memory_order_release);

  if (fileEnable) {
    auto writer = std::make_shared<QvoMetricsRollingFileLogger>(
        fileDir, d.fileBaseName, static_cast<uint64_t>(kMaxFileSize), maxFileCount, fileMappingDir,
        kDirectoryRetentionSeconds, pidEnable, pidAppendEnable);
    d.writer = writer;
    // When the writer cannot be prepared there is no dump thread, but the writer stays set, so
    // cleaning can still start below.
    if (writer->init()) d.dumpThread = std::thread([this] { dumpJsonToLocalFile(); });
  }
  // The writer exists only with file output enabled, so cleanEnable alone starts nothing.
  if (cleanEnable && d.writer != nullptr) d.cleanThread = std::thread([this] { cleanFiles(); });

  LOG(INFO) << "QvoMetricsService init Successfully with level=" << level << ", fileEnable=" << fileEnable
            << ", interval=" << interval << ", fileDir=" << fileDir << ", fileMappingDir=" << fileMappingDir
            << ", maxJsonSize=" << d.maxJsonSize << ", maxLabelSize=" << maxLabelSize
            << ", maxFileCount=" << maxFileCount << ", logEnable=" << logEnable << ", pidEnable=" << pidEnable
            << ", cleanEnable=" << cleanEnable << ", pidAppendEnable=" << pidAppendEnable
            << ", summaryMaxAge=" << summaryMaxAge << "s"
            << ", summaryEnable=" << summaryEnable;
}

// Static metrics ignore the labels. An unknown name or another kind of metric is skipped without
// an error.
void QvoMetricsService::incCounter(QvoMetricsType type, const std::string& name,
                                   const std::vector<std::string>& labels, int64_t value) {
  if (!isInitialized()) return;
  const Impl& d = *_impl;
  if (d.tracing()) d.trace("IncCounter type:", type, name, labels, std::to_string(value));
  if (type == QvoMetricsType::STATIC) {
    if (const StaticEntry* e = d.findStatic(name)) {
      if (e->counter != nullptr) {
        e->counter->inc(value);
      } else if (e->gauge != nullptr) {
        // Moves the gauge relative to its present value, whereas setGauge replaces it.
        e->gauge->inc(value);
      }
    }
  } else if (type == QvoMetricsType::DYNAMIC) {
    if (const DynamicEntry* e = d.findDynamic(labels, name); e != nullptr && e->counter != nullptr) {
      e->counter->inc(labels, value);
    }
  }
}

void QvoMetricsService::setGauge(QvoMetricsType type, const std::string& name, const std::vector<std::string>& labels,
                                 double value) {
  if (!isInitialized()) return;
  const Impl& d = *_impl;
  if (d.tracing()) d.trace("SetGauge type:", type, name, labels, m::formatNumber(value));
  if (type == QvoMetricsType::STATIC) {
    if (const StaticEntry* e = d.findStatic(name)) {
      if (e->gauge != nullptr) {
        // NaN has no integer counterpart, so the gauge keeps its old value; 12.7 is stored as 12.
        if (!std::isnan(value)) e->gauge->set(truncated(value));
      } else if (e->doubleGauge != nullptr) {
        e->doubleGauge->set(value);
      }
    }
  } else if (type == QvoMetricsType::DYNAMIC) {
    if (const DynamicEntry* e = d.findDynamic(labels, name); e != nullptr && e->gauge != nullptr) {
      e->gauge->set(labels, value);
    }
  }
}

// Acts only on an entry that carries a histogram; the name of a counter or summary has no effect.
void QvoMetricsService::updateHistogram(QvoMetricsType type, const std::string& name,
                                        const std::vector<std::string>& labels, double value) {
  if (!isInitialized()) return;
  const Impl& d = *_impl;
  if (d.tracing()) d.trace("UpdateHistogram type:", type, name, labels, m::formatNumber(value));
  if (type == QvoMetricsType::STATIC) {
    if (const StaticEntry* e = d.findStatic(name); e != nullptr && e->histogram != nullptr) e->histogram->observe(value);
  } else if (type == QvoMetricsType::DYNAMIC) {
    if (const DynamicEntry* e = d.findDynamic(labels, name); e != nullptr && e->histogram != nullptr) {
      e->histogram->observe(labels, value);
    }
  }
}

void QvoMetricsService::updateSummary(QvoMetricsType type, const std::string& name,
                                      const std::vector<std::string>& labels, double value) {
  // Tested before the look-up, so switched-off summaries cost two atomic loads and no hashing.
  if (!isInitialized() || !_impl->summaryEnable.load(std::memory_order_relaxed)) return;
  const Impl& d = *_impl;
  if (d.tracing()) d.trace("UpdateSummary type:", type, name, labels, m::formatNumber(value));
  if (type == QvoMetricsType::STATIC) {
    if (const StaticEntry* e = d.findStatic(name); e != nullptr && e->summary != nullptr) e->summary->observe(value);
  } else if (type == QvoMetricsType::DYNAMIC) {
    if (const DynamicEntry* e = d.findDynamic(labels, name); e != nullptr && e->summary != nullptr) {
      e->summary->observe(labels, value);
    }
  }
}

void QvoMetricsService::removeDynamicMetricsByLable(const std::map<std::string, std::string>& labels) {
  if (!isInitialized()) return;
  // Only the manager is asked to drop series; the name table stays as built, so the metric names
  // can still be found.
  _impl->dynamicManager.removeLabelValues(labels);
}

void QvoMetricsService::setSummaryEnable(bool enable) {
  // Works at any time, but init overwrites it with its own argument, so a call made before init
  // does not last.
  _impl->summaryEnable.store(enable, std::memory_order_relaxed);
}

// Can be called before init: there are no system metrics and both managers are still empty, so an
// empty selection is rendered.
std::string QvoMetricsService::dumpJson(QvoMetricsDumperType type, const m::MetricFilterOptions& filter) {
  return m::renderJson(_impl->select(type, &filter));
}

std::string QvoMetricsService::dumpJson(QvoMetricsDumperType type) {
  return m::renderJson(_impl->select(type, nullptr));
}

std::string QvoMetricsService::dumpPrometheus(QvoMetricsDumperType type, const m::MetricFilterOptions& filter) {
  return m::renderPrometheus(_impl->select(type, &filter));
}

std::string QvoMetricsService::dumpPrometheus(QvoMetricsDumperType type) {
  return m::renderPrometheus(_impl->select(type, nullptr));
}

// Makes the same choices in the same order as Impl::select, but returns metric objects instead of
// snapshots. A change to one switch has to be made in the other too.
std::vector<std::shared_ptr<m::Metric>> QvoMetricsService::getMetricsVec(QvoMetricsDumperType type,
                                                                         const m::MetricFilterOptions& filter) {
  Impl& d = *_impl;
  std::vector<std::shared_ptr<m::Metric>> out;
  auto append = [&out](const std::vector<std::shared_ptr<m::Metric>>& more) {
    out.insert(out.end(), more.begin(), more.end());
  };
  switch (type) {
    case QvoMetricsDumperType::SYSTEM:
      d.systemSelect(&filter, out);
      break;
    case QvoMetricsDumperType::STATIC:
      append(d.staticManager.select(&filter));
      break;
    case QvoMetricsDumperType::DYNAMIC:
      append(d.dynamicManager.select(&filter));
      break;
    case QvoMetricsDumperType::SYSTEM_AND_STATIC:
      d.systemSelect(&filter, out);
      append(d.staticManager.select(&filter));
      break;
    case QvoMetricsDumperType::BUCKET_AND_STATIC: {
      // As in select, the bucket filter replaces the caller's filter here.
      const m::MetricFilterOptions buckets = Impl::bucketFilter();
      append(d.dynamicManager.select(&buckets));
      d.systemSelect(nullptr, out);
      append(d.staticManager.select(nullptr));
      break;
    }
    case QvoMetricsDumperType::ALL:
      d.systemSelect(&filter, out);
      append(d.staticManager.select(&filter));
      append(d.dynamicManager.select(&filter));
      break;
    // An unknown type gives an empty list here, while select falls back to the system metrics.
    default:
      break;
  }
  return out;
}

// Level 1 writes system and static metrics, level 2 adds the bucket metrics, and any other level
// tries everything.
void QvoMetricsService::dumpJsonOnce() {
  Impl& d = *_impl;
  const int32_t level = getMetricsLevel();
  std::string text;
  if (level == 1) {
    text = dumpJson(QvoMetricsDumperType::SYSTEM_AND_STATIC);
  } else if (level == 2) {
    text = dumpJson(QvoMetricsDumperType::BUCKET_AND_STATIC);
  } else {
    text = dumpJson(QvoMetricsDumperType::ALL);
    // The full text has to be rendered before its size is known. With the default limit, 2097152
    // bytes are kept and 2097153 are replaced by the bucket selection, which is not measured
    // again. A negative limit counts as 0; cast directly it would become a huge size and switch
    // the limit off.
    if (text.size() > static_cast<size_t>(std::max(d.maxJsonSize, 0))) {
      text = dumpJson(QvoMetricsDumperType::BUCKET_AND_STATIC);
    }
  }
  if (d.writer != nullptr) d.writer->log(text);
}

// Waits first and dumps afterwards, so the first record appears one interval after the start.
void QvoMetricsService::dumpJsonToLocalFile() {
  Impl& d = *_impl;
  std::unique_lock<std::mutex> lock(d.runMutex);
  while (d.dumpRunning) {
    // The predicate covers spurious wake-ups and a stop that came before the wait. A negative
    // interval counts as 0, meaning no pause between dumps.
    d.runCv.wait_for(lock, std::chrono::seconds(std::max(d.interval, 0)), [&] { return !d.dumpRunning; });
    // Rendering and writing run unlocked, so stop and the cleaner are not held up by a slow dump.
    lock.unlock();
    dumpJsonOnce();  // after the interval, and once more when stopped
    // The loop condition reads dumpRunning, which needs the lock.
    lock.lock();
  }
}

// Cleans first and waits afterwards, the reverse of the dump loop, so a stop during the wait ends
// it without another pass.
void QvoMetricsService::cleanFiles() {
  Impl& d = *_impl;
  std::unique_lock<std::mutex> lock(d.runMutex);
  while (d.cleanRunning) {
    lock.unlock();
    if (d.writer != nullptr) d.writer->clean_old_directories();
    lock.lock();
    // The pause equals the retention given to the writer, so a directory just too young in one
    // pass is looked at again about one period later.
    d.runCv.wait_for(lock, std::chrono::seconds(kDirectoryRetentionSeconds), [&] { return !d.cleanRunning; });
  }
}

// Can be repeated: joined threads are no longer joinable and resetting an empty pointer does
// nothing. The service stays initialised, so updates and direct dumps go on, but init will not
// start the threads again.
void QvoMetricsService::stop() {
  Impl& d = *_impl;
  {
    // Changing the flags under the mutex prevents a lost wake-up between a thread's check of its
    // flag and its wait.
    std::lock_guard<std::mutex> lock(d.runMutex);
    d.dumpRunning = false;
    d.cleanRunning = false;
  }
  d.runCv.notify_all();
  // Waits for the final dump too; the writer may go only after both joins, as the threads use it
  // without a lock.
  if (d.dumpThread.joinable()) d.dumpThread.join();
  if (d.cleanThread.joinable()) d.cleanThread.join();
  d.writer.reset();
}
