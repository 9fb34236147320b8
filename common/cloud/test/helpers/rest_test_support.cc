/*
 * The tests reach an in-process fake store as if each bucket had its own host name. The
 * constructor starts the store first, because its port goes into both the routing rule and the
 * client's endpoint. Routing rules are process-wide: every mapBucket call hands over this object's
 * whole list, and the destructor sets an empty one, so two RestStores alive together replace each
 * other's rules. Metrics belong to the process too, so a test should compare values before and
 * after a step.
 */
#include "helpers/rest_test_support.h"

#include <mutex>
#include <sstream>

#include "core/http/qvo_http_transport_settings.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "helpers/client_test_support.h"

namespace rest_test {

RestStore::RestStore(QvdcObjectType dialect, bool versioned) : dialect_(dialect) {
  qvo::testing::FakeObjectStore::Options o;
  o.dialect = dialect == QvdcObjectType::Vos ? qvo::testing::ObjectDialect::kVos : qvo::testing::ObjectDialect::kS3;
  o.credentials = {{"AK", "SECRET", "", false}};
  store_ = std::make_unique<qvo::testing::FakeObjectStore>(o);
  store_->createBucket("bkt", versioned);
  const std::string port = std::to_string(store_->server().port());
  mapBucket("bkt");
  options_ = client_test::optionsFor("localhost:" + port, dialect, client_test::fixedKeys("AK", "SECRET"));
  options_->setRetryInterval(1);
}

void RestStore::mapBucket(const std::string& bucket) {
  connectTo_.push_back(bucket + ".localhost:" + std::to_string(store_->server().port()) + ":127.0.0.1:");
  QvoHttpTransportSettings::setConnectTo(connectTo_);
}

RestStore::~RestStore() { QvoHttpTransportSettings::setConnectTo({}); }

std::string RestStore::lastTarget(const std::string& method) const {
  std::string out;
  for (const auto& e : store_->server().journal())
    if (e.method == method) out = e.target;
  return out;
}

std::string RestStore::lastHeader(const std::string& method, const std::string& name) const {
  std::string out;
  bool seen = false;
  for (const auto& e : store_->server().journal()) {
    if (e.method != method) continue;
    seen = true;
    out = e.headers.value(name);
  }
  // The marker tells a method that was never received from a request whose header value is empty.
  return seen ? out : std::string("<no request>");
}

void enableMetrics() {
  static std::once_flag once;
  std::call_once(once, [] {
    QvoStoreCore::getInstance().getMetricsService()->init(3, false, 15, "/nonexistent", "/nonexistent", 2097152,
                                                          100000, false, 16, false, false, false, 600, true);
  });
}

double metricValue(const std::string& name, const std::string& bucket) {
  std::string text = QvoStoreCore::getInstance().getMetricsService()->dumpPrometheus(QvoMetricsDumperType::ALL);
  std::istringstream in(text);
  std::string line;
  // The trailing space ends the name: "reads " matches "reads 5" but not "reads_total 5".
  const std::string plain = name + " ", plainCount = name + "_count ";
  const std::string labelled = name + "{bucket=\"" + bucket + "\"} ";
  const std::string labelledCount = name + "_count{bucket=\"" + bucket + "\"} ";
  const std::string forms[2] = {bucket.empty() ? plain : labelled, bucket.empty() ? plainCount : labelledCount};
  for (; std::getline(in, line);) {
    for (const std::string& form : forms)
      if (line.rfind(form, 0) == 0) return std::stod(line.substr(form.size()));
  }
  return 0;
}

}  // namespace rest_test
