#include "common/qvfsx_metrics_system.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>

#include "core/vev2_glog.h"
#include "runtime/net/iobuf.h"

bool QvfsxJsonMetricsDumper::dump(const std::string& name, std::string_view description) {
  if (description.empty() || description.front() != '"') {
    _list.emplace_back(name, std::string(description));
  }
  return true;
}

QvfsxMetricsSystem::QvfsxMetricsSystem()
    : _reportPrefix(std::make_shared<std::string>("zidarizivi_client_report")),
      _stsReportPrefix(std::make_shared<std::string>("zidarizivi_sts_report")),
      _lastReportedMap(std::make_shared<QvfsxMetricsMap>()),
      _pendingReportMap(std::make_shared<std::map<std::string, int64_t>>()),
      _deltaMap(std::make_shared<QvfsxMetricsMap>()) {}

QvfsxMetricsSystem::~QvfsxMetricsSystem() = default;

QvfsxMetricsSystem::StrPtr QvfsxMetricsSystem::buildIncrementReport(const std::function<Values()>& read,
                                                                     bool enterMissing) {
  std::lock_guard<std::mutex> lock(_metricsMutex);
  _pendingReportMap->clear();
  const Values current = read();
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  writer.StartObject();
  for (const auto& [key, value] : current) {
    int64_t base = 0;
    if (enterMissing) {
      base = _lastReportedMap->getOrCreate(key, 0);
    } else if (auto last = _lastReportedMap->get(key)) {
      base = *last;
    }
    const int64_t increment = value - base;
    if (increment != 0) {
      writer.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
      writer.Int64(increment);
      (*_pendingReportMap)[key] = value;
    }
  }
  writer.EndObject();
  return std::make_shared<std::string>(text.GetString(), text.GetSize());
}

QvfsxMetricsSystem::StrPtr QvfsxMetricsSystem::reportJsonIncrementMetricsDuringHeartBeatCall() {
  qvrt::net::IOBuf builder;
  QvfsxJsonMetricsDumper dumper(&builder, "rpc_server");
  qvrt::metric::DumpOptions options;
  options.white_wildcards = "vozedevo_node*";
  if (qvrt::metric::Variable::dump_exposed(&dumper, &options) < 0) {
    std::lock_guard<std::mutex> lock(_metricsMutex);
    _pendingReportMap->clear();
    return nullptr;
  }
  return buildIncrementReport(
      [&dumper] {
        Values current;
        for (const auto& [name, text] : dumper.getList()) {
          current.emplace_back(name, std::strtoll(text.c_str(), nullptr, 10));
        }
        return current;
      },
      false);
}

bool QvfsxMetricsSystem::updateLastReportMetricsMapAfterSuccessHeartBeatToNsOperation() {
  std::lock_guard<std::mutex> lock(_metricsMutex);
  for (const auto& [key, value] : *_pendingReportMap) {
    _lastReportedMap->insert(key, value);
  }
  return true;
}

bool QvfsxMetricsSystem::handleReport(const StrPtr& report, bool intoTotals) {
  if (!report) {
    return true;
  }
  rapidjson::Document doc;
  doc.Parse(report->data(), report->size());
  if (doc.HasParseError() || !doc.IsObject()) {
    LOG(WARNING) << "Ignored a metrics report that is not a JSON object";
    return true;
  }
  std::lock_guard<std::mutex> lock(_receiveMutex);
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    if (!it->value.IsInt64()) {
      LOG(WARNING) << "Ignored a metrics report member that is not an integer: " << it->name.GetString();
      continue;
    }
    const std::string name(it->name.GetString(), it->name.GetStringLength());
    const int64_t v = it->value.GetInt64();
    if (intoTotals) {
      _lastReportedMap->insert(name, _lastReportedMap->getOrCreate(name, 0) + v);
    }
    _deltaMap->insert(name, _deltaMap->getOrCreate(name, 0) + v);
  }
  return true;
}

bool QvfsxMetricsSystem::handleReportMetricsWithNSHeartBeatCall(const StrPtr& report) {
  return handleReport(report, true);
}

bool QvfsxMetricsSystem::handleReportMetricsWithSTSHeartBeatCall(const StrPtr& report) {
  return handleReport(report, false);
}

void QvfsxMetricsSystem::getLastReportedMetrics(PlainMap& out) const { out = _lastReportedMap->cloneMap(); }

void QvfsxMetricsSystem::getLastReportedMetricsDelta(PlainMap& out) const { out = _deltaMap->cloneMap(); }

void QvfsxMetricsSystem::clearLastReportedMetricsDelta() {
  std::lock_guard<std::mutex> lock(_receiveMutex);
  _deltaMap->clear();
}
