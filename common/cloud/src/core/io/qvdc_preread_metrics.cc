#include "core/io/qvdc_preread_metrics.h"

#include <vector>

#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

// Calls `update` on the process-wide service with the series the type addresses, when the service
// records reports of `level`.
template <typename F>
void forward(QvoMetricsType type, int32_t level, const std::shared_ptr<std::string>& uuid, F&& update) {
  const auto& service = QvoStoreCore::getInstance().getMetricsService();
  if (!service || service->getMetricsLevel() < level) return;
  if (type == QvoMetricsType::STATIC) {
    update(*service, std::vector<std::string>{});
  } else if (type == QvoMetricsType::DYNAMIC) {
    update(*service, std::vector<std::string>{uuid ? *uuid : std::string()});
  }
}

}  // namespace

QvdcPrereadMetrics::QvdcPrereadMetrics(std::shared_ptr<std::string> uuid) : _uuid(std::move(uuid)) {}

void QvdcPrereadMetrics::incCounter(MetricsType type, std::string name, int64_t value, int32_t level) {
  VLOG(99) << "QvdcPrereadMetrics incCounter type:" << static_cast<int32_t>(type) << ",name: " << name
           << ",value: " << value << ",level: " << level << ",uuid: " << QvoStrUtil::toPrint(_uuid);
  forward(type, level, _uuid, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.incCounter(type, name, labels, value);
  });
}

void QvdcPrereadMetrics::setGauge(MetricsType type, std::string name, double value, int32_t level) {
  VLOG(99) << "QvdcPrereadMetrics setGauge type:" << static_cast<int32_t>(type) << ",name: " << name
           << ",value: " << value << ",level: " << level << ",uuid: " << QvoStrUtil::toPrint(_uuid);
  forward(type, level, _uuid, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.setGauge(type, name, labels, value);
  });
}

void QvdcPrereadMetrics::updateHistogram(MetricsType type, std::string name, double value, int32_t level) {
  VLOG(99) << "QvdcPrereadMetrics updateHistogram type:" << static_cast<int32_t>(type) << ",name: " << name
           << ",value: " << value << ",level: " << level << ",uuid: " << QvoStrUtil::toPrint(_uuid);
  forward(type, level, _uuid, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.updateHistogram(type, name, labels, value);
  });
}

void QvdcPrereadMetrics::updateSummary(MetricsType type, std::string name, double value, int32_t level) {
  VLOG(99) << "QvdcPrereadMetrics updateSummary type:" << static_cast<int32_t>(type) << ",name: " << name
           << ",value: " << value << ",level: " << level << ",uuid: " << QvoStrUtil::toPrint(_uuid);
  forward(type, level, _uuid, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.updateSummary(type, name, labels, value);
  });
}
