// Work the permission pre-hook does per check: what depends only on the settings and on the path's
// scheme and host is worked out once for them, while every check still asks the service about its
// own path.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/common/unified_permission.h"
#include "core/common/unified_store_context.h"
#include "helpers/o_fake_stores.h"
#include "helpers/o_unified_context.h"
#include "testing/thread_allocations.h"

namespace {

class PrehookPerfTest : public ::testing::Test {
 protected:
  OScopedBackend local{"LocalStore"};
  std::shared_ptr<OAuthScript> auth = std::make_shared<OAuthScript>();
  OScopedBackend authClient{"QvauthStore", oAuthClientSetup(auth)};

  std::shared_ptr<UnifiedStoreContext> started(const OOptions& options) {
    auto context = oMakeContext("local:///", options);
    auto ctx = oInit(context);
    EXPECT_TRUE(ctx->isOk()) << oMessage(ctx);
    return context;
  }
};

// Allocations of one allowed check of `path`, made by the calling thread.
long allocationsOfCheck(UnifiedStoreContext& context, const std::string& path) {
  auto ctx = oHandle(context.shared_from_this());
  auto text = oStr(path);
  qvo::testing::ThreadAllocations allocations;
  auto granted = context.checkPermissionPreHook(ctx, text, unified_permission::kActionStatus);
  allocations.stop();
  EXPECT_NE(granted, nullptr) << path;
  EXPECT_TRUE(ctx->isOk()) << oMessage(ctx);
  return allocations.count();
}

// The settings of a bucket are read by its first check; the checks after it make only the
// allocations their own path needs (the checked name, the call and its options). Reading the
// method, the provider endpoint and the serving back end again, and the path again to find the
// authorization store, took 15 allocations of a later vos check, 19 of a wyke one and 24 of an
// s3 one (whose bucket is split from its host each time).
TEST_F(PrehookPerfTest, ChecksAfterTheFirstOfABucketReadNoSettings) {
  auth->result = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(oStr("ak"), oStr("sk"));
  struct Case {
    const char* first;
    const char* next;
    long most;  // allocations of the later check
  } cases[] = {
      {"vos://bucket/a", "vos://bucket/dir/with/a/much/longer/key/name/than/the/first/one", 12},
      {"wyke://ns/a", "wyke://ns/dir/with/a/much/longer/name/than/the/first/one", 16},
      {"s3://my.bucket/a", "s3://my.bucket/dir/with/a/much/longer/key/name/than/the/first/one", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    auto context = started({{"fs.vos.authorization.method", "ranger"},
                            {"fs.wyke.authorization.method", "ranger"},
                            {"fs.s3.bucket.my.bucket.authorization.method", "ranger"},
                            {"fs.wyke.endpoint", "cn.wyke.example"}});
    const long first = allocationsOfCheck(*context, c.first);
    const long next = allocationsOfCheck(*context, c.next);
    EXPECT_LE(next, c.most) << "first check: " << first;
    EXPECT_LT(next, first);
    auto asked = auth->takeAsked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].first, c.next);
  }
}

// More scheme and host pairs than are kept, each with settings of its own, checked in turns: every
// check is decided by its own bucket's settings while kept entries are dropped and worked out
// anew, and nothing is kept past the close.
TEST_F(PrehookPerfTest, ManyBucketsKeepTheirOwnSettingsWithinTheBound) {
  auth->result = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(oStr("ak"), oStr("sk"));
  constexpr int kBuckets = 1500;
  OOptions options{{"fs.vos.authorization.method", "ranger"}};
  // An empty method turns checks off for every third bucket.
  for (int b = 0; b < kBuckets; b += 3) options["fs.vos.bucket.b" + std::to_string(b) + ".authorization.method"] = "";
  auto context = started(options);
  for (int pass = 0; pass < 2; ++pass) {
    for (int b = 0; b < kBuckets; ++b) {
      const std::string path = "vos://b" + std::to_string(b) + "/k" + std::to_string(pass);
      auto ctx = oHandle(context);
      context->checkPermissionPreHook(ctx, oStr(path), unified_permission::kActionStatus);
      ASSERT_TRUE(ctx->isOk()) << path << ": " << oMessage(ctx);
      auto asked = auth->takeAsked();
      if (b % 3 == 0) {
        ASSERT_TRUE(asked.empty()) << path;
      } else {
        ASSERT_EQ(asked.size(), 1u) << path;
        EXPECT_EQ(asked[0].first, path);
      }
    }
    EXPECT_LE(context->checkScopeCount(), 1024u);
    EXPECT_GT(context->checkScopeCount(), 0u);

  }
  EXPECT_EQ(authClient.made().size(), 1u);
  context->destroy(oHandle(context));
  EXPECT_EQ(context->checkScopeCount(), 0u);
}

// A setting that cannot be worked out is not kept: each check reports it again.
TEST_F(PrehookPerfTest, AFailureIsReportedByEveryCheck) {
  auto context = started({{"fs.vos.bucket.b.provider.endpoint", "provider://ASSUME_ROLE"}});
  for (int i = 0; i < 2; ++i) {
    auto ctx = oHandle(context);
    EXPECT_EQ(context->checkPermissionPreHook(ctx, oStr("vos://b/x"), unified_permission::kActionStatus), nullptr);
    EXPECT_EQ(ctx->getErrCode(), 4120);
    EXPECT_EQ(oMessage(ctx), "assume role access key id or secret is empty");
  }
  EXPECT_EQ(context->checkScopeCount(), 0u);
}

}  // namespace
