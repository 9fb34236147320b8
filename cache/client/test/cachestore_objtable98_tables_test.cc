// The cache store's object and cache tables as the store registers them: every refused object
// call with its text, put object and complete multipart upload as complete requests the fake
// namespace logs (length -1, an upload id only for the multipart upload), the mount-point listing
// and the cache operations the store does not offer.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cachefs_fixture.h"
#include "call/qvfsx_call_common.h"
#include "core/qvo_cache_operation.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_path.h"
#include "testing/log_capture.h"
#include "core/vev2_glog.h"

namespace objtable98_tables_test {

using cachefs::str;

std::string messageOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  return ctx->getErrMsg() ? *ctx->getErrMsg() : "";
}

// Sets the verbosity flag for one scope.
class Verbosity {
 public:
  explicit Verbosity(int32_t v) : _saved(FLAGS_v.load()) { FLAGS_v.store(v); }
  ~Verbosity() { FLAGS_v.store(_saved); }

 private:
  int32_t _saved;
};

class ObjTableStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    _fake = new cachefs::CacheFsCluster();
    _store = _fake->store();
    _asyncStore = _fake->store({{"vozedevo.async.enable", "true"}});
    ASSERT_TRUE(cachefs::CacheFsCluster::waitForSets(_store, cachefs::standardSets().size()));
    ASSERT_TRUE(cachefs::CacheFsCluster::waitForSets(_asyncStore, cachefs::standardSets().size()));
  }
  static void TearDownTestSuite() {
    _store.reset();
    _asyncStore.reset();
    delete _fake;
  }
  void SetUp() override {
    _fake->ns.clearRequests();
    _fake->cluster.clearFaults();
  }

  static std::shared_ptr<QvoObjectOperation> objects(const std::shared_ptr<QvfsxStoreSystem>& store) {
    return std::dynamic_pointer_cast<QvoObjectOperation>(store->getStoreOperation(QvoObjectOperation::kFamily));
  }
  static std::shared_ptr<QvoCacheOperation> caches(const std::shared_ptr<QvfsxStoreSystem>& store) {
    return std::dynamic_pointer_cast<QvoCacheOperation>(store->getStoreOperation(QvoCacheOperation::kFamily));
  }
  // The path as the path check converts it for the namespace.
  static std::string converted(const std::string& path) {
    auto ctx = cachefs::CacheFsCluster::handle(_store);
    cachefs::StrPtr out;
    QvfsxCallCommon2::checkAndConvertPath(ctx, str(path), out);
    EXPECT_TRUE(ctx->isOk()) << messageOf(ctx);
    return out ? *out : "";
  }

  // Runs put object or complete multipart upload as the store's perform does; the put carries a
  // body and the complete a part list, which must stay behind. An empty path is left unset, a
  // null upload id too. True when the call's result is empty afterwards.
  static bool putOrComplete(const std::shared_ptr<QvfsxStoreSystem>& store,
                            const std::shared_ptr<QvfsxStoreHandleCtx>& ctx, bool multipart, const std::string& path,
                            const char* uploadId) {
    auto table = objects(store);
    if (multipart) {
      auto options = table->completeMultipartUploadOptions(ctx);
      if (!path.empty()) options->setPath(str(path));
      if (uploadId) options->setUploadId(str(uploadId));
      options->setParts(std::make_shared<QvoObjectPartInfoList>(2));
      auto call = table->completeMultipartUploadCall(ctx, options);
      EXPECT_NE(call, nullptr);
      store->perform(ctx, call);
      return call && call->getResult() == nullptr;
    }
    auto options = table->putObjectOptions(ctx);
    if (!path.empty()) options->setPath(str(path));
    options->setBodyView("object bytes that stay with the back end");
    auto call = table->putObjectCall(ctx, options);
    EXPECT_NE(call, nullptr);
    store->perform(ctx, call);
    return call && call->getResult() == nullptr;
  }

  static cachefs::CacheFsCluster* _fake;
  static std::shared_ptr<QvfsxStoreSystem> _store;
  static std::shared_ptr<QvfsxStoreSystem> _asyncStore;
};

cachefs::CacheFsCluster* ObjTableStoreTest::_fake = nullptr;
std::shared_ptr<QvfsxStoreSystem> ObjTableStoreTest::_store;
std::shared_ptr<QvfsxStoreSystem> ObjTableStoreTest::_asyncStore;

// Every object operation, in slot order: the options maker always gives a record and leaves the
// handle context OK; the call maker offers put object and complete multipart upload and refuses
// the others with 4001 and their own text.
TEST_F(ObjTableStoreTest, EveryObjectCallIsOfferedOrRefusedWithItsText) {
  const std::map<std::string, std::string> refused = {
      {"getBucketInfo", "get bucket info"},
      {"putArchiveDirectRead", "put archive direct read"},
      {"getArchiveDirectRead", "get archive direct read"},
      {"appendObject", "append"},
      {"initiateMultipartUpload", "init mpu"},
      {"uploadPart", "upload part"},
      {"abortMultipartUpload", "abort mpu"},
      {"listMultipartUploads", "list mpu"},
      {"listParts", "list parts"},
      {"uploadPartCopy", "upload part copy"},
      {"getObject", "get object"},
      {"getObjectMeta", "get object meta"},
      {"headObject", "head object"},
      {"copyObject", "copy object"},
      {"deleteObject", "delete object"},
      {"deleteMultipleObjects", "delete multi objects"},
      {"listObjects", "list objects"},
      {"listObjectsV2", "list objects v2"},
      {"listObjectVersions", "list objects versions"},
      {"putObjectTagging", "put object tagging"},
      {"getObjectTagging", "get object tagging"},
      {"deleteObjectTagging", "del object tagging"},
      {"putSymlink", "put symlink"},
      {"getSymlink", "get symlink"},
      {"restoreObject", "restore object"},
  };
  auto table = objects(_store);
  ASSERT_NE(table, nullptr);
  std::size_t seen = 0;
  std::size_t offered = 0;
#define OBJTABLE98_CHECK(lower, Upper, ResultT, init)                                             \
  {                                                                                               \
    SCOPED_TRACE(#lower);                                                                         \
    ++seen;                                                                                       \
    auto ctx = cachefs::CacheFsCluster::handle(_store);                                           \
    auto options = table->lower##Options(ctx);                                                    \
    ASSERT_NE(options, nullptr);                                                                  \
    EXPECT_TRUE(ctx->isOk());                                                                     \
    options->setPath(str("tarvo://ns/data/o"));                                                   \
    auto call = table->lower##Call(ctx, options);                                                 \
    const auto it = refused.find(#lower);                                                         \
    if (it == refused.end()) {                                                                    \
      ++offered;                                                                                  \
      EXPECT_NE(call, nullptr);                                                                   \
      EXPECT_TRUE(ctx->isOk()) << messageOf(ctx);                                                 \
    } else {                                                                                      \
      EXPECT_EQ(call, nullptr);                                                                   \
      EXPECT_EQ(ctx->getErrCode(), 4001);                                                         \
      EXPECT_EQ(messageOf(ctx), "cache store not support " + it->second + " yet.");               \
    }                                                                                             \
  }
  QVO_OBJECT_OPERATIONS(OBJTABLE98_CHECK)
#undef OBJTABLE98_CHECK
  EXPECT_EQ(seen, refused.size() + 2);
  EXPECT_EQ(offered, 2u);
  EXPECT_TRUE(_fake->ns.requests().empty());
}

// Put object and complete multipart upload send one complete request for the converted path:
// length -1, no file id, the upload id only for the multipart upload; body and part list stay
// behind, and the call's result stays empty. The same on a store that runs calls asynchronously.
TEST_F(ObjTableStoreTest, PutAndCompleteSendTheCompleteRequest) {
  struct Case {
    const char* name;
    bool multipart;
    std::string path;       // as the caller gives it
    std::string backend;    // what it resolves to
    const char* uploadId;   // null: none set
  };
  const Case cases[] = {
      {"put object on a backend path", false, "vos://bkt/dist/put-a", "vos://bkt/dist/put-a", nullptr},
      {"put object through a mount", false, "tarvo://ns/data/put-b", "vos://bkt/dist/put-b", nullptr},
      {"complete with an upload id", true, "tarvo://ns/data/mpu-c", "vos://bkt/dist/mpu-c", "upload-c"},
      {"complete without an upload id", true, "vos://bkt/dist/mpu-d", "vos://bkt/dist/mpu-d", nullptr},
  };
  for (const auto& store : {_store, _asyncStore}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (store == _asyncStore ? ", asynchronous" : ""));
      const std::string target = converted(c.backend);
      _fake->ns.putFile(target);
      _fake->ns.clearRequests();
      auto ctx = cachefs::CacheFsCluster::handle(store);
      const bool emptyResult = putOrComplete(store, ctx, c.multipart, c.path, c.uploadId);
      ASSERT_TRUE(ctx->isOk()) << messageOf(ctx);
      EXPECT_TRUE(emptyResult);
      const auto all = _fake->ns.requests();
      ASSERT_EQ(all.size(), 1u);
      ASSERT_EQ(all[0].method_id, 3038);
      EXPECT_EQ(all[0].path, target);
      EXPECT_EQ(all[0].fields.at("length"), "-1");
      EXPECT_EQ(all[0].fields.count("fileId"), 0u);
      if (c.uploadId) {
        ASSERT_EQ(all[0].fields.count("uploadId"), 1u);
        EXPECT_EQ(all[0].fields.at("uploadId"), c.uploadId);
        EXPECT_EQ(_fake->ns.filelet(target)->upload_id, c.uploadId);
      } else {
        EXPECT_EQ(all[0].fields.count("uploadId"), 0u);
      }
    }
  }
}

// A path that does not resolve keeps the resolution's status, logs it once as a warning and sends
// nothing; a refused complete leaves the call logic's status.
TEST_F(ObjTableStoreTest, PutAndCompleteFailures) {
  struct Case {
    const char* name;
    std::string path;
    int32_t code;
    std::string message;  // a part of it
    bool sent;
  };
  const std::string unknown = "vos://bkt/dist/unknown-file";
  const Case cases[] = {
      {"empty path", "", 1001, "Input path is empty.", false},
      {"mount of a scheme no store serves", "tarvo://ns/ftp/o", 1001, "Actual scheme ftp not supported", false},
      {"local cache set", "vos://bkt/local/o", 1007, "Local cache", false},
      {"DHT with WRITE_THROUGH", "vos://bkt/dht-through/o", 3005, "DHT policy only support WRITE_AROUND", false},
      {"a file the namespace does not know", unknown, 3001, "File does not exist", true},
  };
  const std::string unknownConverted = converted(unknown);
  for (bool multipart : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (multipart ? ", complete multipart upload" : ", put object"));
      _fake->ns.clearRequests();
      _fake->ns.failPath(unknownConverted, 13001, "File does not exist: " + unknownConverted);
      auto ctx = cachefs::CacheFsCluster::handle(_store);
      qvo::testing::LogCapture log;
      Verbosity quiet(0);
      putOrComplete(_store, ctx, multipart, c.path, "u-1");
      _fake->ns.failPath(unknownConverted, 0);
      EXPECT_EQ(ctx->getErrCode(), c.code);
      EXPECT_NE(messageOf(ctx).find(c.message), std::string::npos) << messageOf(ctx);
      EXPECT_EQ(_fake->ns.requests(3038).size(), c.sent ? 1u : 0u);
      if (c.code == 1001) {
        EXPECT_TRUE(log.contains(messageOf(ctx))) << log.text();
      }
    }
  }
}

// At verbosity 3 the start and exactly one outcome line; below it none.
TEST_F(ObjTableStoreTest, PutAndCompleteTraceLines) {
  const std::string good = "vos://bkt/dist/traced";
  _fake->ns.putFile(converted(good));
  struct Case {
    bool multipart;
    std::string path;
    int32_t v;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Lines name the resolved path, its endpoint completed.
  const std::string resolved = converted(good);
  const std::string refused = converted("vos://bkt/local/o");
  const Case cases[] = {
      {false, good, 3, {"PutObject " + resolved, "Successfully PutObject " + resolved + " dur "}, {"Failed to "}},
      {true, good, 3,
       {"CompleteMultipartUpload " + resolved + " with uploadId u-9",
        "Successfully CompleteMultipartUpload " + resolved + " dur "},
       {"Failed to "}},
      {false, "vos://bkt/local/o", 3,
       {"Failed to PutObject " + refused + ", errorCode: 1007, errorMessage: Local cache"}, {"Successfully "}},
      {true, "vos://bkt/local/o", 3,
       {"Failed to CompleteMultipartUpload " + refused + ", errorCode: 1007, errorMessage: Local cache"},
       {"Successfully "}},
      {false, good, 2, {}, {"PutObject ", "Failed to "}},
      {true, "vos://bkt/local/o", 2, {}, {"CompleteMultipartUpload ", "Failed to "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.multipart ? " multipart" : " put") + " v=" + std::to_string(c.v));
    auto ctx = cachefs::CacheFsCluster::handle(_store);
    qvo::testing::LogCapture log;
    {
      Verbosity v(c.v);
      putOrComplete(_store, ctx, c.multipart, c.path, "u-9");
    }
    for (const auto& p : c.present) EXPECT_TRUE(log.contains(p)) << p << "\n" << log.text();
    for (const auto& a : c.absent) EXPECT_FALSE(log.contains(a)) << a << "\n" << log.text();
  }
}

// The cache table lists the mount points under a path of the cache's scheme as the caller gave it;
// a failed listing leaves the listing's status and no result; nothing reaches the namespace.
TEST_F(ObjTableStoreTest, MountPointsUnderAPath) {
  struct Case {
    const char* path;  // empty: none set
    int32_t code;
    bool result;
    std::vector<std::string> entries;
    std::string line;  // at verbosity 2 (failure) or 3 (success)
  };
  const Case cases[] = {
      {"tarvo://ns/", 0, true, {"tarvo://ns/data", "tarvo://ns/lake", "tarvo://ns/ftp"},
       "Successfully list mount points under path tarvo://ns/ result 3 dur "},
      {"tarvo://ns/data", 0, true, {}, "Successfully list mount points under path tarvo://ns/data result 0 dur "},
      {"vos://bkt/dist", 1002, false, {},
       "Failed list mount points under path vos://bkt/dist, errorCode: 1002, errorMessage: Input path should starts "
       "with tarvo://"},
      {"", 1002, false, {}, "Failed list mount points under path <null>, errorCode: 1002"},
  };
  auto table = caches(_store);
  ASSERT_NE(table, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto ctx = cachefs::CacheFsCluster::handle(_store);
    auto options = table->listMountPointsUnderPathOptions(ctx);
    ASSERT_NE(options, nullptr);
    if (*c.path) options->setPath(str(c.path));
    auto call = table->listMountPointsUnderPathCall(ctx, options);
    ASSERT_NE(call, nullptr);
    qvo::testing::LogCapture log;
    {
      Verbosity v(c.code == 0 ? 3 : 2);
      _store->perform(ctx, call);
    }
    EXPECT_EQ(ctx->getErrCode(), c.code) << messageOf(ctx);
    EXPECT_TRUE(log.contains(c.line)) << log.text();
    ASSERT_EQ(call->getResult() != nullptr, c.result);
    if (!c.result) continue;
    std::vector<std::string> got;
    if (auto statuses = call->getResult()->getFileStatuses()) {
      for (const auto& s : *statuses) {
        EXPECT_EQ(s->type, QVO_FILE_TYPE_MOUNT_POINT);
        got.push_back(*s->path->toString());
      }
    }
    EXPECT_EQ(got, c.entries);
  }
  EXPECT_TRUE(_fake->ns.requests().empty());
}

// Every other cache operation: no options record, no call, and the handle context untouched.
TEST_F(ObjTableStoreTest, OtherCacheOperationsAreNullWithoutStatus) {
  auto table = caches(_store);
  ASSERT_NE(table, nullptr);
  std::size_t seen = 0;
#define OBJTABLE98_RESERVED(optionsFactory, callFactory, Name) \
  {                                                            \
    SCOPED_TRACE(#Name);                                       \
    ++seen;                                                    \
    auto ctx = cachefs::CacheFsCluster::handle(_store);        \
    EXPECT_EQ(table->optionsFactory(ctx), nullptr);            \
    EXPECT_EQ(table->callFactory(ctx, nullptr), nullptr);      \
    EXPECT_TRUE(ctx->isOk());                                  \
    EXPECT_EQ(ctx->getErrMsg(), nullptr);                      \
  }
  QVO_CACHE_RESERVED_OPERATIONS(OBJTABLE98_RESERVED)
#undef OBJTABLE98_RESERVED
  EXPECT_EQ(seen, 24u);
}

}  // namespace objtable98_tables_test
