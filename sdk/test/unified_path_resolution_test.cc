#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/common/unified_path_util.h"
#include "core/common/unified_store_context.h"
#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "helpers/o_fake_stores.h"
#include "testing/log_capture.h"
#include "helpers/o_unified_context.h"

namespace {

// Cache engine on, one mount point /warm -> vos://alpha-bkt/data, and root policies that serve
// vos://alpha-bkt/projects and tarvo://ns1/cold from vos://beta-bkt/mirror.
class UnifiedPathResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = oMakeContext("vos://alpha-bkt/", {
                                                   {"fs.xengine", "zidarizivi"},
                                                   {"fs.vos.endpoint", "oss-test.example.com"},
                                                   {"fs.accessPolicies.discovery", "vos://beta-bkt/mirror/"},
                                                   {"fs.accessPolicies.enforceSuffix", "false"},
                                                   {"fs.vos.bucket.beta-bkt.rootPolicies",
                                                    "vos://alpha-bkt/projects/, tarvo://ns1/cold/"},
                                               });
    auto ctx = oInit(context);
    ASSERT_TRUE(ctx->isOk()) << oMessage(ctx);
  }

  std::shared_ptr<QvoPath> resolve(const std::string& uri, bool allowKeep = false) {
    last = oHandle(context);
    return allowKeep ? context->resolveUriAllowFsxKeep(last, oStr(uri)) : context->resolveUri(last, oStr(uri));
  }

  static std::shared_ptr<QvoFileStatus> status(int32_t type, const std::string& path,
                                               const std::string& target = std::string()) {
    auto s = std::make_shared<QvoFileStatus>();
    s->type = type;
    s->path = std::make_shared<QvoPath>(oStr(path));
    s->path->init(nullptr);
    if (!target.empty()) {
      s->symlink = std::make_shared<QvoPath>(oStr(target));
      s->symlink->init(nullptr);
    }
    return s;
  }

  static std::string text(const std::shared_ptr<QvoPath>& path) { return path ? *path->toString() : "<none>"; }

  OScopedBackend objectStore{"QvdcStore"};
  OScopedBackend cacheClient{"QvfsxStore", oCacheClientSetup({{"/warm", "vos://alpha-bkt/data"}})};
  std::shared_ptr<UnifiedStoreContext> context;
  std::shared_ptr<QvoStoreHandleCtx> last;
};

struct ResolveCase {
  const char* uri;
  bool allowKeep;
  const char* expected;  // nullptr: refused with 4112
  const char* message;   // expected message when refused
};

TEST_F(UnifiedPathResolutionTest, ResolvesThroughMountPointsAndRootPolicies) {
  const ResolveCase cases[] = {
      {"tarvo://ns1/warm/logs/a.txt", false, "vos://alpha-bkt/data/logs/a.txt", nullptr},
      {"tarvo://ns1/warm", false, "vos://alpha-bkt/data", nullptr},
      {"tarvo://ns1/other/b.txt", false, nullptr,
       "unable to getRealPath for path tarvo://ns1/other/b.txt caused by no matching mount point found"},
      {"tarvo://ns1/other/b.txt", true, "tarvo://ns1/other/b.txt", nullptr},
      {"tarvo://ns1/warm/logs/a.txt", true, "vos://alpha-bkt/data/logs/a.txt", nullptr},
      // A policy that covers the path clears the failure of the mount-point step.
      {"tarvo://ns1/cold/b.txt", false, "vos://beta-bkt/mirror/b.txt", nullptr},
      {"vos://alpha-bkt/projects/q1/x.csv", false, "vos://beta-bkt/mirror/q1/x.csv", nullptr},
      {"vos://alpha-bkt/projects", false, "vos://beta-bkt/mirror", nullptr},
      {"vos://alpha-bkt/projects/", false, "vos://beta-bkt/mirror/", nullptr},
      {"vos://alpha-bkt/projects2/y", false, "vos://alpha-bkt/projects2/y", nullptr},
      {"vos://other-bkt/k", false, "vos://other-bkt/k", nullptr},
      {"", false, nullptr, "url is NULL"},
      {"vos:///data", false, nullptr, "url is not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.allowKeep ? " (keep)" : ""));
    auto path = resolve(c.uri, c.allowKeep);
    if (c.expected != nullptr) {
      ASSERT_TRUE(last->isOk()) << oMessage(last);
      EXPECT_EQ(text(path), c.expected);
    } else {
      EXPECT_EQ(path, nullptr);
      EXPECT_EQ(last->getErrCode(), 4112);
      EXPECT_EQ(oMessage(last), c.message);
    }
  }
}

TEST_F(UnifiedPathResolutionTest, AbsentUriIsRefused) {
  last = oHandle(context);
  EXPECT_EQ(context->resolveUri(last, nullptr), nullptr);
  EXPECT_EQ(last->getErrCode(), 4112);
  EXPECT_EQ(oMessage(last), "url is NULL");
}

// Dot segments are resolved before any prefix is matched, so a rewritten path never leaves the
// root it was mapped to, and a path that only climbs out of a policy root is not rewritten.
TEST_F(UnifiedPathResolutionTest, DotSegmentsCannotEscapeARewrittenRoot) {
  const ResolveCase cases[] = {
      {"vos://alpha-bkt/projects/../secret", false, "vos://alpha-bkt/secret", nullptr},
      {"vos://alpha-bkt/projects/..", false, "vos://alpha-bkt/", nullptr},
      {"vos://alpha-bkt/projects/q1/../../x", false, "vos://alpha-bkt/x", nullptr},
      {"vos://alpha-bkt/projects/q1/../x.csv", false, "vos://beta-bkt/mirror/x.csv", nullptr},
      {"vos://alpha-bkt/projects/./q1//../x", false, "vos://beta-bkt/mirror/x", nullptr},
      {"vos://alpha-bkt/x/../projects/q1", false, "vos://beta-bkt/mirror/q1", nullptr},
      {"tarvo://ns1/warm/../cold/c", false, "vos://beta-bkt/mirror/c", nullptr},
      {"tarvo://ns1/warm/../other", false, nullptr,
       "unable to getRealPath for path tarvo://ns1/warm/../other caused by no matching mount point found"},
      {"tarvo://ns1/warm/../../x", false, nullptr, "url is not valid"},
      {"vos://alpha-bkt/..", false, nullptr, "url is not valid"},
      {"vos://alpha-bkt/projects/../../beta-bkt/k", false, nullptr, "url is not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto path = resolve(c.uri, c.allowKeep);
    if (c.expected != nullptr) {
      ASSERT_TRUE(last->isOk()) << oMessage(last);
      EXPECT_EQ(text(path), c.expected);
    } else {
      EXPECT_EQ(path, nullptr);
      EXPECT_EQ(last->getErrCode(), 4112);
      EXPECT_EQ(oMessage(last), c.message);
    }
  }
}

TEST_F(UnifiedPathResolutionTest, CacheClientIsMadeOnceAndAnswersTheRewriteCapability) {
  for (int i = 0; i < 3; ++i) resolve("tarvo://ns1/warm/x");
  EXPECT_EQ(cacheClient.made().size(), 1u);
  EXPECT_TRUE(context->isQvfsxPathrewriteEnable("tarvo://ns1/x"));
  EXPECT_TRUE(context->isQvfsxPathrewriteEnable("hdfs://nn/x"));
  EXPECT_FALSE(context->isQvfsxPathrewriteEnable("vos://alpha-bkt/x"));
  // The store URI stands in for an absent path.
  EXPECT_FALSE(context->isQvfsxPathrewriteEnable(nullptr));
}

TEST_F(UnifiedPathResolutionTest, ResultsComeBackInTheCallersForm) {
  struct Case {
    const char* input;
    const char* real;
    std::shared_ptr<QvoFileStatus> status;
    const char* path;
    const char* target;  // nullptr: no link target expected
  } cases[] = {
      {"tarvo://ns1/warm/logs/", "vos://alpha-bkt/data/logs/", status(1, "vos://alpha-bkt/data/logs"),
       "tarvo://ns1/warm/logs/", nullptr},
      {"tarvo://ns1/warm/logs/a.txt", "vos://alpha-bkt/data/logs/a.txt", status(2, "vos://alpha-bkt/data/logs/a.txt"),
       "tarvo://ns1/warm/logs/a.txt", nullptr},
      {"vos://alpha-bkt/projects/", "vos://beta-bkt/mirror/", status(1, "vos://beta-bkt/mirror/q1"),
       "vos://alpha-bkt/projects/q1/", nullptr},
      // A link target under the policy's target root goes back under the policy root.
      {"vos://alpha-bkt/projects/ln", "vos://beta-bkt/mirror/ln",
       status(3, "vos://beta-bkt/mirror/ln", "vos://beta-bkt/mirror/q1/x.csv"), "vos://alpha-bkt/projects/ln",
       "vos://alpha-bkt/projects/q1/x.csv"},
      // A target outside it is a path the caller can use as it stands.
      {"vos://alpha-bkt/projects/ln2", "vos://beta-bkt/mirror/ln2",
       status(3, "vos://beta-bkt/mirror/ln2", "vos://beta-bkt/elsewhere/t"), "vos://alpha-bkt/projects/ln2",
       "vos://beta-bkt/elsewhere/t"},
      // Mount points are never touched.
      {"tarvo://ns1/warm/logs/", "vos://alpha-bkt/data/logs/", status(4, "vos://alpha-bkt/data/logs"),
       "vos://alpha-bkt/data/logs", nullptr},
      // No rewrite applies to this input: the status stays as the back end gave it.
      {"vos://alpha-bkt/plain/d", "vos://alpha-bkt/plain/d", status(1, "vos://alpha-bkt/plain/d"),
       "vos://alpha-bkt/plain/d", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.input);
    context->pathrewritePostHook(c.input, c.real, c.status);
    EXPECT_EQ(text(c.status->path), c.path);
    if (c.target != nullptr) {
      EXPECT_EQ(text(c.status->symlink), c.target);
    }
  }
}

TEST_F(UnifiedPathResolutionTest, ResultOutsideTheRealPathIsKeptAndReported) {
  ::qvo::testing::LogCapture log;
  auto s = status(2, "vos://gamma-bkt/x");
  context->pathrewritePostHook("tarvo://ns1/warm/logs/a.txt", "vos://alpha-bkt/data/logs/a.txt", s);
  EXPECT_EQ(text(s->path), "vos://gamma-bkt/x");
  EXPECT_TRUE(log.contains("pathrewritePostHook origin name vos://gamma-bkt/x, result name FAILED!!")) << log.text();
  context->pathrewritePostHook("tarvo://ns1/warm/a", "vos://alpha-bkt/data/a", nullptr);  // absent status: no-op
}

TEST(UnifiedPathHelpersTest, AppendSlashIfNeeded) {
  struct Case {
    int32_t type;
    const char* path;
    const char* expected;
  } cases[] = {
      {1, "vos://b/dir", "vos://b/dir/"}, {1, "vos://b/dir/", "vos://b/dir/"}, {1, "vos://b/", "vos://b/"},
      {4, "vos://b/m", "vos://b/m/"},     {2, "vos://b/file", "vos://b/file"}, {3, "vos://b/ln", "vos://b/ln"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto s = std::make_shared<QvoFileStatus>();
    s->type = c.type;
    s->path = std::make_shared<QvoPath>(oStr(c.path));
    s->path->init(nullptr);
    UnifiedStoreContext::appendSlashIfNeeded(s);
    EXPECT_EQ(*s->path->toString(), c.expected);
  }
  auto noPath = std::make_shared<QvoFileStatus>();
  noPath->type = 1;
  UnifiedStoreContext::appendSlashIfNeeded(noPath);
  EXPECT_EQ(noPath->path, nullptr);
}

TEST(UnifiedPathHelpersTest, UriTests) {
  EXPECT_TRUE(UnifiedStoreContext::isQvfsxPath("tarvo://ns1/a"));
  EXPECT_TRUE(UnifiedStoreContext::isQvfsxPath("tarvo:///a"));
  EXPECT_FALSE(UnifiedStoreContext::isQvfsxPath("TARVO://ns1/a"));
  EXPECT_FALSE(UnifiedStoreContext::isQvfsxPath("vos://b/a"));
  EXPECT_FALSE(UnifiedStoreContext::isQvfsxPath(nullptr));

  // Every spelling of the cache root counts as the root, so open and remove refuse it.
  for (const char* root : {"tarvo://ns1", "tarvo://ns1/", "tarvo://ns1//", "tarvo://ns1/.", "tarvo://ns1/a/..",
                           "tarvo://ns1/./"}) {
    EXPECT_TRUE(UnifiedStoreContext::isQvfsxRootPath(root)) << root;
  }
  for (const char* other : {"tarvo://ns1/a", "tarvo://ns1/a/", "TARVO://ns1/", "vos://b/", "tarvo://ns1/../a"}) {
    EXPECT_FALSE(UnifiedStoreContext::isQvfsxRootPath(other)) << other;
  }
  EXPECT_FALSE(UnifiedStoreContext::isQvfsxRootPath(nullptr));
}

TEST(UnifiedPathHelpersTest, NormalizedPathAndBasename) {
  EXPECT_EQ(UnifiedStoreContext::getNormalizedPath("/"), "");
  EXPECT_EQ(UnifiedStoreContext::getNormalizedPath("vos://b/x//"), "vos://b/x/");
  EXPECT_EQ(UnifiedStoreContext::getNormalizedPath("vos://b/x"), "vos://b/x");
  EXPECT_EQ(UnifiedStoreContext::getNormalizedPath(""), "");

  struct Case {
    const char* uri;
    const char* expected;
  } cases[] = {
      {"vos://alpha-bkt", "/"},    {"vos://alpha-bkt/", "/"},      {"vos://alpha-bkt/a/b/", "b"},
      {"vos://alpha-bkt/a/b", "b"}, {"vos://alpha-bkt/a//", "."}, {"not a url", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UnifiedStoreContext::basenameFromUri(c.uri), c.expected) << c.uri;
  EXPECT_EQ(UnifiedStoreContext::basenameFromUri(nullptr), "");
}

TEST(UnifiedPathHelpersTest, PrintableFormHidesUserInfo) {
  EXPECT_EQ(unified_path::printable("vos://ak:secret@b/k"), "vos://***@b/k");
  EXPECT_EQ(unified_path::printable("vos://b/k@v"), "vos://b/k@v");
  EXPECT_EQ(unified_path::printable("vos://b"), "vos://b");
  EXPECT_EQ(unified_path::printable(static_cast<const char*>(nullptr)), "<null>");
}

TEST(UnifiedPathRewriteGatesTest, CacheSchemeIsRefusedWithoutTheCacheEngine) {
  OScopedBackend local{"LocalStore"};
  OScopedBackend cache{"QvfsxStore", oCacheClientSetup({{"/warm", "vos://alpha-bkt/data"}})};
  auto context = oMakeContext("local:///", {});
  ASSERT_TRUE(oInit(context)->isOk());
  auto ctx = oHandle(context);
  EXPECT_EQ(context->resolveUri(ctx, oStr("tarvo://ns1/x")), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4112);
  EXPECT_EQ(oMessage(ctx), "url is not valid");
  EXPECT_FALSE(context->isPathrewriteEnable("tarvo://ns1/x"));
  EXPECT_TRUE(cache.made().empty());
}

TEST(UnifiedPathRewriteGatesTest, RootPoliciesAloneDecideTheResultRewrite) {
  OScopedBackend local{"LocalStore"};
  OScopedBackend cache{"QvfsxStore", oCacheClientSetup({})};
  auto context = oMakeContext("local:///", {
                                               {"fs.vos.endpoint", "oss-test.example.com"},
                                               {"fs.accessPolicies.discovery", "vos://beta-bkt/"},
                                               {"fs.vos.rootPolicies", "vos://alpha-bkt/"},
                                           });
  auto ctx = oInit(context);
  ASSERT_TRUE(ctx->isOk()) << oMessage(ctx);
  EXPECT_TRUE(context->isPathrewriteEnable("vos://alpha-bkt/x"));
  EXPECT_TRUE(context->isPathrewriteEnable("vos://alpha-bkt"));
  EXPECT_FALSE(context->isPathrewriteEnable("vos://alpha-bkt2/x"));
  EXPECT_FALSE(context->isPathrewriteEnable("tarvo://ns1/x"));
  EXPECT_TRUE(cache.made().empty());

  // Neither the cache engine nor root policies: nothing is rewritten.
  auto plain = oMakeContext("local:///", {});
  ASSERT_TRUE(oInit(plain)->isOk());
  EXPECT_FALSE(plain->isPathrewriteEnable("vos://alpha-bkt/x"));
}

}  // namespace
