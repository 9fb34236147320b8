/*
 * Reports figures about the process and host as gauges in a manager of its own. The constructor
 * creates and registers the gauges; refresh() then reads the kernel's figures and sets them, so
 * values change only when it is called. A source that cannot be read leaves its gauges at their
 * previous values. The two counts of user metrics come from the caller.
 */
#include "runtime/metric/system_metrics.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/metric/counter.h"

namespace qvrt::metric {

// Typed handles to the same gauges that the manager holds, so refresh() can set them without a
// lookup by name.
struct SystemMetrics::Gauges {
  std::shared_ptr<DoubleGauge> cpuSeconds;
  std::shared_ptr<Gauge> residentBytes;
  std::shared_ptr<Gauge> virtualBytes;
  std::shared_ptr<Gauge> openFds;
  std::shared_ptr<Gauge> threads;
  std::shared_ptr<DoubleGauge> startTime;
  std::shared_ptr<DoubleGauge> uptime;
  std::shared_ptr<Gauge> pid;
  std::shared_ptr<Gauge> ioReadBytes;
  std::shared_ptr<Gauge> ioWriteBytes;
  std::shared_ptr<DoubleGauge> load1;
  std::shared_ptr<DoubleGauge> load5;
  std::shared_ptr<DoubleGauge> load15;
  std::shared_ptr<Gauge> metricCount;
  std::shared_ptr<Gauge> labelSeries;
  // Taken at the end of the constructor, so it marks the start of this object and not of the
  // process.
  double startUnixSeconds = 0;
};

namespace {

// Wall-clock time with microseconds as the fraction. The uptime is a difference of two such
// readings, so it moves if the system clock is set.
double nowUnixSeconds() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

// Fields of /proc/self/stat after the command name (which may hold blanks).
std::vector<std::string> statFields() {
  std::ifstream in("/proc/self/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  // The search runs from the end because the command name may itself contain a parenthesis: in "7
  // (a) b) S 1" the last one is followed by the state S.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  std::string f;
  while (rest >> f) fields.push_back(f);
  return fields;  // fields[0] is the state (field 3 of the file)
}

// Returns -1 when the directory cannot be opened, which refresh() takes as a sign to leave the
// gauge alone. With descriptors 0, 1 and 2 open, the listing adds its own, so 4 entries are
// counted and 3 returned.
int64_t countOpenFds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int64_t n = 0;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  return n - 1;  // the descriptor of the listing itself
}

}  // namespace

SystemMetrics::SystemMetrics(const std::string& prefix) : _gauges(std::make_unique<Gauges>()) {
  Gauges& g = *_gauges;
  auto gauge = [&](std::shared_ptr<Gauge>& slot, const std::string& name, const std::string& help) {
    // The prefix is joined without a separator, so it must bring its own: "app_" gives
    // "app_process_pid".
    slot = std::make_shared<Gauge>(prefix + name, help);
    _manager.registerMetric(slot);
  };
  auto dgauge = [&](std::shared_ptr<DoubleGauge>& slot, const std::string& name, const std::string& help) {
    slot = std::make_shared<DoubleGauge>(prefix + name, help);
    _manager.registerMetric(slot);
  };
  dgauge(g.cpuSeconds, "process_cpu_seconds", "user and system CPU time of the process in seconds");
  gauge(g.residentBytes, "process_resident_memory_bytes", "resident memory of the process in bytes");
  gauge(g.virtualBytes, "process_virtual_memory_bytes", "virtual memory of the process in bytes");
  gauge(g.openFds, "process_open_fds", "open file descriptors of the process");
  gauge(g.threads, "process_threads", "threads of the process");
  dgauge(g.startTime, "process_start_time_seconds", "start of the metric system in seconds since the epoch");
  dgauge(g.uptime, "process_uptime_seconds", "seconds since the start of the metric system");
  gauge(g.pid, "process_pid", "process id");
  gauge(g.ioReadBytes, "process_io_read_bytes", "bytes the process read through system calls");
  gauge(g.ioWriteBytes, "process_io_write_bytes", "bytes the process wrote through system calls");
  dgauge(g.load1, "system_load_average_1m", "load average over 1 minute");
  dgauge(g.load5, "system_load_average_5m", "load average over 5 minutes");
  dgauge(g.load15, "system_load_average_15m", "load average over 15 minutes");
  gauge(g.metricCount, "metric_count", "number of user metrics");
  gauge(g.labelSeries, "metric_label_series_count", "number of live label series of the user metrics");
  g.startUnixSeconds = nowUnixSeconds();
}

SystemMetrics::~SystemMetrics() = default;

void SystemMetrics::refresh(int64_t userMetricCount, int64_t labelSeriesCount) {
  Gauges& g = *_gauges;
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) == 0) {
    // User and system time are added: 2 s 500000 us and 1 s 250000 us give 3.75.
    g.cpuSeconds->set(usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                      usage.ru_stime.tv_usec / 1e6);
  }
  const std::vector<std::string> stat = statFields();
  // stat fields (1-based in proc(5)): 20 num_threads, 23 vsize, 24 rss in pages.
  if (stat.size() > 21) {
    try {
      // statFields() starts at field 3, so an index is the field number minus 3: 20 becomes 17, 23
      // becomes 20 and 24 becomes 21. The size test above covers the highest index. If a number
      // does not parse, gauges set before it keep their new values.
      g.threads->set(std::stoll(stat[17]));
      g.virtualBytes->set(std::stoll(stat[20]));
      // Resident memory is given in pages, so 1000 pages of 4096 bytes become 4096000.
      g.residentBytes->set(std::stoll(stat[21]) * ::sysconf(_SC_PAGESIZE));
    } catch (const std::exception&) {
    }
  }
  if (const int64_t fds = countOpenFds(); fds >= 0) g.openFds->set(fds);
  g.startTime->set(g.startUnixSeconds);
  g.uptime->set(nowUnixSeconds() - g.startUnixSeconds);
  g.pid->set(::getpid());
  {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    // Each line is a key with its colon, then a number, which is why the names compared below
    // include the colon. The loop ends at the first pair that does not parse, and does not run if
    // the file cannot be opened. The two counters cover bytes passed through read and write calls,
    // including those served from the page cache.
    while (io >> key >> value) {
      if (key == "rchar:") g.ioReadBytes->set(value);
      if (key == "wchar:") g.ioWriteBytes->set(value);
    }
  }
  double loads[3];
  // The call returns how many averages it filled in; with fewer than three, none is used.
  if (::getloadavg(loads, 3) == 3) {
    g.load1->set(loads[0]);
    g.load5->set(loads[1]);
    g.load15->set(loads[2]);
  }
  g.metricCount->set(userMetricCount);
  g.labelSeries->set(labelSeriesCount);
}

}  // namespace qvrt::metric
