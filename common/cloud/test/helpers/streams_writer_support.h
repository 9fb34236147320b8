// Shared pieces of the object writer tests: a fake store of one dialect (bucket "bkt"), a private
// staging directory, store configurations and HTTP options for the writers, deterministic data
// and the store's journal read back as the writer's request sequence.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_http_options.h"
#include "helpers/rest_test_support.h"

namespace writer_test {

constexpr int64_t kWriterMiB = 1048576;

class WriterEnv {
 public:
  explicit WriterEnv(QvdcObjectType dialect);
  ~WriterEnv();

  rest_test::RestStore& rest() { return *rest_; }
  qvo::testing::FakeObjectStore& fake() { return rest_->fake(); }
  QvdcObjectType dialect() const { return rest_->dialect(); }
  bool vos() const { return rest_->vos(); }
  // A private directory (0700) made for this test and removed with everything in it.
  const std::string& tmpDir() const { return tmpDir_; }

  // A store configuration: blocklets of 1 MiB staged in tmpDir(), then `settings` (keys without
  // prefix, e.g. "array.block.enable").
  std::shared_ptr<QvdcStoreConfig> config(const std::map<std::string, std::string>& settings = {}) const;
  // New HTTP options for the fake store: thread-pool or coroutine part uploads, with or without
  // file-backed bodies.
  std::shared_ptr<QvdcObjectHttpOptions> options(bool asyncUpload = false, bool sendFile = false) const;

  // Files under tmpDir() (recursively), as paths relative to it.
  std::vector<std::string> stagedFiles() const;

 private:
  std::unique_ptr<rest_test::RestStore> rest_;
  std::string tmpDir_;
};

// n bytes that differ with the seed and the offset.
std::string writerPattern(size_t n, uint32_t seed = 1);
std::string writerCrcText(const std::string& data);
std::string writerMsg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx);
std::shared_ptr<std::string> writerStr(const std::string& s);

// The store's journal as the writer's requests, parts sorted by number:
// "put <size>", "initiate", "part <n> <size>", "complete", "abort", "head", "delete", "copy",
// "append <position> <size>", "get"; other requests as "<method> <target>".
std::vector<std::string> writerRequests(qvo::testing::FakeObjectStore& store);

}  // namespace writer_test
