// The backend access service hands out the registry's stores: one per bucket root and user,
// working on the fake namespace service for data-lake paths.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_store_config.h"
#include "core/qvo_handle_ctx.h"
#include "filestore/qvfsx_file_store.h"
#include "filestore/qvfsx_local_file_store.h"
#include "filestore/qvfsx_wyke_file_store.h"
#include "format/qvfsx_path.h"
#include "testing/fake_namespace_service.h"
#include "testing/log_capture.h"

namespace {

using Ctx = std::shared_ptr<QvoHandleCtx>;

// Wraps any text in a path object without going through a service. The pointer is non-null even
// for "::not a url", so that case below tests how the service judges the path and not how it
// treats null.
std::shared_ptr<QvfsxPath> urlPath(const std::string& url) {
  return std::make_shared<QvfsxPath>(std::make_shared<std::string>(url));
}

TEST(BackendFileStoreTest, StoresForPathsThroughTheRegistry) {
  qvo::testing::FakeNamespaceService::Options o;
  o.buckets = {"ns1", "lake"};
  o.keys = {{"AK", "SK", "", std::nullopt}};
  qvo::testing::FakeNamespaceService ns(o);
  // The directory must exist beforehand, as the exists() call below expects to find it.
  ns.putDirectory("lake", "/dir");
  auto config = std::make_shared<QvfsxStoreConfig>();
  // Both the wyke settings and those of the bucket "lake" point to the same fake service, so
  // either kind of URL ends up there.
  for (const auto& [k, v] : std::map<std::string, std::string>{
           {"vozedevo.wyke.endpoint", ns.address(0)},
           {"vozedevo.wyke.accessKeyId", "AK"},
           {"vozedevo.wyke.accessKeySecret", "SK"},
           {"vozedevo.wyke.https.enable", "false"},
           {"vozedevo.wyke.second.level.domain.enable", "true"},
           {"vozedevo.wyke.retry.count", "0"},
           {"vozedevo.vos.bucket.lake.data.lake.storage.enable", "true"},
           {"vozedevo.vos.bucket.lake.endpoint", ns.address(0)},
           {"vozedevo.vos.bucket.lake.accessKeyId", "AK"},
           {"vozedevo.vos.bucket.lake.accessKeySecret", "SK"},
           {"vozedevo.vos.https.enable", "false"},
           {"vozedevo.vos.bucket.lake.second.level.domain.enable", "true"},
           {"vozedevo.qvo.tmp.data.cleaner.enable", "false"},
           {"vozedevo.qvo.metrics.level", "0"}}) {
    config->setString(k, v);
  }
  QvfsxClientBackendService service(config);
  service.start();
  // Set before the first store is asked for, since stores are kept per user.
  service.setUser(std::make_shared<std::string>("alice"));

  Ctx ctx = std::make_shared<QvoHandleCtx>();
  auto first = service.getFileStore(ctx, urlPath("wyke://ns1/a"));
  ASSERT_NE(first, nullptr) << ctx->getErrCode() << " " << *ctx->getErrMsg();
  EXPECT_NE(std::dynamic_pointer_cast<QvfsxWykeFileStore>(first), nullptr);
  // Another path under the same root ns1 must give the very same object, not merely an equal one.
  EXPECT_EQ(service.getFileStore(ctx, urlPath("wyke://ns1/b/c")), first);

  // A flagged object-store bucket is served on the namespace service as the service's user.
  auto lake = service.getFileStore(ctx, urlPath("vos://lake/dir"));
  ASSERT_NE(lake, nullptr) << ctx->getErrCode() << " " << *ctx->getErrMsg();
  // Same user and same server, but another bucket, so it must not share the first store.
  EXPECT_NE(lake, first);
  bool found = false;
  // Drops whatever the earlier steps sent, so the log holds just the requests of exists().
  ns.clearLog();
  lake->exists(ctx, urlPath("vos://lake/dir"), found, std::make_shared<ExistOptions>());
  EXPECT_TRUE(found) << ctx->getErrCode();
  // Must hold before the entry is indexed, and shows that one exists() costs exactly one request.
  ASSERT_EQ(ns.log(0).size(), 1u);
  EXPECT_EQ(ns.log(0)[0].user, "alice");
  EXPECT_EQ(ns.log(0)[0].requestType, "getFileInfo");

  auto local = service.getFileStore(ctx, urlPath("local:///tmp"));
  EXPECT_NE(std::dynamic_pointer_cast<QvfsxLocalFileStore>(local), nullptr);

  // A fresh context, so the code checked next can only come from this call.
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(service.getFileStore(ctx, urlPath("hdfs://nn:8020/x")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 13006);

  qvo::testing::LogCapture log;
  // The context already holds an error. Rejecting an invalid path returns null and writes a log
  // line, but must leave that earlier error in place.
  Ctx stale = std::make_shared<QvoHandleCtx>(14120, "stale");
  EXPECT_EQ(service.getFileStore(stale, urlPath("::not a url")), nullptr);
  EXPECT_EQ(stale->getErrCode(), 14120);
  EXPECT_TRUE(log.contains("Input path is invalid."));

  // After stop nothing is handed out, and the caller learns why.
  service.stop();
  ctx = std::make_shared<QvoHandleCtx>();
  // The URL that worked at the top. The store made then is still held by this test, yet a stopped
  // service must not hand it out again.
  EXPECT_EQ(service.getFileStore(ctx, urlPath("wyke://ns1/a")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 13008);
}

}  // namespace
