#include "core/io/qvdc_preread_metrics.h"

#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

QvdcPrereadMetrics::QvdcPrereadMetrics(std::shared_ptr<std::string> uuid) : _uuid(std::move(uuid)) {}

void QvdcPrereadMetrics::incCounter(MetricsType type, std::string name, int64_t value, int32_t level) {
  VLOG(99) << "QvdcPrereadMetrics incCounter type:" << static_cast<int32_t>(type) << ",name: " << name
           << ",value: " << value << ",level: " << level << ",uuid: " << QvoStrUtil::toPrint(_uuid);
  qvdcForwardPrereadReport(type, level, _uuid, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.incCounter(type, name, labels, value);
  });
}

void QvdcPrereadMetrics::setGauge(MetricsType type, std::string name, double value, int32_t level) {
  VLOG(99) << "QvdcPrereadMetrics setGauge type:" << static_cast<int32_t>(type) << ",name: " << name
           << ",value: " << value << ",level: " << level << ",uuid: " << QvoStrUtil::toPrint(_uuid);
  qvdcForwardPrereadReport(type, level, _uuid, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.setGauge(type, name, labels, value);
  });
}

void QvdcPrereadMetrics::updateHistogram(MetricsType type, std::string name, double value, int32_t level) {
  VLOG(99) << "QvdcPrereadMetrics updateHistogram type:" << static_cast<int32_t>(type) << ",name: " << name
           << ",value: " << value << ",level: " << level << ",uuid: " << QvoStrUtil::toPrint(_uuid);
  qvdcForwardPrereadReport(type, level, _uuid, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.updateHistogram(type, name, labels, value);
  });
}

void QvdcPrereadMetrics::updateSummary(MetricsType type, std::string name, double value, int32_t level) {
  VLOG(99) << "QvdcPrereadMetrics updateSummary type:" << static_cast<int32_t>(type) << ",name: " << name
           << ",value: " << value << ",level: " << level << ",uuid: " << QvoStrUtil::toPrint(_uuid);
  qvdcForwardPrereadReport(type, level, _uuid, [&](QvoMetricsService& s, const std::vector<std::string>& labels) {
    s.updateSummary(type, name, labels, value);
  });
}
