// A store rooted on one scheme serves object paths of another: the back end of such a path is
// made for the path's own scheme and bucket, not for the root's URI.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/http/qvo_http_transport_settings.h"
#include "qvo_api.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

// Puts an object through a store rooted elsewhere, reads it back and asks for the store type of
// its path. SetUp starts one fake store in the dialect of the path's scheme, points both endpoints
// at it and opens a single handle context, which the test uses for its calls. The get depends on
// the put before it, since both use the key dir/k.
struct ForeignRootCase {
  const char* root;
  const char* scheme;
  ObjectDialect dialect;
};

// A null message becomes "<null>", because building a std::string from a null pointer is
// undefined.
std::string foreignRootMessage(qvo_handle_ctx_t ctx) {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  return msg == nullptr ? std::string("<null>") : std::string(msg);
}

class MendForeignRootTest : public ::testing::TestWithParam<ForeignRootCase> {
 protected:
  // The fake comes first because its port goes into the connect rule and the endpoints; options,
  // store and context follow, each needing the one before.
  void SetUp() override {
    fake_ = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = GetParam().dialect, .credentials = {{"AK", "SK", "", false}}});
    fake_->createBucket("alpha");
    const std::string port = std::to_string(fake_->server().port());
    // Virtual-host addressing: alpha.localhost goes to the fake on the loopback address.
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"}));
    options_ = qvo_createOptions();
    // Both schemes get the same endpoint, so the one fake answers whichever scheme the path has.
    // With no retries, a failed request shows at once.
    const std::map<std::string, std::string> settings = {
        {"fs.vos.endpoint", "localhost:" + port},
        {"fs.s3.endpoint", "localhost:" + port},
        {"fs.qvo.accessKeyId", "AK"},
        {"fs.qvo.accessKeySecret", "SK"},
        {"fs.qvo.https.enable", "false"},
        {"fs.qvo.retry.count", "0"},
        {"fs.qvo.tmp.data.cleaner.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
    };
    for (const auto& [k, v] : settings) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, GetParam().root);
    ctx_ = qvo_createHandleCtx1(store_);
    qvo_init(ctx_, "tester");
    // If this fails, the test body is skipped but TearDown still runs.
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << foreignRootMessage(ctx_);
  }

  void TearDown() override {
    // Released in the reverse order of creation, with the store destroyed before its handle is
    // freed.
    qvo_freeHandleCtx(ctx_);
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }

  std::string path(const std::string& key) const { return std::string(GetParam().scheme) + "://alpha/" + key; }

  // Destroyed with the fixture object, after TearDown, so the fake outlives the store that talks
  // to it.
  std::unique_ptr<FakeObjectStore> fake_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

TEST_P(MendForeignRootTest, ObjectCallsReachTheStoreOfThePathsScheme) {
  const std::string data = "bytes of another scheme";
  EXPECT_EQ(qvo_putObject(ctx_, path("dir/k").c_str(), data.data(), static_cast<int64_t>(data.size()), nullptr),
            static_cast<int64_t>(data.size()))
      << foreignRootMessage(ctx_);
  ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << foreignRootMessage(ctx_);

  // Sized to the 23 bytes written and filled with zeros, so a get that reports success without
  // filling the buffer fails the comparison below.
  std::string back(data.size(), '\0');
  EXPECT_EQ(qvo_getObject(ctx_, path("dir/k").c_str(), back.data(), static_cast<int64_t>(back.size()), 0, nullptr),
            static_cast<int64_t>(data.size()))
      << foreignRootMessage(ctx_);
  EXPECT_EQ(back, data);
  qvo_store_type_t type = qvo_getStoreType(ctx_, path("dir/k").c_str());
  ASSERT_NE(type, nullptr) << foreignRootMessage(ctx_);
  EXPECT_STREQ(qvo_getStoreTypeName(type), "QvdcStore");
  qvo_freeStoreType(type);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, MendForeignRootTest,
    ::testing::Values(ForeignRootCase{"local:///", "vos", ObjectDialect::kVos},
                      ForeignRootCase{"local:///", "s3", ObjectDialect::kS3},
                      ForeignRootCase{"vos://other/", "s3", ObjectDialect::kS3}),
    [](const ::testing::TestParamInfo<ForeignRootCase>& info) {
      // Only the root's first letter is looked at, giving LocalRoot_vos, LocalRoot_s3 and
      // VosRoot_s3. Names must stay unique within the suite, and any root not starting with 'l' is
      // labelled Vos.
      return std::string(info.param.root[0] == 'l' ? "Local" : "Vos") + "Root_" + info.param.scheme;
    });

}  // namespace
