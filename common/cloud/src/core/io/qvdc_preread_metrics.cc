#include "core/io/qvdc_preread_metrics.h"

#include <vector>

#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "core/vev2_glog.h"

QvdcPrereadMetrics::QvdcPrereadMetrics(std::shared_ptr<std::string> uuid)
    : QvdcPrereadMetrics(std::move(uuid), TraceStyle{"QvdcPrereadMetrics", "", "<null>"}) {}

QvdcPrereadMetrics::QvdcPrereadMetrics(std::shared_ptr<std::string> uuid, TraceStyle style)
    : _uuid(std::move(uuid)), _style(style) {}

// Traces the report, then calls `update(service, labels)` when the process-wide service records
// reports of `level`: a static report without label values, a dynamic one with the uuid text as
// its only label value. Reports of any other type are dropped. The level is tested before the
// label list is built.
template <typename V, typename F>
void QvdcPrereadMetrics::report(const char* op, MetricsType type, const std::string& name, V value, int32_t level,
                                F&& update) {
  const char* sep = _style.sep;
  VLOG(99) << _style.name << " " << op << " type:" << sep << static_cast<int32_t>(type) << sep << ",name: " << name
           << sep << ",value: " << value << sep << ",level: " << level << sep
           << ",uuid: " << (_uuid ? _uuid->c_str() : _style.nullUuid);
  const auto& service = QvoStoreCore::getInstance().getMetricsService();
  if (!service || service->getMetricsLevel() < level) return;
  if (type == QvoMetricsType::STATIC) {
    update(*service, std::vector<std::string>{});
  } else if (type == QvoMetricsType::DYNAMIC) {
    update(*service, std::vector<std::string>{_uuid ? *_uuid : std::string()});
  }
}

void QvdcPrereadMetrics::incCounter(MetricsType type, std::string name, int64_t value, int32_t level) {
  report("incCounter", type, name, value, level, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.incCounter(type, name, labels, value);
  });
}

void QvdcPrereadMetrics::setGauge(MetricsType type, std::string name, double value, int32_t level) {
  report("setGauge", type, name, value, level, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.setGauge(type, name, labels, value);
  });
}

void QvdcPrereadMetrics::updateHistogram(MetricsType type, std::string name, double value, int32_t level) {
  report("updateHistogram", type, name, value, level,
         [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
           s.updateHistogram(type, name, labels, value);
         });
}

void QvdcPrereadMetrics::updateSummary(MetricsType type, std::string name, double value, int32_t level) {
  report("updateSummary", type, name, value, level,
         [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
           s.updateSummary(type, name, labels, value);
         });
}
