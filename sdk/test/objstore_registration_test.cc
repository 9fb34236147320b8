// vos:// and s3:// paths reach the object-store back end through the C interface: the back end
// starts against the fake object store and refuses the file-system operations it does not offer
// yet as failures with a clear status (never success, never a crash).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ccapi/common/qvdc_store_system.h"
#include "core/common/unified_backend_factory.h"
#include "qvo_api.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

struct Status {
  int32_t code;
  std::string message;
};

Status statusOf(qvo_handle_ctx_t ctx) {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  return {qvo_getHandleCtxErrorCode(ctx), msg == nullptr ? std::string("<null>") : std::string(msg)};
}

struct SchemeCase {
  const char* scheme;
  ObjectDialect dialect;
};

class ObjstoreRegistrationTest : public ::testing::TestWithParam<SchemeCase> {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = GetParam().dialect, .credentials = {{"AK", "SK", "", false}}});
    fake_->createBucket("alpha");
    fake_->putObject("alpha", "dir/file", "data");
    const std::string s = GetParam().scheme;
    options_ = qvo_createOptions();
    // The endpoint under the path's own scheme, the rest shared by every object-store scheme.
    const std::map<std::string, std::string> settings = {
        {"fs." + s + ".endpoint", fake_->endpoint()},
        {"fs.qvo.accessKeyId", "AK"},
        {"fs.qvo.accessKeySecret", "SK"},
        {"fs.qvo.https.enable", "false"},
        {"fs.qvo.tmp.data.cleaner.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
    };
    for (const auto& [k, v] : settings) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, root().c_str());
    ctx_ = qvo_createHandleCtx1(store_);
    qvo_init(ctx_, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << statusOf(ctx_).message;
  }

  void TearDown() override {
    qvo_freeHandleCtx(ctx_);
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }

  std::string root() const { return std::string(GetParam().scheme) + "://alpha/"; }
  std::string path(const std::string& rest) const { return root() + rest; }

  // Every call is refused with 4001 and the operation named in the text: an operation the store
  // does not offer yet, or (`never`) one an object store cannot do.
  void expectRefused(const char* words, bool never = false) {
    Status s = statusOf(ctx_);
    EXPECT_EQ(s.code, 4001) << s.message;
    EXPECT_EQ(s.message, never ? std::string("cloud store not support ") + words + " yet"
                               : std::string("current store not support ") + words + " yet.");
  }

  std::unique_ptr<FakeObjectStore> fake_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

TEST_P(ObjstoreRegistrationTest, TheObjectStoreIsTheBackEndOfTheScheme) {
  EXPECT_TRUE(static_cast<bool>(UnifiedBackendFactory::getInstance().find(UnifiedBackendFactory::kObjectStore)));
  qvo_store_type_t type = qvo_getStoreType(ctx_, path("dir/file").c_str());
  ASSERT_NE(type, nullptr) << statusOf(ctx_).message;
  EXPECT_STREQ(qvo_getStoreTypeName(type), "QvdcStore");
  qvo_freeStoreType(type);
}

TEST_P(ObjstoreRegistrationTest, FileSystemOperationsAreRefusedAsFailures) {
  EXPECT_EQ(qvo_getContentSummary(ctx_, path("dir").c_str(), false, nullptr), nullptr);
  expectRefused("get content summary");

  EXPECT_FALSE(qvo_setTimes(ctx_, path("dir/file").c_str(), 1000, 2000, nullptr));
  expectRefused("set times", true);

  EXPECT_FALSE(qvo_truncate(ctx_, path("dir/file").c_str(), 1, nullptr));
  expectRefused("truncate", true);

  qvo_handle_ctx_t streamCtx = qvo_createHandleCtx2(store_, nullptr);
  EXPECT_EQ(qvo_open(streamCtx, path("dir/file").c_str(), 0, 0644, nullptr), nullptr);
  Status s = statusOf(streamCtx);
  EXPECT_NE(s.code, 0);
  qvo_freeHandleCtx(streamCtx);

  // Nothing reached the object store.
  EXPECT_EQ(fake_->listKeys("alpha").size(), 1u);
}

TEST_P(ObjstoreRegistrationTest, ABackEndThatCannotStartFailsTheCall) {
  // No credentials: the back end refuses to start, and the store with it.
  qvo_options_t options = qvo_createOptions();
  const std::string s = GetParam().scheme;
  qvo_setOption(options, ("fs." + s + ".endpoint").c_str(), fake_->endpoint().c_str());
  qvo_setOption(options, "fs.qvo.tmp.data.cleaner.enable", "false");
  qvo_store_t store = qvo_createStore(options, root().c_str());
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_init(ctx, "tester");
  Status st = statusOf(ctx);
  EXPECT_EQ(st.code, 1001) << st.message;
  EXPECT_NE(st.message.find("Init credential failed"), std::string::npos) << st.message;
  EXPECT_EQ(qvo_getFileStatus(ctx, path("dir/file").c_str(), nullptr), nullptr);
  EXPECT_NE(qvo_getHandleCtxErrorCode(ctx), 0);
  qvo_freeHandleCtx(ctx);
  qvo_destroyStore(store);
  qvo_freeStore(store);
  qvo_freeOptions(options);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjstoreRegistrationTest,
                         ::testing::Values(SchemeCase{"vos", ObjectDialect::kVos}, SchemeCase{"s3", ObjectDialect::kS3},
                                           SchemeCase{"s3a", ObjectDialect::kS3}),
                         [](const ::testing::TestParamInfo<SchemeCase>& info) { return std::string(info.param.scheme); });

}  // namespace
