// Shared pieces of the REST call tests: a fake object store of one dialect with a bucket "bkt",
// reached by virtual host through the real object HTTP client with fixed keys, and the process's
// metrics read back from their Prometheus text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_http_options.h"
#include "testing/fake_object_store.h"

namespace rest_test {

class RestStore {
 public:
  explicit RestStore(QvdcObjectType dialect, bool versioned = false);
  ~RestStore();

  qvo::testing::FakeObjectStore& fake() { return *store_; }
  const std::shared_ptr<QvdcObjectHttpOptions>& options() const { return options_; }
  QvdcObjectType dialect() const { return dialect_; }
  bool vos() const { return dialect_ == QvdcObjectType::Vos; }
  // The dialect's header prefix: "x-vos-" or "x-amz-".
  std::string prefix() const { return vos() ? "x-vos-" : "x-amz-"; }
  // Lets requests addressed to another bucket's virtual host reach the fake too.
  void mapBucket(const std::string& bucket);
  // The last request the store received whose method matches (journal order).
  std::string lastTarget(const std::string& method) const;
  std::string lastHeader(const std::string& method, const std::string& name) const;

 private:
  QvdcObjectType dialect_;
  std::unique_ptr<qvo::testing::FakeObjectStore> store_;
  std::shared_ptr<QvdcObjectHttpOptions> options_;
  std::vector<std::string> connectTo_;
};

inline std::shared_ptr<std::string> s(const std::string& text) { return std::make_shared<std::string>(text); }
inline std::shared_ptr<QvdcStoreHandleCtx> newCtx() { return std::make_shared<QvdcStoreHandleCtx>(); }
inline const char* dialectName(QvdcObjectType t) { return t == QvdcObjectType::Vos ? "vos" : "s3"; }

// Starts the process's metrics service at level 3 (once; later calls do nothing).
void enableMetrics();
// A counter's or summary count's value in the Prometheus text: plain when `bucket` is empty,
// else the series labelled with that bucket; for summaries the "_count" sample. 0 when absent.
double metricValue(const std::string& name, const std::string& bucket = "");

}  // namespace rest_test
