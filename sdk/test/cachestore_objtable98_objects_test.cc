// Put object and complete multipart upload through the C interface with the cache engine on: the
// object lands in the fake object store, then the cache completes the file entry of the path at
// the fake cache cluster's namespace (length -1; the upload id only for the multipart upload).
// A refused complete becomes the caller's status; a path without a cache set is the back end's
// alone.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/http/qvo_http_transport_settings.h"
#include "qvo_api.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"
#include "testing/fake_object_store.h"

namespace objtable98_objects_test {

std::string messageOf(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return m ? m : "<null>";
}

qvtest::CacheSetEntry cacheSet(const std::string& name, const std::string& realPath) {
  qvtest::CacheSetEntry e;
  e.name = name;
  e.path = "/" + name;
  e.real_path = realPath;
  e.cache_strategy = 0;
  e.write_policy = 0;
  e.read_cache_replica = 1;
  e.write_cache_replica = 1;
  return e;
}

class CacheObjectsCapiTest : public ::testing::Test {
 protected:
  static qvtest::FakeCacheCluster::Options clusterOptions() {
    qvtest::FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    return o;
  }

  CacheObjectsCapiTest()
      : objects_(qvo::testing::FakeObjectStore::Options{.dialect = qvo::testing::ObjectDialect::kVos,
                                                        .credentials = {{"AK", "SK", "", false}}}),
        cluster_(clusterOptions()),
        ns_(cluster_) {}

  void SetUp() override {
    objects_.createBucket("alpha");
    port_ = std::to_string(objects_.server().port());
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port_ + ":127.0.0.1:"}));
    qvtest::CacheClusterView view;
    view.cache_sets = {cacheSet("warm", "vos://alpha/warm")};
    view.mount_version = 1;
    cluster_.setView(view);
    options_ = qvo_createOptions();
    const std::string endpoint = "localhost:" + port_;
    const std::map<std::string, std::string> settings = {
        {"fs.vos.endpoint", endpoint},
        {"fs.vos.accessKeyId", "AK"},
        {"fs.vos.accessKeySecret", "SK"},
        {"fs.qvo.https.enable", "false"},
        {"fs.qvo.retry.count", "0"},
        {"fs.qvo.tmp.data.cleaner.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
        {"fs.xengine", "vozedevo"},
        {"fs.vozedevo.namespace.rpc.address", cluster_.address(qvtest::CacheService::kNamespace)},
        {"fs.vozedevo.namespace.heartbeat.interval", "20"},
        {"fs.vozedevo.tmp.data.cleaner.enable", "false"},
        {"fs.vozedevo.vos.bucket.alpha.endpoint", endpoint},
        {"fs.vozedevo.vos.bucket.alpha.accessKeyId", "AK"},
        {"fs.vozedevo.vos.bucket.alpha.accessKeySecret", "SK"},
        {"fs.vozedevo.filestore.https.enable", "false"},
    };
    for (const auto& [k, v] : settings) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, "vos://alpha/");
    ctx_ = qvo_createHandleCtx1(store_);
    qvo_init(ctx_, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << messageOf(ctx_);
    ASSERT_TRUE(cacheSetsArrived());
    ns_.clearRequests();
  }

  void TearDown() override {
    qvo_freeHandleCtx(ctx_);
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }

  // The cache learns its cache sets by heartbeat: put probe objects until one is completed.
  bool cacheSetsArrived() {
    const std::string probe = "vos://alpha/warm/probe";
    ns_.putFile(converted("warm/probe"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
      qvo_putObject(ctx, probe.c_str(), "p", 1, nullptr);
      qvo_freeHandleCtx(ctx);
      if (!ns_.requests(3038).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // A key of the bucket as the cache names it at the namespace: the endpoint completed.
  std::string converted(const std::string& key) const { return "vos://alpha.localhost:" + port_ + "/" + key; }

  qvo::testing::FakeObjectStore objects_;
  qvtest::FakeCacheCluster cluster_;
  qvtest::FakeCacheNamespace ns_;
  std::string port_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

// The object is stored, then completed at the namespace by path: length -1, no file id, no upload
// id. Without a cache set for the path the back end's success stands and nothing is sent; a
// refused complete is the caller's status although the object is stored.
TEST_F(CacheObjectsCapiTest, PutObjectCompletesTheCacheEntry) {
  struct Case {
    const char* name;
    std::string key;
    bool known;  // the namespace knows the file
    int32_t code;
    bool sent;
  };
  const Case cases[] = {
      {"under a cache set", "warm/a", true, 0, true},
      {"no cache set", "cold/b", false, 0, false},
      {"the namespace does not know the file", "warm/c", false, 3001, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns_.clearRequests();
    if (c.known) ns_.putFile(converted(c.key));
    const std::string path = "vos://alpha/" + c.key;
    const std::string data = "bytes of " + c.key;
    const int64_t n = qvo_putObject(ctx_, path.c_str(), data.data(), static_cast<int64_t>(data.size()), nullptr);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), c.code) << messageOf(ctx_);
    if (c.code == 0) {
      EXPECT_EQ(n, static_cast<int64_t>(data.size()));
    }
    auto stored = objects_.objectData("alpha", c.key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, data);
    const auto completes = ns_.requests(3038);
    ASSERT_EQ(completes.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(completes[0].path, converted(c.key));
      EXPECT_EQ(completes[0].fields.at("length"), "-1");
      EXPECT_EQ(completes[0].fields.count("fileId"), 0u);
      EXPECT_EQ(completes[0].fields.count("uploadId"), 0u);
    }
    qvo_freeHandleCtx(ctx_);
    ctx_ = qvo_createHandleCtx1(store_);
  }
}

// A completed multipart upload hands the object store's upload id to the complete request.
TEST_F(CacheObjectsCapiTest, CompleteMultipartUploadSendsTheUploadId) {
  const std::string key = "warm/mpu";
  const std::string path = "vos://alpha/" + key;
  ns_.putFile(converted(key));
  qvo_initiate_multipart_upload_result_t init = qvo_initMultipartUpload(ctx_, path.c_str(), nullptr);
  ASSERT_NE(init, nullptr) << messageOf(ctx_);
  const std::string uploadId = qvo_getInitiateMultipartUploadResultUploadId(init);
  const std::string part = "one part";
  qvo_object_part_info_t info =
      qvo_uploadPart(ctx_, path.c_str(), uploadId.c_str(), 1, part.data(), static_cast<int64_t>(part.size()), nullptr);
  ASSERT_NE(info, nullptr) << messageOf(ctx_);
  qvo_object_part_info_list_t parts = qvo_createObjectPartInfos();
  qvo_appendObjectPartInfo(parts, info);
  ns_.clearRequests();
  qvo_complete_multipart_upload_result_t done =
      qvo_completeMultipartUpload(ctx_, path.c_str(), uploadId.c_str(), parts, nullptr);
  EXPECT_NE(done, nullptr);
  ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << messageOf(ctx_);
  auto stored = objects_.objectData("alpha", key);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, part);
  const auto completes = ns_.requests(3038);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0].path, converted(key));
  EXPECT_EQ(completes[0].fields.at("length"), "-1");
  ASSERT_EQ(completes[0].fields.count("uploadId"), 1u);
  EXPECT_EQ(completes[0].fields.at("uploadId"), uploadId);
  EXPECT_EQ(ns_.filelet(converted(key))->upload_id, uploadId);
  if (done) qvo_freeCompleteMultipartUploadResult(done);
  qvo_freeObjectPartInfos(parts);
  qvo_freeObjectPartInfo(info);
  qvo_freeInitiateMultipartUploadResult(init);
}

}  // namespace objtable98_objects_test
