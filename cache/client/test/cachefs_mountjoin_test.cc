// A product-scheme path below a mount, at the store context's resolution and at the cache-set
// file check: the mount's under path and the rest of the path joined by exactly one "/" whatever
// the mount path and the under path end with, and a rest that would leave the under path refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cachefs_fixture.h"
#include "call/qvfsx_call_common.h"
#include "client/qvfsx_client_mount_points_manager.h"
#include "core/qvo_path.h"

namespace cachefs_mountjoin_test {

using cachefs::str;

struct JoinCase {
  const char* mount;
  const char* under;
  const char* path;
  const char* real;  // null: refused
};

// `path` as the store context resolves it and as the cache-set file check converts it: both give
// `real`, or (for a null `real`) both refuse it as leaving the mount `mount`.
void expectConverted(const std::shared_ptr<QvfsxStoreSystem>& store, const char* path, const char* real,
                     const char* mount, const std::string& what) {
  auto ctx = store->createStoreHandleCtx(nullptr);
  auto resolved = store->getStoreContext()->resolveUri(ctx, str(path));
  auto check = cachefs::CacheFsCluster::handle(store);
  cachefs::StrPtr out;
  QvfsxCallCommon2::checkAndConvertPath4Cacheset(check, str(path), out);
  if (real != nullptr) {
    ASSERT_NE(resolved, nullptr) << what << ": " << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    EXPECT_EQ(*resolved->toString(), real) << what;
    EXPECT_TRUE(ctx->isOk()) << what;
    ASSERT_NE(out, nullptr) << what << ": " << (check->getErrMsg() ? *check->getErrMsg() : "");
    EXPECT_EQ(*out, real) << what;
    EXPECT_TRUE(check->isOk()) << what;
  } else {
    const std::string message = std::string("Path leaves its mount point ") + mount;
    EXPECT_EQ(resolved, nullptr) << what << " resolved to " << *resolved->toString();
    EXPECT_EQ(ctx->getErrCode(), 1001) << what;
    EXPECT_EQ(ctx->getErrMsg() ? *ctx->getErrMsg() : "", message) << what;
    EXPECT_EQ(out, nullptr) << what << " converted to " << *out;
    EXPECT_EQ(check->getErrCode(), 4112) << what;
    EXPECT_EQ(check->getErrMsg() ? *check->getErrMsg() : "", message) << what;
  }
}

TEST(MendMountJoinTest, UnderPathAndRestJoinByOneSlashAndStayBelowTheUnderPath) {
  const JoinCase cases[] = {
      // The root mount: a name of the path never runs into the under path's last name.
      {"/", "local:///data/root", "tarvo://ns/-secret/x", "local:///data/root/-secret/x"},
      {"/", "local:///data/root", "tarvo://ns/a/b", "local:///data/root/a/b"},
      {"/", "local:///data/root/", "tarvo://ns/a/b", "local:///data/root/a/b"},
      {"/", "vos://bucket", "tarvo://ns/2/k", "vos://bucket/2/k"},
      {"/", "vos://bucket", "tarvo://ns/", "vos://bucket/"},
      {"/", "local:///", "tarvo://ns/etc/x", "local:///etc/x"},
      {"/", "local:///", "tarvo://ns/", "local:///"},
      // A mount below the root, its path or its under path ending with "/".
      {"/data", "vos://bkt/dist", "tarvo://ns/data/a", "vos://bkt/dist/a"},
      {"/data", "vos://bkt/dist/", "tarvo://ns/data/a", "vos://bkt/dist/a"},
      {"/data", "vos://bkt/dist//", "tarvo://ns/data/a", "vos://bkt/dist/a"},
      {"/data/", "vos://bkt/dist", "tarvo://ns/data/a", "vos://bkt/dist/a"},
      {"/data", "vos://bkt/dist", "tarvo://ns/data", "vos://bkt/dist"},
      {"/data", "vos://bkt/dist/", "tarvo://ns/data", "vos://bkt/dist/"},
      {"/data", "vos://bkt/dist", "tarvo://ns/data/", "vos://bkt/dist/"},
      // Doubled slashes of the path count once; a directory's "/" stays.
      {"/data", "vos://bkt/dist", "tarvo://ns/data//a///b", "vos://bkt/dist/a/b"},
      {"/data", "vos://bkt/dist", "tarvo://ns/data/dir/", "vos://bkt/dist/dir/"},
      // The authority is no part of the path, whatever it is.
      {"/data", "vos://bkt/dist", "tarvo:///data/a", "vos://bkt/dist/a"},
      {"/data", "vos://bkt/dist", "tarvo://data/data/a", "vos://bkt/dist/a"},
      // Names that would leave the under path, or not name a path below it.
      {"/data", "local:///data/root", "tarvo://ns/data/../secret", nullptr},
      {"/data", "local:///data/root", "tarvo://ns/data/a/../../x", nullptr},
      {"/", "local:///data/root", "tarvo://ns/../root-secret/x", nullptr},
      {"/", "vos://bucket", "tarvo://ns/a/./b", nullptr},
      {"/", "vos://bucket", "tarvo://ns/a/..", nullptr},
  };
  cachefs::CacheFsCluster fake;
  auto store = fake.store();
  auto mounts = store->getInternalSystem()->getClientMountPointsManager();
  ASSERT_TRUE(mounts);
  int64_t version = 1;
  for (const auto& c : cases) {
    const std::string what = std::string(c.path) + " under " + c.mount + " over " + c.under;
    qvtest::CacheClusterView view = fake.cluster.view();
    view.mounts = std::vector<qvtest::CacheMount>{{c.mount, c.under}};
    view.mount_version = ++version;
    fake.cluster.setView(view);
    ASSERT_TRUE(cachefs::waitFor([&] { return mounts->getCurrentVersion() == version; })) << what;

    expectConverted(store, c.path, c.real, c.mount, what);
  }
}

struct NamedCase {
  const char* path;
  const char* real;   // null: refused
  const char* mount;  // the mount named by the refusal
};

// With a root mount beside /lake, a path is matched by its names, empty ones folded as the join
// folds them: a doubled "/" never sends a path under /lake to the root mount's under path.
TEST(MendMountJoinTest, EmptyNamesAreFoldedBeforeTheMountIsMatched) {
  const NamedCase cases[] = {
      {"tarvo://ns//lake/x", "local:///data/lake/x", nullptr},
      {"tarvo://ns/lake//x", "local:///data/lake/x", nullptr},
      {"tarvo://ns///lake///x/", "local:///data/lake/x/", nullptr},
      {"tarvo://ns//lake", "local:///data/lake", nullptr},
      {"tarvo://ns/lake/", "local:///data/lake/", nullptr},
      {"tarvo://ns//lake//", "local:///data/lake/", nullptr},
      {"tarvo://ns/lakeside/x", "local:///data/root/lakeside/x", nullptr},
      {"tarvo://ns//lakeside/x", "local:///data/root/lakeside/x", nullptr},
      {"tarvo://ns/x//lake", "local:///data/root/x/lake", nullptr},
      {"tarvo://ns//", "local:///data/root/", nullptr},
      // A dot name is no name of the mount path: the root mount takes the path and refuses it.
      {"tarvo://ns/./lake", nullptr, "/"},
      {"tarvo://ns//lake//../x", nullptr, "/lake"},
  };
  cachefs::CacheFsCluster fake;
  auto store = fake.store();
  auto mounts = store->getInternalSystem()->getClientMountPointsManager();
  ASSERT_TRUE(mounts);
  qvtest::CacheClusterView view = fake.cluster.view();
  view.mounts = std::vector<qvtest::CacheMount>{{"/", "local:///data/root"}, {"/lake", "local:///data/lake"}};
  view.mount_version = 2;
  fake.cluster.setView(view);
  ASSERT_TRUE(cachefs::waitFor([&] { return mounts->getCurrentVersion() == 2; }));
  for (const auto& c : cases) {
    expectConverted(store, c.path, c.real, c.mount, c.path);
  }
}

}  // namespace cachefs_mountjoin_test
