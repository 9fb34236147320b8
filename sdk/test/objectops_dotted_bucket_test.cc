// A bucket whose name holds dots, through the C interface: every call acts on the bucket the object
// store resolves from the host, never on the host's text before its first dot. Bucket "my" holds a
// decoy object under the same key, so a call that reaches it shows.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/http/qvo_http_transport_settings.h"
#include "objectops_fixture.h"
#include "qvo_api.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

// Drives the C interface with paths whose host has dots and checks both the outcome of each call
// and the buckets the fake store was asked for. SetUp starts a fake with three buckets, sends
// their virtual hosts to it and opens a store on the case's root. The tests then build paths from
// the case's host and read the fake's operation log after the calls. One suite expects the
// resolved bucket and no other in that log, while the second expects a refusal with an empty log.
std::string dottedMessage(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return m == nullptr ? "<null>" : m;
}

struct DottedCase {
  // Also serves as the suffix of the test's name, so it must be unique within its suite and made
  // of letters, digits or underscores.
  const char* name;
  ObjectDialect dialect;
  const char* scheme;
  const char* endpoint;  // the fake's virtual-host suffix and the configured endpoint (plus port)
  const char* root;
  const char* host;    // host of the paths the calls name
  const char* bucket;  // the bucket they must act on
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// the struct's raw bytes.
void PrintTo(const DottedCase& c, std::ostream* os) { *os << c.name; }

class MendDottedBucket : public ::testing::TestWithParam<DottedCase> {
 protected:
  void SetUp() override {
    const DottedCase& c = GetParam();
    fake_ = std::make_unique<FakeObjectStore>(FakeObjectStore::Options{
        .dialect = c.dialect, .credentials = {{"AK", "SK", "", false}}, .endpoint = c.endpoint});
    const std::string port = std::to_string(fake_->server().port());
    std::vector<std::string> rules;
    for (const char* b : {"my.bucket", "my", "alpha"}) {
      fake_->createBucket(b);
      rules.push_back(std::string(b) + "." + c.endpoint + "::127.0.0.1:" + port);
    }
    fake_->putObject("my", "k", "decoy");
    // A static setting that does not belong to one store, so each SetUp passes rules with the port
    // of its own fake. It has to be in place before qvo_init, which may already send requests.
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo(rules));
    options_ = qvo_createOptions();
    for (const auto& [k, v] : objectOpsSettings(c.scheme, std::string(c.endpoint) + ":" + port)) {
      qvo_setOption(options_, k.c_str(), v.c_str());
    }
    store_ = qvo_createStore(options_, c.root);
    ctx_ = qvo_createHandleCtx1(store_);
    qvo_init(ctx_, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << dottedMessage(ctx_);
    // Drops whatever the store's start asked for, so the first bucketsAsked() covers the test's
    // own calls.
    fake_->clearOperations();
  }
  void TearDown() override {
    // The context goes before the store it was made from. fake_ is a member and is destroyed after
    // TearDown, so its server is still there while the store shuts down.
    qvo_freeHandleCtx(ctx_);
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }
  std::string path(const std::string& key) const {
    return std::string(GetParam().scheme) + "://" + GetParam().host + "/" + key;
  }
  // Buckets the requests since the last call named; the log is cleared.
  std::set<std::string> bucketsAsked() {
    // A set, because one call may send several requests: repeats of a bucket collapse, while a
    // second bucket stays visible.
    std::set<std::string> buckets;
    for (const auto& op : fake_->operations()) buckets.insert(op.bucket);
    fake_->clearOperations();
    return buckets;
  }

  std::unique_ptr<FakeObjectStore> fake_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

TEST_P(MendDottedBucket, EveryCallActsOnTheBucketTheStoreResolves) {
  const std::string bucket = GetParam().bucket;
  const bool vendor = GetParam().dialect == ObjectDialect::kVos;
  // The order matters. The put creates the 5-byte "k" that the following calls read, copy and
  // measure, and the delete comes last because it removes it.
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"put", [&] { return qvo_putObject(ctx_, path("k").c_str(), "hello", 5, nullptr) == 5; }},
      {"get",
       [&] {
         // Eight zeroed bytes for five characters keep the text terminated for the comparison.
         char back[8] = {};
         return qvo_getObject(ctx_, path("k").c_str(), back, 5, 0, nullptr) == 5 && std::string(back) == "hello";
       }},
      {"copy",
       [&] {
         qvo_copy_object_result_t r = qvo_copyObject(ctx_, path("k").c_str(), path("k2").c_str(), nullptr);
         qvo_freeCopyObjectResult(r);
         // Looks for the copy in the expected bucket itself, so a copy that landed elsewhere fails
         // here even if the call reported success.
         return r != nullptr && fake_->objectData(bucket, "k2") == std::optional<std::string>("hello");
       }},
      {"list objects",
       [&] {
         qvo_list_objects_result_t r = qvo_listObjects(ctx_, path("").c_str(), "/", nullptr, 100, nullptr);
         const bool ok = r != nullptr;
         qvo_freeListObjectsResult(r);
         return ok;
       }},
      {"status",
       [&] {
         qvo_file_status_t st = qvo_getFileStatus(ctx_, path("k").c_str(), nullptr);
         const bool ok = st != nullptr && qvo_getFileStatusSize(st) == 5;
         qvo_freeFileStatus(st);
         return ok;
       }},
      {"list dir",
       [&] {
         qvo_list_dir_result_t r = qvo_listDir(ctx_, path("").c_str(), false, nullptr);
         const bool ok = r != nullptr;
         qvo_freeListDirResult(r);
         return ok;
       }},
      {"stream read",
       [&] {
         qvo_io_context_t io = qvo_open(ctx_, path("k").c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
         if (io == nullptr) return false;
         // Reading needs a context bound to the open stream. A read error is therefore kept in h,
         // while the failure text printed by the loop comes from ctx_.
         qvo_handle_ctx_t h = qvo_createHandleCtx2(store_, io);
         char back[8] = {};
         const bool ok = qvo_read(h, back, 5, nullptr) == 5 && std::string(back) == "hello";
         qvo_close(h, nullptr);
         qvo_freeHandleCtx(h);
         qvo_freeIOContext(io);
         return ok;
       }},
      {"object meta",
       [&] {
         // No request is made for S3, so the loop must not expect a bucket for this entry.
         if (!vendor) return true;
         qvo_get_object_meta_result_t m = qvo_getObjectMeta(ctx_, path("k").c_str(), nullptr);
         const bool ok = m != nullptr && qvo_getObjectMetaSize(m) == 5;
         qvo_freeGetObjectMetaResult(m);
         return ok;
       }},
      {"delete",
       [&] {
         qvo_delete_object_result_t r = qvo_deleteObject(ctx_, path("k").c_str(), nullptr);
         qvo_freeDeleteObjectResult(r);
         return r != nullptr && !fake_->objectData(bucket, "k").has_value();
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(call()) << qvo_getHandleCtxErrorCode(ctx_) << " " << dottedMessage(ctx_);
    // Taken after each call, since this also empties the log for the next one.
    const std::set<std::string> asked = bucketsAsked();
    if (!vendor && std::string(name) == "object meta") continue;
    // Exact equality fails for a request to "my", and also for a call that sent no request at all.
    EXPECT_EQ(asked, std::set<std::string>{bucket});
  }
  // The decoy must keep its bytes, and "k" must be the sole key in "my", so neither the put, the
  // copy to "k2" nor the delete went there.
  EXPECT_EQ(fake_->objectData("my", "k"), std::optional<std::string>("decoy"));
  EXPECT_EQ(fake_->listKeys("my"), std::vector<std::string>{"k"});
}

// Two S3 cases open the store on "alpha" but name "my.bucket" in the path, so the path's host must
// win over the root. The vendor case expects "alpha" from a host of bucket plus endpoint.
INSTANTIATE_TEST_SUITE_P(
    Hosts, MendDottedBucket,
    ::testing::Values(
        DottedCase{"S3DottedPathUnderOtherRoot", ObjectDialect::kS3, "s3", "localhost", "s3://alpha/", "my.bucket",
                   "my.bucket"},
        DottedCase{"S3DottedRoot", ObjectDialect::kS3, "s3", "localhost", "s3://my.bucket/", "my.bucket", "my.bucket"},
        // A regional S3 host names the bucket before it; the configured endpoint serves it.
        DottedCase{"S3DottedBucketAtRegionalHost", ObjectDialect::kS3, "s3", "localhost", "s3://alpha/",
                   "my.bucket.s3.us-east-1.amazonaws.com", "my.bucket"},
        // The vendor's "<bucket>.<endpoint>" host keeps naming the bucket before the endpoint.
        DottedCase{"VendorBucketAtVendorEndpoint", ObjectDialect::kVos, "vos", "vos-test.corvanecs.com",
                   "vos://alpha/", "alpha.vos-test.corvanecs.com", "alpha"}),
    [](const ::testing::TestParamInfo<DottedCase>& info) { return std::string(info.param.name); });

// A vendor path's host names "<bucket>.<endpoint>": a dotted host whose rest is no endpoint the
// options or the vendor know is refused before any request, never served from bucket "my".
class MendDottedVendorHost : public MendDottedBucket {};

// Has a fixture of its own because parameters are tied to a suite and this host must be refused,
// not resolved. Cut at its first dot, "my.bucket" would give bucket "my", where the decoy "k"
// waits.
TEST_P(MendDottedVendorHost, IsRefusedBeforeAnyRequest) {
  char back[8] = {};
  qvo_putObject(ctx_, path("k").c_str(), "hello", 5, nullptr);  // answers the length, whatever the outcome
  // Read straight after the call, because the next call on ctx_ replaces the status.
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 4112) << dottedMessage(ctx_);
  EXPECT_LT(qvo_getObject(ctx_, path("k").c_str(), back, 5, 0, nullptr), 0);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 4112) << dottedMessage(ctx_);
  qvo_file_status_t st = qvo_getFileStatus(ctx_, path("k").c_str(), nullptr);
  EXPECT_EQ(st, nullptr);
  qvo_freeFileStatus(st);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 4112) << dottedMessage(ctx_);
  qvo_io_context_t io = qvo_open(ctx_, path("k").c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
  EXPECT_EQ(io, nullptr);
  if (io != nullptr) qvo_freeIOContext(io);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 4112) << dottedMessage(ctx_);
  // The log has not been emptied since SetUp, so this one check covers the put, the get, the
  // status call and the open together.
  EXPECT_TRUE(bucketsAsked().empty());
  EXPECT_EQ(fake_->listKeys("my"), std::vector<std::string>{"k"});
}

// The test does not read the bucket field of this case, since no bucket may be asked.
INSTANTIATE_TEST_SUITE_P(Hosts, MendDottedVendorHost,
                         ::testing::Values(DottedCase{"VendorDottedHost", ObjectDialect::kVos, "vos", "localhost",
                                                      "vos://alpha/", "my.bucket", "my.bucket"}),
                         [](const ::testing::TestParamInfo<DottedCase>& info) { return std::string(info.param.name); });

}  // namespace
