// The cache store's metadata operations through the C interface: product-scheme paths of a mount
// of a local directory that a cache set covers, against the fake cache cluster. Each served
// operation reaches the cache's namespace and answers from it; per-call keys of the call's
// options reach the request; the attribute changes drop cached metadata only under strict
// metadata.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capi_test_support.h"
#include "qvo_api.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"

namespace cachestore_meta_capi_test {

// One cluster whose mount "/lake" is a local directory under a DISTRIBUTED, WRITE_AROUND cache set
// with metadata ONCE; a unified store with the cache engine on, with or without strict metadata.
class MetaCapiWorld {
 public:
  // A constructor cannot use gtest's ASSERT macros, which return from the enclosing function, so
  // setup failures are only recorded here, as an empty `dir` or a nonzero `initCode`. The
  // fixture's SetUp turns them into test failures.
  explicit MetaCapiWorld(bool strict) : cluster(clusterOptions()), ns(cluster) {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // pointer to a literal. When it fails, `dir` stays empty.
    char tmpl[] = "/tmp/qvfsx-capi-meta-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) dir = tmpl;
    qvtest::CacheClusterView view;
    view.mounts = std::vector<qvtest::CacheMount>{{"/lake", "local://" + dir}};
    view.mount_version = 1;
    qvtest::CacheSetEntry set;
    set.name = "lake";
    set.path = "/lake";
    set.real_path = "local://" + dir;
    set.cache_strategy = 0;
    set.write_policy = 0;
    set.meta_policy = 1;
    set.read_cache_replica = 1;
    set.write_cache_replica = 1;
    view.cache_sets = std::vector<qvtest::CacheSetEntry>{set};
    // The view is installed before the store exists, so whichever heartbeat comes first can
    // already carry the mount and its cache set.
    cluster.setView(view);

    options = qvo_createOptions();
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"fs.xengine", "vozedevo"},
             {"fs.vozedevo.namespace.rpc.address", cluster.address(qvtest::CacheService::kNamespace)},
             {"fs.vozedevo.namespace.heartbeat.interval", "20"},
             {"fs.vozedevo.tmp.data.cleaner.enable", "false"},
             {"fs.vozedevo.meta.strict.enable", strict ? "true" : "false"}}) {
      qvo_setOption(options, k.c_str(), v.c_str());
    }
    store = qvo_createStore(options, "tarvo://ns/");
    // This handle serves initialisation only. Its error code has to be copied out before the
    // handle is freed, as the outcome is held there and not in the store.
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    initCode = qvo_getHandleCtxErrorCode(ctx);
    qvo_freeHandleCtx(ctx);
  }
  // The body runs before the members are destroyed, so the fake cluster and namespace are still
  // alive while the store shuts down. The error_code overload keeps a failed removal of the
  // directory from throwing out of the destructor.
  ~MetaCapiWorld() {
    qvo_freeStore(store);
    qvo_freeOptions(options);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Static because the constructor calls it in its initializer list, to build `cluster`, before
  // any member exists.
  static qvtest::FakeCacheCluster::Options clusterOptions() {
    qvtest::FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    return o;
  }
  // The product path of `leaf` and the backend URL the cache knows it by.
  static std::string product(const std::string& leaf) { return "tarvo://ns/lake/" + leaf; }
  std::string backend(const std::string& leaf) const { return "local://" + dir + "/" + leaf; }
  // Ids come in the order the namespace recorded them. Requests of method 4300 are left out
  // because one recorded after an operation would otherwise stand last and hide the id that the
  // served-operation test compares.
  std::vector<int> methods() const {
    std::vector<int> ids;
    for (const auto& r : ns.requests()) {
      if (r.method_id != 4300) ids.push_back(r.method_id);
    }
    return ids;
  }

  // `cluster` has to stay declared before `ns`, whose constructor takes it. Members are built in
  // declaration order and destroyed in reverse.
  qvtest::FakeCacheCluster cluster;
  qvtest::FakeCacheNamespace ns;
  std::string dir;
  qvo_options_t options = nullptr;
  qvo_store_t store = nullptr;
  int32_t initCode = -1;
};

class MetaCapiTest : public ::testing::Test {
 protected:
  // Both worlds live for the whole suite, so files put into a namespace by one test are still
  // there for the next. Tests stay independent by using names of their own, such as "tree",
  // "keyed" and "attr".
  static void SetUpTestSuite() {
    plain = new MetaCapiWorld(false);
    strict = new MetaCapiWorld(true);
  }
  static void TearDownTestSuite() {
    delete plain;
    delete strict;
    plain = strict = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(plain->dir.empty());
    ASSERT_EQ(plain->initCode, 0);
    ASSERT_EQ(strict->initCode, 0);
    // The fixture's handle belongs to the plain store. Tests that touch the strict store, or need
    // a clean error code for each step, create their own handles.
    ctx = qvo_createHandleCtx1(plain->store);
  }
  void TearDown() override { qvo_freeHandleCtx(ctx); }

  // The cache knows the cache set only after its first heartbeat: wait for a status the
  // namespace answers.
  static bool ready(MetaCapiWorld& w) {
    w.ns.putFile(w.backend("ready"), 1);
    // Up to 5000 rounds with a 2000 microsecond pause each, so at least 10 seconds of waiting
    // before giving up.
    for (int i = 0; i < 5000; ++i) {
      qvo_handle_ctx_t c = qvo_createHandleCtx1(w.store);
      // Cleared in each round, so a 3009 request found below was caused by this round's call. The
      // returned status is not the criterion: only the request proves that the call went to the
      // namespace.
      w.ns.clearRequests();
      qvo_file_status_t s = qvo_getFileStatus(c, MetaCapiWorld::product("ready").c_str(), nullptr);
      const bool asked = !w.ns.requests(3009).empty();
      if (s != nullptr) qvo_freeFileStatus(s);
      qvo_freeHandleCtx(c);
      if (asked) return true;
      ::usleep(2000);
    }
    return false;
  }

  static inline MetaCapiWorld* plain = nullptr;
  static inline MetaCapiWorld* strict = nullptr;
  qvo_handle_ctx_t ctx = nullptr;
};

TEST_F(MetaCapiTest, EachServedOperationRunsOnTheCache) {
  ASSERT_TRUE(ready(*plain));
  auto& w = *plain;
  // These entries are seeded in the namespace alone; the test writes no matching files to the
  // directory on disk. An answer such as size 7 for "tree/f" therefore shows that the cache's
  // metadata was used.
  w.ns.putDirectory(w.backend("tree"));
  w.ns.putFile(w.backend("tree/f"), 7);
  w.ns.putSymlink(w.backend("tree/l"), w.backend("tree/f"));
  w.ns.putFile(w.backend("tree/cut"), 9);
  w.ns.putFile(w.backend("tree/gone"), 1);
  w.ns.putFile(w.backend("tree/from"), 1);
  auto p = [](const char* leaf) { return MetaCapiWorld::product(leaf); };
  struct Case {
    const char* name;
    // Only the last request is compared, so an operation may send others before it.
    int sent;  // the namespace method the operation ends with
    std::function<void(qvo_handle_ctx_t)> run;
  };
  // The cases share one tree and depend on their order. The listing counts the directory that
  // mkdir made and must precede the symlink case, which adds "l2". The content summary must
  // precede truncate, which would turn its 9 into 4.
  const Case cases[] = {
      {"mkdir", 3039, [&](qvo_handle_ctx_t c) {
         EXPECT_TRUE(qvo_mkdir(c, p("tree/made").c_str(), true, 0755, nullptr));
         auto made = w.ns.filelet(w.backend("tree/made"));
         EXPECT_TRUE(made && made->type == qvtest::CacheFilelet::Type::kDirectory);
       }},
      {"file status", 3009, [&](qvo_handle_ctx_t c) {
         qvo_file_status_t s = qvo_getFileStatus(c, p("tree/f").c_str(), nullptr);
         // A failing ASSERT inside these lambdas returns from the lambda only, so the loop still
         // checks the error code and requests and goes on to the next case.
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(qvo_getFileStatusSize(s), 7);
         qvo_freeFileStatus(s);
       }},
      {"link status", 3045, [&](qvo_handle_ctx_t c) {
         qvo_file_status_t s = qvo_getFileLinkStatus(c, p("tree/l").c_str(), nullptr);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(qvo_getFileStatusType(s), 3);
         qvo_freeFileStatus(s);
       }},
      {"link target", 3045, [&](qvo_handle_ctx_t c) {
         // The caller owns the returned string and releases it with plain free, unlike the status
         // and listing results, which have their own qvo_free functions.
         char* target = qvo_getLinkTarget(c, p("tree/l").c_str(), nullptr);
         ASSERT_NE(target, nullptr);
         EXPECT_NE(std::string(target).find("tree/f"), std::string::npos) << target;
         ::free(target);
       }},
      {"listing", 3010, [&](qvo_handle_ctx_t c) {
         qvo_list_dir_result_t l = qvo_listDir(c, p("tree").c_str(), false, nullptr);
         ASSERT_NE(l, nullptr);
         EXPECT_EQ(qvo_getListDirResultSize(l), 6) << "f, l, cut, gone, from and the directory made above";
         qvo_freeListDirResult(l);
       }},
      {"content summary", 3007, [&](qvo_handle_ctx_t c) {
         qvo_content_summary_t s = qvo_getContentSummary(c, p("tree").c_str(), true, nullptr);
         ASSERT_NE(s, nullptr);
         // f, cut, gone and from add up to 18; the symlink and the directory contribute nothing.
         EXPECT_EQ(qvo_getContentSummaryFileSize(s), 7 + 9 + 1 + 1);
         qvo_freeContentSummary(s);
       }},
      {"create symlink", 3044, [&](qvo_handle_ctx_t c) {
         EXPECT_TRUE(qvo_createSymlink(c, p("tree/f").c_str(), p("tree/l2").c_str(), false, nullptr));
         auto link = w.ns.filelet(w.backend("tree/l2"));
         ASSERT_TRUE(link);
         // The target was given as a product path, yet the namespace must hold it translated to
         // the backend URL, just like the link's own path.
         EXPECT_EQ(link->target, w.backend("tree/f"));
       }},
      {"truncate", 3027, [&](qvo_handle_ctx_t c) {
         EXPECT_TRUE(qvo_truncate(c, p("tree/cut").c_str(), 4, nullptr));
         EXPECT_EQ(w.ns.requests(3027).at(0).fields.at("size"), "4");
       }},
      {"rename", 3003, [&](qvo_handle_ctx_t c) {
         EXPECT_TRUE(qvo_rename(c, p("tree/from").c_str(), p("tree/to").c_str(), nullptr));
         EXPECT_TRUE(w.ns.filelet(w.backend("tree/to")));
       }},
      {"remove", 3002, [&](qvo_handle_ctx_t c) {
         EXPECT_TRUE(qvo_remove(c, p("tree/gone").c_str(), false, nullptr));
         EXPECT_FALSE(w.ns.filelet(w.backend("tree/gone")));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.ns.clearRequests();
    // A fresh handle for each case keeps an earlier operation's error from being read as this
    // one's.
    qvo_handle_ctx_t h = qvo_createHandleCtx1(w.store);
    c.run(h);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(h), 0) << capiStatusOf(h).message;
    const auto sent = w.methods();
    // Has to be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), c.sent);
    qvo_freeHandleCtx(h);
  }
}

// A per-call key in the call's options beats the typed flag it stands for.
TEST_F(MetaCapiTest, PerCallKeyReachesTheStatusRequest) {
  ASSERT_TRUE(ready(*plain));
  auto& w = *plain;
  w.ns.putFile(w.backend("keyed"), 2);
  for (const char* value : {"true", "false"}) {
    SCOPED_TRACE(value);
    qvo_options_t call = qvo_createOptions();
    qvo_setOption(call, "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", value);
    w.ns.clearRequests();
    qvo_file_status_t s = qvo_getFileStatus(ctx, MetaCapiWorld::product("keyed").c_str(), call);
    ASSERT_NE(s, nullptr) << capiStatusOf(ctx).message;
    qvo_freeFileStatus(s);
    qvo_freeOptions(call);
    const auto asked = w.ns.requests(3009);
    ASSERT_EQ(asked.size(), 1u);
    auto flag = asked[0].fields.find("lsExtended");
    // A missing field counts as "0", so the "false" round passes whether the request omits the
    // flag or sends it as zero; the "true" round needs an explicit "1".
    EXPECT_EQ(flag == asked[0].fields.end() ? "0" : flag->second, std::string(value) == "true" ? "1" : "0");
  }
}

// The removal's keys likewise reach the delete request; recursive has none and keeps its argument.
TEST_F(MetaCapiTest, RemoveKeysReachTheDeleteRequest) {
  ASSERT_TRUE(ready(*plain));
  auto& w = *plain;
  w.ns.putFile(w.backend("rm-keyed"), 2);
  qvo_options_t call = qvo_createOptions();
  qvo_setOption(call, "QVO_REMOVE_OPTS_IS_IGNORE_HIDDEN", "true");
  qvo_setOption(call, "QVO_REMOVE_OPTS_IS_DELETE_WITH_VERSIONS", "true");
  w.ns.clearRequests();
  EXPECT_TRUE(qvo_remove(ctx, MetaCapiWorld::product("rm-keyed").c_str(), false, call)) << capiStatusOf(ctx).message;
  qvo_freeOptions(call);
  const auto sent = w.ns.requests(3002);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].fields.at("ignoreHidden"), "1");
  EXPECT_EQ(sent[0].fields.at("deleteWithVersions"), "1");
  // A false `recursive` argument shows up as an absent field, not as "0".
  EXPECT_EQ(sent[0].fields.count("recursive"), 0u);
}

// The backend changes the attributes; the cache then drops the path's metadata (recursive
// delete keeping the backend copy, the parent's sync record) only with strict metadata on.
TEST_F(MetaCapiTest, AttributeChangesSendDeleteMetaOnlyWhenStrict) {
  for (MetaCapiWorld* w : {plain, strict}) {
    const bool isStrict = w == strict;
    SCOPED_TRACE(isStrict ? "strict" : "not strict");
    ASSERT_TRUE(ready(*w));
    { std::ofstream(w->dir + "/attr") << "abc"; }
    // The file exists twice: on disk, where the backend changes its attributes, and in the
    // namespace with the matching size of 3, so there is cached metadata to drop.
    w->ns.putFile(w->backend("attr"), 3);
    struct Op {
      const char* name;
      std::function<bool(qvo_handle_ctx_t)> run;
    };
    const std::string path = MetaCapiWorld::product("attr");
    const Op ops[] = {
        {"set permission", [&](qvo_handle_ctx_t c) { return qvo_setPermission(c, path.c_str(), 0640, nullptr); }},
        {"set times", [&](qvo_handle_ctx_t c) { return qvo_setTimes(c, path.c_str(), 1000000, 1000000, nullptr); }},
    };
    for (const auto& op : ops) {
      SCOPED_TRACE(op.name);
      w->ns.clearRequests();
      qvo_handle_ctx_t h = qvo_createHandleCtx1(w->store);
      EXPECT_TRUE(op.run(h)) << capiStatusOf(h).message;
      EXPECT_EQ(qvo_getHandleCtxErrorCode(h), 0) << capiStatusOf(h).message;
      qvo_freeHandleCtx(h);
      const auto deletes = w->ns.requests(3002);
      // Without strict metadata neither a 3002 nor a 3036 request may appear. The return value and
      // error code were checked above, so the attribute change itself must succeed in both worlds.
      if (!isStrict) {
        EXPECT_TRUE(deletes.empty());
        EXPECT_TRUE(w->ns.requests(3036).empty());
        continue;
      }
      ASSERT_EQ(deletes.size(), 1u);
      EXPECT_EQ(deletes[0].path, w->backend("attr"));
      // Method 3002 is also what an ordinary remove sends; this field is what sets the
      // metadata-only delete apart.
      EXPECT_EQ(deletes[0].fields.at("reserveRemoteStore"), "1");
      EXPECT_EQ(w->ns.requests(3036).size(), 1u);
    }
  }
}

}  // namespace cachestore_meta_capi_test
