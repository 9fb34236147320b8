// Shared pieces of the directory-operation tests: the fake object store of one dialect (bucket
// "bkt", see rest_test_support.h) with the task scheduler held to a given parallelism, and the
// store's operation log as compact texts.
#pragma once

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "helpers/rest_test_support.h"

namespace objdir_test {

struct DirParam {
  QvdcObjectType dialect;
  int parallelism;
};

inline std::string dirParamName(const ::testing::TestParamInfo<DirParam>& info) {
  return std::string(rest_test::dialectName(info.param.dialect)) + "_p" + std::to_string(info.param.parallelism);
}

inline auto allDirParams() {
  return ::testing::Values(DirParam{QvdcObjectType::Vos, 1}, DirParam{QvdcObjectType::Vos, 2},
                           DirParam{QvdcObjectType::S3, 1}, DirParam{QvdcObjectType::S3, 2});
}

class DirStoreTest : public ::testing::TestWithParam<DirParam> {
 protected:
  virtual bool versioned() const { return false; }
  void SetUp() override {
    control_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                     static_cast<size_t>(GetParam().parallelism));
    store_ = std::make_unique<rest_test::RestStore>(GetParam().dialect, versioned());
  }
  void TearDown() override {
    store_.reset();
    control_.reset();
  }

 public:  // for the set-up functions of case tables
  rest_test::RestStore& rs() { return *store_; }
  qvo::testing::FakeObjectStore& fake() { return store_->fake(); }
  bool vos() const { return GetParam().dialect == QvdcObjectType::Vos; }
  // The object probe's operation name in this dialect.
  const char* probeOp() const { return vos() ? "GetObjectMeta" : "HeadObject"; }

  void put(const std::string& key, const std::string& data = "") { fake().putObject("bkt", key, data); }
  // The operations since the last clear, as compact texts; only those named `name` when given.
  std::vector<std::string> ops(const std::string& name = "") const {
    std::vector<std::string> out;
    for (const auto& op : store_->fake().operations())
      if (name.empty() || op.name == name) out.push_back(op.describe());
    return out;
  }
  void clearOps() { fake().clearOperations(); }
  std::vector<std::string> keysLeft() const { return store_->fake().listKeys("bkt"); }

  static std::string errText(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
    auto m = ctx->getErrMsg();
    return std::to_string(ctx->getErrCode()) + " " + (m ? *m : std::string("<null>"));
  }

 private:
  std::unique_ptr<tbb::global_control> control_;
  std::unique_ptr<rest_test::RestStore> store_;
};

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace objdir_test
