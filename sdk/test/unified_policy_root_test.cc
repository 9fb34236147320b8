#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/common/unified_store_context.h"
#include "helpers/o_fake_stores.h"
#include "testing/log_capture.h"
#include "helpers/o_unified_context.h"

namespace {

// Stores of the local scheme keep start-up away from endpoints; discovery roots name their own.
class UnifiedRootPolicyTest : public ::testing::Test {
 protected:
  // Replaces context and status, so a test can start several times in a loop; the fake back ends
  // and the listing script stay the same and keep counting across those starts. The endpoint goes
  // in with emplace, which leaves a value the test has set itself untouched.
  std::shared_ptr<UnifiedStoreContext> start(OOptions options) {
    options.emplace("fs.vos.endpoint", "oss-test.example.com");
    context = oMakeContext("local:///", options);
    status = oInit(context);
    return context;
  }

  // The target of the policy root that covers `path`, or "-" when none does.
  std::string lookup(const std::string& path) {
    auto key = context->findMatchingRootPolicy(path);
    return key ? *key + " -> " + context->getRootPolicyTarget(*key) : "-";
  }

  OScopedBackend local{"LocalStore"};
  // Must stay declared before fsService, whose initializer takes this pointer: members are
  // initialized in the order of their declaration.
  std::shared_ptr<OPolicyScript> listing = std::make_shared<OPolicyScript>();
  OScopedBackend fsService{"QvfsStore", oDiscoverySetup(listing)};
  std::shared_ptr<UnifiedStoreContext> context;
  std::shared_ptr<QvoStoreHandleCtx> status;
};

TEST_F(UnifiedRootPolicyTest, NoDiscoveryRootsLeavesPoliciesOff) {
  // Each of these values holds no root once it is split at commas and blanks are dropped, so
  // discovery counts as unset.
  for (const char* discovery : {"", " , ,", "  "}) {
    SCOPED_TRACE(std::string("'") + discovery + "'");
    // The policy list is filled in on purpose: without a discovery root to point to, it has no
    // effect.
    start({{"fs.accessPolicies.discovery", discovery}, {"fs.vos.rootPolicies", "vos://b/"}});
    ASSERT_TRUE(status->isOk()) << oMessage(status);
    EXPECT_FALSE(context->isRootPolicyEnable());
    EXPECT_EQ(lookup("vos://b/x"), "-");
  }
}

TEST_F(UnifiedRootPolicyTest, ObjectStoreDiscoveryRootsReadTheirPoliciesFromOptions) {
  struct Case {
    const char* discovery;
    OOptions lists;
    bool enforceSuffix;
    const char* path;
    const char* expected;
  } cases[] = {
      {"vos://a/dir/", {{"fs.vos.bucket.a.rootPolicies", "vos://b/"}}, true, "vos://b/dir/k", "vos://b/dir -> vos://a/dir"},
      {"vos://a/dir/", {{"fs.vos.bucket.a.rootPolicies", "vos://b/"}}, true, "vos://b/other", "-"},
      {"vos://a/dir/", {{"fs.vos.bucket.a.rootPolicies", "vos://b/"}}, false, "vos://b/other", "vos://b -> vos://a/dir"},
      // A policy root with another path than the discovery root is passed over under the suffix rule.
      {"vos://a/", {{"fs.vos.rootPolicies", "vos://b/x/"}}, true, "vos://b/x/k", "-"},
      {"vos://a/", {{"fs.vos.rootPolicies", "vos://b/x/"}}, false, "vos://b/x/k", "vos://b/x -> vos://a"},
      // An empty per-bucket list falls back to the scheme's list.
      {"vos://a/", {{"fs.vos.bucket.a.rootPolicies", " , "}, {"fs.vos.rootPolicies", "vos://c/"}}, true, "vos://c",
       "vos://c -> vos://a"},
      // Stray commas and blanks between two roots.
      {"vos://a/", {{"fs.vos.rootPolicies", " vos://c/ ,, vos://d/ ,"}}, true, "vos://d/q", "vos://d -> vos://a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.discovery) + " " + c.path + (c.enforceSuffix ? "" : " (no suffix rule)"));
    OOptions options = c.lists;
    options["fs.accessPolicies.discovery"] = c.discovery;
    options["fs.accessPolicies.enforceSuffix"] = c.enforceSuffix ? "true" : "false";
    start(options);
    ASSERT_TRUE(status->isOk()) << oMessage(status);
    EXPECT_TRUE(context->isRootPolicyEnable());
    EXPECT_EQ(lookup(c.path), c.expected);
  }
  // Discovery on the object store reads options alone, so after all the cases no QvfsStore has
  // been created.
  EXPECT_TRUE(fsService.made().empty());
}

TEST_F(UnifiedRootPolicyTest, LongestPolicyRootWins) {
  start({{"fs.accessPolicies.discovery", "vos://t1/, vos://t2/"},
         {"fs.accessPolicies.enforceSuffix", "false"},
         {"fs.vos.bucket.t1.rootPolicies", "vos://b/"},
         {"fs.vos.bucket.t2.rootPolicies", "vos://b/warehouse/"}});
  ASSERT_TRUE(status->isOk()) << oMessage(status);
  EXPECT_EQ(lookup("vos://b/warehouse/t1/f"), "vos://b/warehouse -> vos://t2");
  EXPECT_EQ(lookup("vos://b/warehouse"), "vos://b/warehouse -> vos://t2");
  EXPECT_EQ(lookup("vos://b/warehouse2"), "vos://b -> vos://t1");
  EXPECT_EQ(lookup("vos://b"), "vos://b -> vos://t1");
  EXPECT_EQ(lookup("vos://bc/x"), "-");
}

TEST_F(UnifiedRootPolicyTest, DataLakeDiscoveryRootsListTheirPolicies) {
  listing->policies = {{1, "vos://b/"}, {1, "vos://c/dir/"}, {2, "vos://d/"}};
  for (bool enforce : {true, false}) {
    SCOPED_TRACE(enforce ? "suffix rule" : "no suffix rule");
    start({{"fs.wyke.endpoint", "wyke.cn.example.com"},
           {"fs.accessPolicies.discovery", "wyke://ns/"},
           {"fs.accessPolicies.enforceSuffix", enforce ? "true" : "false"}});
    ASSERT_TRUE(status->isOk()) << oMessage(status);
    EXPECT_EQ(lookup("vos://b/k"), "vos://b -> wyke://ns");
    EXPECT_EQ(lookup("vos://c/dir/k"), enforce ? "-" : "vos://c/dir -> wyke://ns");
    EXPECT_EQ(lookup("vos://d/k"), "-");
  }
  // Each discovery store lists once and is closed right after.
  ASSERT_EQ(fsService.made().size(), 2u);
  for (const auto& store : fsService.made()) EXPECT_EQ(store->context->destroyCount.load(), 1);
  EXPECT_EQ(listing->listings, 2);
}

TEST_F(UnifiedRootPolicyTest, ListingRunsWithThePreHookCredentialsAndItsActionType) {
  auto auth = std::make_shared<OAuthScript>();
  // The listing must see this very object: the check below compares shared pointers, so an equal
  // copy would fail it.
  auth->result = std::make_shared<QvoAuthStsCredentialsProviderOptions>(oStr("http://granted"), oStr("JSON"));
  OScopedBackend authClient{"QvauthStore", oAuthClientSetup(auth)};
  listing->policies = {{1, "vos://b/"}};
  start({{"fs.wyke.endpoint", "wyke.cn.example.com"},
         {"fs.wyke.authorization.method", "ranger"},
         {"fs.accessPolicies.discovery", "wyke://ns/"}});
  ASSERT_TRUE(status->isOk()) << oMessage(status);
  EXPECT_EQ(lookup("vos://b/k"), "vos://b -> wyke://ns");
  EXPECT_EQ(listing->seenProviderOptions, auth->result);
  auto asked = auth->takeAsked();
  // Creating the discovery store (100), then reading its policies (27).
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(std::string("wyke://ns/"), 100));
  EXPECT_EQ(asked[1], std::make_pair(std::string("wyke://ns/"), 27));
}

TEST_F(UnifiedRootPolicyTest, EmptyListingIsNotAFailure) {
  // A listing that succeeds with nothing in it leaves the feature enabled with an empty table; the
  // log line is what reports it.
  listing->emptyResult = true;
  ::qvo::testing::LogCapture log;
  start({{"fs.wyke.endpoint", "wyke.cn.example.com"}, {"fs.accessPolicies.discovery", "wyke://ns/"}});
  ASSERT_TRUE(status->isOk()) << oMessage(status);
  EXPECT_TRUE(context->isRootPolicyEnable());
  EXPECT_EQ(lookup("vos://b/k"), "-");
  EXPECT_TRUE(log.contains("No root policy found.")) << log.text();
}

TEST_F(UnifiedRootPolicyTest, FailuresStopStartUpAndKeepEarlierEntries) {
  struct Case {
    OOptions options;
    int32_t code;
    const char* message;
  } cases[] = {
      {{{"fs.accessPolicies.discovery", "vos://a/, not-a-root"}, {"fs.vos.rootPolicies", "vos://b/"}}, 4001,
       "Should set TarvoFS or VOS root in fs.accessPolicies.discovery"},
      {{{"fs.accessPolicies.discovery", "vos://a/, ftp://h/"}, {"fs.vos.rootPolicies", "vos://b/"}}, 4112,
       "The discovery endpoint should be configured to an VOS or WYKE bucket"},
      {{{"fs.accessPolicies.discovery", "vos://a/, vos://z/"}, {"fs.vos.bucket.a.rootPolicies", "vos://b/"}}, 4120,
       "Failed to get access policy for vos://z/ from config"},
      {{{"fs.accessPolicies.discovery", "vos://a/, wyke://ns/dir/"},
        {"fs.vos.rootPolicies", "vos://b/"},
        {"fs.wyke.endpoint", "wyke.cn.example.com"}},
       4112, "Should set bucket root in fs.accessPolicies.discovery"},
      {{{"fs.accessPolicies.discovery", "vos://a/, vos://z/"}, {"fs.vos.rootPolicies", "vos://b/"}}, 4120,
       "Conflict root policies"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    start(c.options);
    EXPECT_EQ(status->getErrCode(), c.code);
    // The codes 4112 and 4120 each occur in two cases, so the message is needed to tell the causes
    // apart.
    EXPECT_EQ(oMessage(status), c.message);
    EXPECT_TRUE(context->isRootPolicyEnable());
    EXPECT_EQ(lookup("vos://b/k"), "vos://b -> vos://a");
  }
}

TEST_F(UnifiedRootPolicyTest, ConflictsMayBeAllowed) {
  ::qvo::testing::LogCapture log;
  start({{"fs.accessPolicies.discovery", "vos://a/, vos://z/"},
         {"fs.accessPolicies.allowConflictPolicies", "true"},
         {"fs.vos.rootPolicies", "vos://b/"}});
  ASSERT_TRUE(status->isOk()) << oMessage(status);
  EXPECT_EQ(lookup("vos://b/k"), "vos://b -> vos://a");
  EXPECT_TRUE(log.contains("Encountered conflict root policies, ignoring vos://b/")) << log.text();
}

TEST_F(UnifiedRootPolicyTest, ListingFailureNamesTheDiscoveryRoot) {
  listing->code = 5000;
  listing->message = "service unavailable";
  start({{"fs.wyke.endpoint", "wyke.cn.example.com"}, {"fs.accessPolicies.discovery", "wyke://ns/"}});
  EXPECT_EQ(status->getErrCode(), 5000);
  // The code of the listing is passed on unchanged, while its message is wrapped with the root it
  // came from.
  EXPECT_EQ(oMessage(status), "Failed to fetch access policy from wyke://ns/, for service unavailable");
  ASSERT_EQ(fsService.made().size(), 1u);
  // The discovery store is closed on the failure path too, and exactly once.
  EXPECT_EQ(fsService.made()[0]->context->destroyCount.load(), 1);
}

TEST_F(UnifiedRootPolicyTest, DiscoveryStoreThatCannotStartFailsStartUp) {
  // Takes the same name as the fixture's fsService but is registered later; the 5000 expected
  // below depends on this one being used.
  OScopedBackend broken{"QvfsStore", [](OFakeStore& store) { store.initCode = 5000; }};
  ::qvo::testing::LogCapture log;
  start({{"fs.wyke.endpoint", "wyke.cn.example.com"}, {"fs.accessPolicies.discovery", "wyke://ns/"}});
  EXPECT_EQ(status->getErrCode(), 5000);
  // The status carries the code from the store's init; the discovery root that caused it is looked
  // for in the log.
  EXPECT_TRUE(log.contains("Unsupported access policy endpoint wyke://ns/")) << log.text();
}

}  // namespace
