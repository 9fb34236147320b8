// Owner, permission, times and mknod (with the cache-after step), and the plain metadata setters
// through the unified store, on fake back ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/common/unified_store_context.h"
#include "core/common/unified_store_system.h"
#include "core/meta/unified_mknod_call.h"
#include "core/meta/unified_modify_acl_entries_call.h"
#include "core/meta/unified_put_tagging_call.h"
#include "core/meta/unified_recover_lease_call.h"
#include "core/meta/unified_remove_acl_call.h"
#include "core/meta/unified_remove_acl_entries_call.h"
#include "core/meta/unified_remove_xattr_call.h"
#include "core/meta/unified_rename_snapshot_call.h"
#include "core/meta/unified_restore_call.h"
#include "core/meta/unified_set_acl_call.h"
#include "core/meta/unified_set_lock_call.h"
#include "core/meta/unified_set_meta_call.h"
#include "core/meta/unified_set_owner_call.h"
#include "core/meta/unified_set_permission_call.h"
#include "core/meta/unified_set_storage_policy_call.h"
#include "core/meta/unified_set_times_call.h"
#include "core/meta/unified_set_xattr_call.h"
#include "core/meta/unified_snapshot_diff_call.h"
#include "core/meta/unified_unarchive_call.h"
#include "core/meta/unified_unset_storage_policy_call.h"
#include "core/qvo_status.h"
#include "helpers/n_fake_backend.h"
#include "helpers/o_fake_stores.h"
#include "testing/log_capture.h"
#include "helpers/s_fake_meta.h"

namespace {

std::shared_ptr<std::string> settersStr(const std::string& s) { return std::make_shared<std::string>(s); }

std::string settersMsg(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string();
}

class UnifiedMutSettersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes.behavior("LocalStore").groups[1] = backend->group();
    fakes.behavior("QvfsxStore").groups[1] = cache->group();
  }

  template <typename Call, typename Options>
  std::shared_ptr<Call> perform(const SUnifiedStore& unified, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                const std::shared_ptr<Options>& options) {
    auto call = std::make_shared<Call>(options);
    unified.store->perform(ctx, call);
    return call;
  }

  template <typename Options>
  static std::shared_ptr<Options> at(const std::string& path) {
    auto options = std::make_shared<Options>();
    options->setPath(settersStr(path));
    return options;
  }

  NFakeBackends fakes{{"LocalStore", "QvfsxStore"}};
  std::shared_ptr<SFakeMeta> backend = std::make_shared<SFakeMeta>();
  std::shared_ptr<SFakeMeta> cache = std::make_shared<SFakeMeta>();
};

// ---- cache-after step ---------------------------------------------------------------------------

// One row per cache answer, run on set owner (backend's result kept) and mknod (cache's result).
TEST_F(UnifiedMutSettersTest, CacheAfterStepOutcomes) {
  struct Case {
    const char* name;
    SAnswer cacheAnswer;
    int32_t code;
    bool ownerResult;
    bool mknodResult;
  } cases[] = {
      {"cache ok", SAnswer{.result = false}, 0, true, false},
      {"cache 1007 ignored", SAnswer{.code = 1007, .message = "no cache set"}, 0, true, true},
      {"cache fails", SAnswer{.code = 5002, .message = "denied by cache", .result = false}, 5002, true, false},
  };
  auto unified = SUnifiedStore::open("local:///", {{"fs.xengine", "vozedevo"}});
  ASSERT_TRUE(unified.initCtx->isOk()) << settersMsg(unified.initCtx);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cache->answer("setOwner") = c.cacheAnswer;
    cache->answer("mknod") = c.cacheAnswer;
    backend->clear();
    cache->clear();

    auto ctx = unified.newCtx();
    auto owner = perform<UnifiedSetOwnerCall>(unified, ctx, at<QvoSetOwnerOptions>("local:///f"));
    EXPECT_EQ(ctx->getErrCode(), c.code);
    EXPECT_EQ(owner->getResult(), c.ownerResult);

    auto ctx2 = unified.newCtx();
    auto mknod = perform<UnifiedMknodCall>(unified, ctx2, at<QvoMknodOptions>("local:///n"));
    EXPECT_EQ(ctx2->getErrCode(), c.code);
    EXPECT_EQ(mknod->getResult(), c.mknodResult);

    // The back end first, then the cache, with one and the same record.
    ASSERT_EQ(backend->performedOps(), (std::vector<std::string>{"setOwner", "mknod"}));
    ASSERT_EQ(cache->performedOps(), (std::vector<std::string>{"setOwner", "mknod"}));
    EXPECT_EQ(backend->performed()[0].options, cache->performed()[0].options);
    EXPECT_NE(backend->performed()[0].ctx, cache->performed()[0].ctx);
  }
}

TEST_F(UnifiedMutSettersTest, CacheNotAskedAfterBackendFailureOrWhenDisabled) {
  backend->answer("setPermission") = SAnswer{.code = 3001, .message = "missing"};
  {
    auto unified = SUnifiedStore::open("local:///", {{"fs.xengine", "vozedevo"}});
    auto ctx = unified.newCtx();
    auto call = perform<UnifiedSetPermissionCall>(unified, ctx, at<QvoSetPermissionOptions>("local:///f"));
    EXPECT_EQ(ctx->getErrCode(), 3001);
    EXPECT_EQ(settersMsg(ctx), "missing");
    EXPECT_FALSE(call->getResult());
    EXPECT_TRUE(cache->built().empty());
  }
  {
    auto unified = SUnifiedStore::open("local:///");
    const size_t cacheStores = fakes.created("QvfsxStore").size();
    auto ctx = unified.newCtx();
    auto call = perform<UnifiedSetTimesCall>(unified, ctx, at<QvoSetTimesOptions>("local:///f"));
    EXPECT_TRUE(ctx->isOk()) << settersMsg(ctx);
    EXPECT_TRUE(call->getResult());
    EXPECT_EQ(fakes.created("QvfsxStore").size(), cacheStores);
    EXPECT_TRUE(cache->built().empty());
  }
}

// ---- plain setters -------------------------------------------------------------------------------

struct PlainCase {
  const char* op;  // back end's factory name
  int action;      // permission action type
  // Runs the unified call on `path`; returns whether the result is "set" (true / non-null).
  std::function<bool(UnifiedMutSettersTest&, const SUnifiedStore&, const std::shared_ptr<QvoStoreHandleCtx>&)> run;
};

class UnifiedMutPlainTest : public UnifiedMutSettersTest {
 public:
  template <typename Call, typename Options>
  bool runBool(const SUnifiedStore& unified, const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
    return perform<Call>(unified, ctx, at<Options>("local:///p"))->getResult();
  }
  template <typename Call, typename Options>
  bool runPtr(const SUnifiedStore& unified, const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
    return perform<Call>(unified, ctx, at<Options>("local:///p"))->getResult() != nullptr;
  }
};

#define S_BOOL(op, action, Name) \
  PlainCase{op, action, [](UnifiedMutSettersTest& t, const SUnifiedStore& u, const std::shared_ptr<QvoStoreHandleCtx>& c) { \
              return static_cast<UnifiedMutPlainTest&>(t).runBool<Unified##Name##Call, Qvo##Name##Options>(u, c); }}
#define S_PTR(op, action, Name) \
  PlainCase{op, action, [](UnifiedMutSettersTest& t, const SUnifiedStore& u, const std::shared_ptr<QvoStoreHandleCtx>& c) { \
              return static_cast<UnifiedMutPlainTest&>(t).runPtr<Unified##Name##Call, Qvo##Name##Options>(u, c); }}

std::vector<PlainCase> plainCases() {
  return {
      S_BOOL("setAcl", 5, SetAcl),
      S_BOOL("modifyAclEntries", 5, ModifyAclEntries),
      S_BOOL("removeAclEntries", 5, RemoveAclEntries),
      S_BOOL("removeAcl", 5, RemoveAcl),
      S_BOOL("setXAttr", 5, SetXAttr),
      S_BOOL("removeXAttr", 5, RemoveXAttr),
      S_BOOL("putTagging", 5, PutTagging),
      S_BOOL("setMeta", 5, SetMeta),
      S_BOOL("recoverLease", 5, RecoverLease),
      S_BOOL("renameSnapshot", 5, RenameSnapshot),
      S_PTR("snapshotDiff", 5, SnapshotDiff),
      S_BOOL("setLock", 5, SetLock),
      S_PTR("restore", 33, Restore),
      S_PTR("unarchive", 31, Unarchive),
      S_BOOL("setStoragePolicy", 36, SetStoragePolicy),
      S_BOOL("unsetStoragePolicy", 37, UnsetStoragePolicy),
  };
}

void scriptSuccess(SFakeMeta& meta, const std::string& op) {
  SAnswer answer;
  if (op == "snapshotDiff") answer.result = std::make_shared<QvoSnapshotDiffReport>(nullptr, nullptr, nullptr, nullptr);
  if (op == "restore") answer.result = std::make_shared<QvoRestoreResult>();
  if (op == "unarchive") answer.result = std::make_shared<QvoUnarchiveResult>();
  meta.answer(op) = answer;
}

TEST_F(UnifiedMutPlainTest, EachSetterChecksItsActionAndReachesOnlyTheBackend) {
  auto script = std::make_shared<OAuthScript>();
  script->result = std::make_shared<QvoAuthStsCredentialsProviderOptions>(settersStr("e"), settersStr("JSON"));
  OScopedBackend auth("QvauthStore", oAuthClientSetup(script));
  auto unified = SUnifiedStore::open("local:///", {{"fs.xengine", "vozedevo"}, {"fs.local.authorization.method", "ranger"}});
  ASSERT_TRUE(unified.initCtx->isOk()) << settersMsg(unified.initCtx);
  for (const auto& c : plainCases()) {
    SCOPED_TRACE(c.op);
    scriptSuccess(*backend, c.op);
    backend->clear();
    script->takeAsked();
    auto ctx = unified.newCtx();
    EXPECT_TRUE(c.run(*this, unified, ctx));
    EXPECT_TRUE(ctx->isOk()) << settersMsg(ctx);
    EXPECT_EQ(script->takeAsked(), (std::vector<std::pair<std::string, int>>{{"local:///p", c.action}}));
    ASSERT_EQ(backend->performedOps(), std::vector<std::string>{c.op});
    EXPECT_EQ(backend->performed()[0].options->getProviderOptions(), script->result);
  }
  EXPECT_TRUE(cache->built().empty());
}

TEST_F(UnifiedMutPlainTest, FailuresAndRefusalsReachTheCallerWithoutAResult) {
  auto unified = SUnifiedStore::open("local:///");
  for (const auto& c : plainCases()) {
    SCOPED_TRACE(c.op);
    SAnswer failure{.code = 3001, .message = "not found"};
    if (std::string(c.op) == "restore") failure.result = std::make_shared<QvoRestoreResult>();
    if (std::string(c.op) != "snapshotDiff" && std::string(c.op) != "restore" && std::string(c.op) != "unarchive") {
      failure.result = true;
    }
    backend->answer(c.op) = failure;
    auto ctx = unified.newCtx();
    EXPECT_FALSE(c.run(*this, unified, ctx));
    EXPECT_EQ(ctx->getErrCode(), 3001);
    EXPECT_EQ(settersMsg(ctx), "not found");

    ::qvo::testing::LogCapture log;
    backend->answer(c.op) = SAnswer{.refuse = true, .refuseMessage = std::string("local store not support ") + c.op};
    auto ctx2 = unified.newCtx();
    EXPECT_FALSE(c.run(*this, unified, ctx2));
    EXPECT_EQ(ctx2->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
    EXPECT_EQ(settersMsg(ctx2), std::string("local store not support ") + c.op);
    EXPECT_TRUE(log.contains(std::string("local store not support ") + c.op));
  }
}

TEST_F(UnifiedMutSettersTest, CopySharesCallerFieldsAndKeepsCallerPath) {
  auto unified = SUnifiedStore::open("local:///");
  auto options = at<QvoPutTaggingOptions>("local:///obj");
  options->setBucket(settersStr("other-bucket"));
  options->setObjectKey(settersStr("other/key"));
  options->setString("QVO_CALLER_KEY", "v");
  auto ctx = unified.newCtx();
  perform<UnifiedPutTaggingCall>(unified, ctx, options);
  ASSERT_TRUE(ctx->isOk()) << settersMsg(ctx);
  auto sent = std::dynamic_pointer_cast<QvoPutTaggingOptions>(backend->performed("putTagging").at(0).options);
  EXPECT_NE(sent, options);
  EXPECT_EQ(sent->getTagSet(), options->getTagSet());
  EXPECT_EQ(sent->getBucket(), options->getBucket());
  EXPECT_EQ(sent->getObjectKey(), options->getObjectKey());
  EXPECT_EQ(sent->getString("QVO_CALLER_KEY", ""), "v");
  EXPECT_EQ(*options->getPath(), "local:///obj");
}

}  // namespace
