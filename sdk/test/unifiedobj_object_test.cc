/*
 * Drives the unified store's object operations and permission checks through their factory pairs,
 * then compares what the caller got with what recording fakes saw. Each test calls start() with
 * its settings, builds an options record, turns it into a call through the group and hands the
 * call to store->store->perform(). Outcomes are read from the context, from the call's result, and
 * from the call logs in state (back end), authState (authorization) and cacheState (cache system).
 * These logs grow through a test, so later checks look at the last entries or compare sizes taken
 * before and after.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/auth/unified_auth_operation.h"
#include "core/auth/unified_check_permission_call.h"
#include "core/object/unified_object_calls.h"
#include "core/object/unified_object_operation.h"
#include "testing/log_capture.h"
#include "helpers/t_unified_fixture.h"

namespace {

class UnifiedObjectTest : public TUnifiedTest {
 protected:
  // Returns the same pointer it was given, so it can wrap a factory call in one expression. The
  // options type is deduced, and it needs a setPath() that takes a shared string.
  template <typename Options>
  std::shared_ptr<Options> withPath(std::shared_ptr<Options> o, const std::string& path) {
    o->setPath(std::make_shared<std::string>(path));
    return o;
  }
  // Runs one object operation by its factory pair on `path`; returns the handle context.
  template <typename MakeOptions, typename MakeCall>
  Ctx run(MakeOptions makeOptions, MakeCall makeCall, const std::string& path,
          std::function<void(std::shared_ptr<QvoOperationCall>)> check = nullptr) {
    // A fresh context per run keeps the status of one operation from being read as the outcome of
    // the next.
    auto ctx = newCtx();
    auto group = objectGroup();
    // The factories arrive as member pointers and are applied to the group here. Both must belong
    // to the same operation, because the record the first one returns is passed to the second.
    auto options = withPath(((*group).*makeOptions)(ctx), path);
    auto call = ((*group).*makeCall)(ctx, options);
    // A refused call has no object to perform or inspect. The reason is already in ctx, and
    // `check` is not run, so variables it would set keep their starting values.
    if (call == nullptr) return ctx;
    store->store->perform(ctx, call);
    // Runs after a failed perform too, which lets a test see that the call holds no result.
    if (check) check(call);
    return ctx;
  }
};

TEST_F(UnifiedObjectTest, ObjectGroupMakesFifteenCallsAndRefusesTwelve) {
  start();
  auto group = objectGroup();
  auto ctx = newCtx();
  EXPECT_EQ(group->getStoreCap(), 3);
// Pastes the operation name into the two factory names and the expected class: getObject gives
// getObjectOptions, getObjectCall and UnifiedGetObjectCall. The cast yields null for a missing
// call as well as for one of another class.
#define EXPECT_MADE(lower, Upper)                                                                        \
  EXPECT_NE(std::dynamic_pointer_cast<Unified##Upper##Call>(group->lower##Call(ctx, group->lower##Options(ctx))), \
            nullptr)                                                                                     \
      << #lower;
  EXPECT_MADE(getBucketInfo, GetBucketInfo)
  EXPECT_MADE(putObject, PutObject)
  EXPECT_MADE(initiateMultipartUpload, InitiateMultipartUpload)
  EXPECT_MADE(uploadPart, UploadPart)
  EXPECT_MADE(completeMultipartUpload, CompleteMultipartUpload)
  EXPECT_MADE(abortMultipartUpload, AbortMultipartUpload)
  EXPECT_MADE(listMultipartUploads, ListMultipartUploads)
  EXPECT_MADE(uploadPartCopy, UploadPartCopy)
  EXPECT_MADE(getObject, GetObject)
  EXPECT_MADE(getObjectMeta, GetObjectMeta)
  EXPECT_MADE(copyObject, CopyObject)
  EXPECT_MADE(deleteObject, DeleteObject)
  EXPECT_MADE(listObjects, ListObjects)
  EXPECT_MADE(putObjectTagging, PutObjectTagging)
  EXPECT_MADE(getObjectTagging, GetObjectTagging)
#undef EXPECT_MADE
  EXPECT_TRUE(ctx->isOk());

// Passes null options, so the refusal has to come without reading them. Each use makes its own
// context, since the code and message checked must stem from this one factory. The options factory
// must still return a record, even on a context that already carries the refusal.
#define EXPECT_REFUSED(lower, text)                                       \
  {                                                                       \
    auto c = newCtx();                                                    \
    EXPECT_EQ(group->lower##Call(c, nullptr), nullptr) << #lower;         \
    EXPECT_EQ(c->getErrCode(), QvoStatusCode::NOT_SUPPORTED) << #lower;   \
    EXPECT_EQ(*c->getErrMsg(), text);                                     \
    EXPECT_NE(group->lower##Options(c), nullptr);                         \
  }
  // The text is spelled out per operation because it does not follow from the factory name:
  // deleteMultipleObjects says "delete multi objects", deleteObjectTagging says "del object
  // tagging".
  EXPECT_REFUSED(putArchiveDirectRead, "unified store not support put archive direct read yet.")
  EXPECT_REFUSED(getArchiveDirectRead, "unified store not support get archive direct read yet.")
  EXPECT_REFUSED(appendObject, "unified store not support append yet.")
  EXPECT_REFUSED(listParts, "unified store not support list parts yet.")
  EXPECT_REFUSED(headObject, "unified store not support head object yet.")
  EXPECT_REFUSED(deleteMultipleObjects, "unified store not support delete multi objects yet.")
  EXPECT_REFUSED(listObjectsV2, "unified store not support list objects v2 yet.")
  EXPECT_REFUSED(listObjectVersions, "unified store not support list objects versions yet.")
  EXPECT_REFUSED(deleteObjectTagging, "unified store not support del object tagging yet.")
  EXPECT_REFUSED(putSymlink, "unified store not support put symlink yet.")
  EXPECT_REFUSED(getSymlink, "unified store not support get symlink yet.")
  EXPECT_REFUSED(restoreObject, "unified store not support restore object yet.")
#undef EXPECT_REFUSED
  EXPECT_TRUE(state->calls().empty());
}

TEST_F(UnifiedObjectTest, GetObjectWorksOnACopyWithBucketKeyAndPreHookCredentials) {
  // Without this setting for the vos scheme the authorization store would not be asked, and the
  // back end would not see the granted provider checked below.
  start({{"fs.vos.authorization.method", "ranger"}});
  state->files["bkt/dir/obj"] = "payload";
  auto ctx = newCtx();
  auto group = objectGroup();
  auto options = withPath(group->getObjectOptions(ctx), "vos://bkt/dir/obj");
  auto callerProvider = std::make_shared<TFakeProviderOptions>("caller");
  options->setProviderOptions(callerProvider);
  // Contradicts the path on purpose: the back end must get "bkt" from the path, while this value
  // must survive in the caller's record.
  options->setBucket(std::make_shared<std::string>("callers-bucket"));
  std::string buf(7, '\0');
  // The span only points at buf, whose 7 bytes match the length of "payload". The copied options
  // must keep pointing there for the data to reach the caller, and buf must outlive perform().
  options->setBufferView(QvoWritableByteSpan(buf.data(), buf.size()));
  auto call = group->getObjectCall(ctx, options);
  store->store->perform(ctx, call);
  ASSERT_TRUE(ctx->isOk()) << UnifiedStoreContext::ctxToString(ctx);
  EXPECT_NE(call->getResult(), nullptr);
  EXPECT_EQ(buf, "payload");

  auto seen = state->calls().at(0);
  // Compares addresses: the back end must have been given another record than the caller's.
  EXPECT_NE(seen.options, options.get());
  EXPECT_EQ(seen.bucket, "bkt");
  EXPECT_EQ(seen.key, "dir/obj");
  auto granted = std::dynamic_pointer_cast<TFakeProviderOptions>(seen.provider);
  ASSERT_NE(granted, nullptr);
  // A search limited to position 0 is a prefix test: it gives 0 for "granted:..." and npos for a
  // tag such as "caller".
  EXPECT_EQ(granted->tag.rfind("granted:", 0), 0u);
  // The caller's record is as the caller left it.
  EXPECT_EQ(*options->getBucket(), "callers-bucket");
  EXPECT_EQ(options->getObjectKey(), nullptr);
  EXPECT_EQ(options->getProviderOptions(), callerProvider);
}

TEST_F(UnifiedObjectTest, EachOperationAsksThePreHookWithItsActionType) {
  start({{"fs.vos.authorization.method", "ranger"}});
  using G = UnifiedObjectOperation;
  // The operation is stored as a function so that the loop can note the size of the authorization
  // log before running it.
  struct Case {
    const char* op;
    std::function<Ctx()> run;
    int action;
  };
  const std::string p = "vos://bkt/k";
  // The first two rows must stay first, because the checks after the loop read back-end calls 0
  // and 1. Copy operations do not fit this table: they ask for two paths, and the loop expects
  // exactly one question per row.
  std::vector<Case> cases = {
      {"get bucket info", [&] { return run(&G::getBucketInfoOptions, &G::getBucketInfoCall, p); }, 27},
      {"put object", [&] { return run(&G::putObjectOptions, &G::putObjectCall, p); }, 16},
      {"initiate", [&] { return run(&G::initiateMultipartUploadOptions, &G::initiateMultipartUploadCall, p); }, 21},
      {"upload part", [&] { return run(&G::uploadPartOptions, &G::uploadPartCall, p); }, 21},
      {"complete", [&] { return run(&G::completeMultipartUploadOptions, &G::completeMultipartUploadCall, p); }, 21},
      {"abort", [&] { return run(&G::abortMultipartUploadOptions, &G::abortMultipartUploadCall, p); }, 21},
      {"list uploads", [&] { return run(&G::listMultipartUploadsOptions, &G::listMultipartUploadsCall, p); }, 21},
      {"get object", [&] { return run(&G::getObjectOptions, &G::getObjectCall, p); }, 17},
      {"get object meta", [&] { return run(&G::getObjectMetaOptions, &G::getObjectMetaCall, p); }, 9},
      {"delete object", [&] { return run(&G::deleteObjectOptions, &G::deleteObjectCall, p); }, 6},
      {"list objects", [&] { return run(&G::listObjectsOptions, &G::listObjectsCall, p); }, 13},
      {"put tagging", [&] { return run(&G::putObjectTaggingOptions, &G::putObjectTaggingCall, p); }, 5},
      {"get tagging", [&] { return run(&G::getObjectTaggingOptions, &G::getObjectTaggingCall, p); }, 9},
  };
  for (const auto& c : cases) {
    size_t before = authState->calls().size();
    Ctx ctx = c.run();
    EXPECT_TRUE(ctx->isOk()) << c.op << " " << UnifiedStoreContext::ctxToString(ctx);
    auto asked = authState->calls();
    // Stops the test on a mismatch, since back() on an empty log would be undefined.
    ASSERT_EQ(asked.size(), before + 1) << c.op;
    EXPECT_EQ(asked.back().action, c.action) << c.op;
  }
  // Only get bucket info leaves the object key unset.
  EXPECT_EQ(state->calls().at(0).key, "");
  EXPECT_EQ(state->calls().at(1).key, "k");
}

// The steps change shared state as they go, and closing the store has to come last because
// operations after it are refused.
TEST_F(UnifiedObjectTest, FailuresReachTheCallerWithoutAResult) {
  start();
  using G = UnifiedObjectOperation;
  // The back end refuses to build the call.
  state->refuse["get object"] = {QvoStatusCode::NOT_SUPPORTED, "cache store not support get object yet."};
  ::qvo::testing::LogCapture log;
  // Starts non-null, so finding null afterwards proves that the callback ran and that the call
  // held no result.
  std::shared_ptr<QvoGetObjectResult> result = std::make_shared<QvoGetObjectResult>();
  Ctx ctx = run(&G::getObjectOptions, &G::getObjectCall, "vos://bkt/a", [&](std::shared_ptr<QvoOperationCall> c) {
    result = std::dynamic_pointer_cast<QvoGetObjectCall>(c)->getResult();
  });
  EXPECT_EQ(*ctx->getErrMsg(), "cache store not support get object yet.");
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(log.contains("cache store not support get object yet."));

  // The back-end call fails: its status, no result (get bucket info keeps whatever it holds).
  state->fail["delete object"] = {QvoStatusCode::NOT_FOUND, "gone"};
  std::shared_ptr<QvoDeleteObjectResult> deleted;
  ctx = run(&G::deleteObjectOptions, &G::deleteObjectCall, "vos://bkt/a", [&](std::shared_ptr<QvoOperationCall> c) {
    deleted = std::dynamic_pointer_cast<QvoDeleteObjectCall>(c)->getResult();
  });
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(deleted, nullptr);

  // A path without a back end that offers objects (local store without the family).
  fakes.behavior(UnifiedBackendFactory::kLocalStore).groups.erase(3);
  // The text expected below was planted in no fake, unlike the "cache store" message above, so it
  // shows the refusal made when the back end offers no object group.
  ctx = run(&G::listObjectsOptions, &G::listObjectsCall, "local:///tmp/x");
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(*ctx->getErrMsg(), "current store not support list objects yet.");

  // An empty string is treated like an absent path, hence the "url is NULL" text.
  ctx = run(&G::listObjectsOptions, &G::listObjectsCall, "");
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH);
  EXPECT_EQ(*ctx->getErrMsg(), "url is NULL");

  // A closing store: nothing reaches a back end.
  const size_t calls = state->calls().size();
  store->context()->destroy(newCtx());
  // Starts true so that the false expected below can only come from the call's own result.
  bool aborted = true;
  ctx = run(&G::abortMultipartUploadOptions, &G::abortMultipartUploadCall, "vos://bkt/a",
            [&](std::shared_ptr<QvoOperationCall> c) {
              aborted = std::dynamic_pointer_cast<QvoAbortMultipartUploadCall>(c)->getResult();
            });
  EXPECT_EQ(*ctx->getErrMsg(), "UnifiedSystem is closing");
  EXPECT_FALSE(aborted);
  EXPECT_EQ(state->calls().size(), calls);
}

TEST_F(UnifiedObjectTest, PutAndCompleteTellTheCacheSystemAfterTheBackend) {
  start({{"fs.xengine", "vozedevo"}});
  using G = UnifiedObjectOperation;
  // A 0 in either failure field means that nothing is planted on that side; `expected` is the code
  // the caller must end up with.
  struct Case {
    const char* name;
    int32_t backendFail;
    int32_t cacheFail;
    int32_t expected;
    bool cacheAsked;
  };
  // The rows differ in how a cache failure counts: NO_CACHE_SET is swallowed and the caller sees
  // 0, while NETWORK_ERROR is passed on. After a back-end failure the cache is not asked at all.
  for (const Case& c : {Case{"ok", 0, 0, 0, true}, Case{"no cache set", 0, QvoStatusCode::NO_CACHE_SET, 0, true},
                        Case{"cache fails", 0, QvoStatusCode::NETWORK_ERROR, QvoStatusCode::NETWORK_ERROR, true},
                        Case{"backend fails", QvoStatusCode::NOT_FOUND, 0, QvoStatusCode::NOT_FOUND, false}}) {
    for (const char* op : {"put object", "complete multipart upload"}) {
      // Failures are planted by operation name, and both operations recur in every row, so both
      // maps are emptied to keep one row's failure out of the next.
      state->fail.clear();
      cacheState->fail.clear();
      if (c.backendFail) state->fail[op] = {c.backendFail, "backend"};
      if (c.cacheFail) cacheState->fail[op] = {c.cacheFail, "cache"};
      const size_t cacheBefore = cacheState->count(op);
      bool hasResult = false;
      // Serves both operations: the cast to the other call type gives null, so just one branch
      // sets hasResult.
      auto keep = [&](std::shared_ptr<QvoOperationCall> call) {
        if (auto p = std::dynamic_pointer_cast<QvoPutObjectCall>(call)) hasResult = p->getResult() != nullptr;
        if (auto m = std::dynamic_pointer_cast<QvoCompleteMultipartUploadCall>(call)) hasResult = m->getResult() != nullptr;
      };
      // The member pointers of the two operations have different types, so the choice is between
      // two run() calls rather than between arguments.
      Ctx ctx = std::string(op) == "put object"
                    ? run(&G::putObjectOptions, &G::putObjectCall, "vos://bkt/o", keep)
                    : run(&G::completeMultipartUploadOptions, &G::completeMultipartUploadCall, "vos://bkt/o", keep);
      EXPECT_EQ(ctx->getErrCode(), c.expected) << c.name << " " << op;
      // The result depends on the back end alone. In the "cache fails" row the context ends with
      // NETWORK_ERROR, yet the call still carries the result of the finished write.
      EXPECT_EQ(hasResult, c.backendFail == 0) << c.name << " " << op;
      EXPECT_EQ(cacheState->count(op), cacheBefore + (c.cacheAsked ? 1 : 0)) << c.name << " " << op;
      if (c.cacheAsked) {
        // The cache sees the back end's copy: same record, the caller's path text.
        auto cacheSeen = cacheState->calls().back();
        auto backendSeen = state->calls().back();
        EXPECT_EQ(cacheSeen.options, backendSeen.options);
        EXPECT_EQ(cacheSeen.path, "vos://bkt/o");
        EXPECT_EQ(cacheSeen.key, "o");
      }
    }
  }
}

TEST_F(UnifiedObjectTest, CopiesCheckBothPathsAndStayOnOneStore) {
  start({{"fs.vos.authorization.method", "ranger"}});
  auto group = objectGroup();
  auto copy = [&](const std::string& src, const std::string& dst) {
    auto ctx = newCtx();
    auto options = withPath(group->copyObjectOptions(ctx), src);
    options->setObjectKey(std::make_shared<std::string>(dst));
    auto call = group->copyObjectCall(ctx, options);
    store->store->perform(ctx, call);
    EXPECT_EQ(*options->getObjectKey(), dst);  // the caller's record is untouched
    return std::make_pair(ctx, call->getResult());
  };

  auto [ok, result] = copy("vos://src/a/b", "vos://dst/c");
  ASSERT_TRUE(ok->isOk()) << UnifiedStoreContext::ctxToString(ok);
  EXPECT_NE(result, nullptr);
  auto seen = state->calls().back();
  EXPECT_EQ(seen.op, "copy object");
  EXPECT_EQ(seen.srcBucket, "src");
  EXPECT_EQ(seen.srcKey, "a/b");
  EXPECT_EQ(seen.bucket, "dst");
  EXPECT_EQ(seen.key, "c");
  auto asked = authState->calls();
  // Guards the index below: with fewer than two entries, size() - 2 would wrap around.
  ASSERT_GE(asked.size(), 2u);
  // The source is asked about first, with the action a get object uses, then the destination with
  // that of a put object.
  EXPECT_EQ(asked[asked.size() - 2].action, 17);
  EXPECT_EQ(asked.back().action, 16);
  EXPECT_NE(asked.back().path.find("dst"), std::string::npos);

  // A destination the authorization refuses stops the copy before any back end works.
  const size_t before = state->calls().size();
  // Reuses the path text exactly as the authorization store received it, so the denial matches the
  // destination and leaves the source allowed.
  auth->deny = {asked.back().path};
  auto [denied, none] = copy("vos://src/a/b", "vos://dst/c");
  EXPECT_EQ(denied->getErrCode(), QvoStatusCode::PERMISSION_DENIED);
  EXPECT_EQ(none, nullptr);
  // Lifted so that the next refusal comes from the differing scheme and not from this denial.
  auth->deny.clear();

  // A destination of another scheme cannot be written by the source's back end.
  auto [cross, crossResult] = copy("vos://src/a/b", "local:///tmp/c");
  EXPECT_EQ(cross->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(crossResult, nullptr);

  auto [empty, emptyResult] = copy("vos://src/a/b", "");
  EXPECT_EQ(*empty->getErrMsg(), "url is NULL");
  // One comparison covers the denied, the cross-scheme and the empty destination: none of the
  // three copies may have added a back-end call.
  EXPECT_EQ(state->calls().size(), before);

  // Upload part copy checks both paths with 21.
  auto ctx = newCtx();
  auto upc = withPath(group->uploadPartCopyOptions(ctx), "vos://src/a/b");
  upc->setObjectKey(std::make_shared<std::string>("vos://dst/part"));
  store->store->perform(ctx, group->uploadPartCopyCall(ctx, upc));
  ASSERT_TRUE(ctx->isOk()) << UnifiedStoreContext::ctxToString(ctx);
  // The log is fetched again because `asked` is a copy taken before this operation.
  asked = authState->calls();
  EXPECT_EQ(asked[asked.size() - 2].action, 21);
  EXPECT_EQ(asked.back().action, 21);
  EXPECT_EQ(state->calls().back().srcKey, "a/b");
  EXPECT_EQ(state->calls().back().key, "part");
}

TEST_F(UnifiedObjectTest, PermissionCheckAsksTheAuthorizationStoreOnlyForConfiguredPaths) {
  // The setting names one bucket, so paths in "guarded" need authorization and those in other
  // buckets, such as "open", do not.
  start({{"fs.vos.bucket.guarded.authorization.method", "ranger"}});
  auto group = authGroup();
  ASSERT_NE(group, nullptr);
  auto check = [&](const std::string& path, int8_t action) {
    auto ctx = newCtx();
    auto options = group->checkPermissionOptions(ctx);
    options->setPath(std::make_shared<std::string>(path));
    options->setActionType(action);
    auto call = group->checkPermissionCall(ctx, options);
    EXPECT_NE(std::dynamic_pointer_cast<UnifiedCheckPermissionCall>(call), nullptr);
    store->store->perform(ctx, call);
    return std::make_pair(ctx, call->getResult());
  };

  auto [free, none] = check("vos://open/x", 42);
  EXPECT_TRUE(free->isOk());
  // Success without a result is the answer for a path with no authorization configured. The
  // refused check further down has a null result too, so callers must tell the two apart by the
  // context.
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(authState->calls().empty());

  auto [guarded, granted] = check("vos://guarded/x", 42);
  ASSERT_TRUE(guarded->isOk()) << UnifiedStoreContext::ctxToString(guarded);
  ASSERT_NE(granted, nullptr);
  // Exactly one entry also confirms that the earlier check on "open" left no trace.
  ASSERT_EQ(authState->calls().size(), 1u);
  // 42 is not among the actions the object operations use, which shows the caller's value being
  // passed on unchanged.
  EXPECT_EQ(authState->calls()[0].action, 42);
  EXPECT_EQ(authState->calls()[0].path, "vos://guarded/x");

  // Denies a sibling of the path granted above, so the refusal is tied to the full path and not to
  // the bucket.
  auth->deny = {"vos://guarded/y"};
  auto [refused, nothing] = check("vos://guarded/y", 42);
  EXPECT_EQ(refused->getErrCode(), QvoStatusCode::PERMISSION_DENIED);
  EXPECT_EQ(nothing, nullptr);

  auto [bad, badResult] = check("", 42);
  EXPECT_EQ(*bad->getErrMsg(), "url is NULL");
}

}  // namespace
