// Directory listings, content summaries and mount-point listings end to end: what the result
// holds (entries in the caller's path form, the directory itself and malformed entries left out),
// replies without a list or summary, backend listings longer than one page, a namespace listing
// over 1 MiB, and the mount points one element below a path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "cachefs_road_table.h"
#include "call/qvfsx_list_directory_call.h"
#include "client/qvfsx_client_metrics_system.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "fbs/cache_fs_wire_generated.h"
#include "fbs/cache_reply_wire_generated.h"

namespace cachefs_list_listing_test {

using cachefs::str;
using cachefs_road::Backend;
using cachefs_road::RoadRow;
using cachefs_road::RoadWorld;
using qvtest::CacheFault;
using qvtest::CacheFilelet;
using qvtest::CacheService;

constexpr RoadRow kOnce{0, 1, 0, false};
constexpr RoadRow kAlways{0, 0, 0, false};

// A reply table without its first field: a listing without statuses, a summary without summary.
std::string replyWithoutPayload() {
  flatbuffers::FlatBufferBuilder b(64);
  b.Finish(qvtest::fsw::CreateQvfsxNssFileletStatusReply(b));
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// A filelet status with a path but no inode: nothing to convert.
std::string statusWithoutInode(const std::string& url) {
  flatbuffers::FlatBufferBuilder b(256);
  auto path = b.CreateString(url);
  qvtest::fsw::QvfsxFileletStatusBuilder sb(b);
  sb.add_filePath(path);
  b.Finish(sb.Finish());
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// A filelet status whose inode bytes claim a root table past their end: a peer's inode that does
// not verify.
std::string statusWithForgedInode(const std::string& url) {
  flatbuffers::FlatBufferBuilder b(256);
  auto path = b.CreateString(url);
  auto inode = b.CreateString(std::string("\x40\0\0\0\x7f\0\0\0", 8));
  qvtest::fsw::QvfsxFileletStatusBuilder sb(b);
  sb.add_inode(inode);
  sb.add_filePath(path);
  b.Finish(sb.Finish());
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

struct Listed {
  int32_t code = 0;
  std::string message;
  std::shared_ptr<QvoListDirResult> result;
  std::vector<qvtest::CacheFsRequest> ns;
  std::vector<std::string> backend;

  std::set<std::string> paths() const {
    std::set<std::string> out;
    if (result && result->getFileStatuses()) {
      for (const auto& s : *result->getFileStatuses()) out.insert(*s->path->toString());
    }
    return out;
  }
};

Listed list(const std::string& dir, bool recursive = false) {
  Listed out;
  auto call = std::make_shared<QvfsxListDirectoryCall>();
  auto got = RoadWorld::get().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
    call->setPath(str(dir));
    call->setRecursive(recursive);
    call->execute(ctx);
  });
  out.code = got.code;
  out.message = got.message;
  out.result = call->getResult();
  out.ns = got.ns;
  out.backend = got.backend;
  return out;
}

class CacheFsListingTest : public ::testing::Test {
 protected:
  static RoadWorld& world() { return RoadWorld::get(); }
  static std::string dirOf(const RoadRow& r, const std::string& leaf) { return world().setRoot(r, Backend::kObject) + "/" + leaf; }
  static std::string objectKey(const std::string& url) {
    return url.substr(std::string("vos://").size() + std::string(cachefs_road::kObjectBucket).size() + 1);
  }
};

// A listing asked again answers every change made in between: an entry added, a file changed in
// place, a file become a directory, an extra entry scripted.
TEST_F(CacheFsListingTest, NamespaceListingAskedAgainAnswersEveryChange) {
  const std::string dir = dirOf(kOnce, "again");
  const std::string c = world().converted(dir);
  world().fake.ns.putFile(c + "/a", 3);
  const auto sizes = [&] {
    const Listed got = list(dir);
    EXPECT_EQ(got.code, 0) << got.message;
    std::map<std::string, int64_t> out;
    if (got.result && got.result->getFileStatuses()) {
      for (const auto& s : *got.result->getFileStatuses()) out[*s->path->toString()] = s->length;
    }
    return out;
  };
  using Sizes = std::map<std::string, int64_t>;
  EXPECT_EQ(sizes(), (Sizes{{dir + "/a", 3}}));
  EXPECT_EQ(sizes(), (Sizes{{dir + "/a", 3}}));
  world().fake.ns.putFile(c + "/b", 5);
  EXPECT_EQ(sizes(), (Sizes{{dir + "/a", 3}, {dir + "/b", 5}}));
  world().fake.ns.putFile(c + "/a", 9);
  EXPECT_EQ(sizes(), (Sizes{{dir + "/a", 9}, {dir + "/b", 5}}));
  world().fake.ns.putDirectory(c + "/a");  // the same name, now a directory
  const Listed typed = list(dir);
  ASSERT_NE(typed.result, nullptr);
  ASSERT_NE(typed.result->getFileStatuses(), nullptr);
  std::map<std::string, int32_t> types;
  for (const auto& s : *typed.result->getFileStatuses()) types[*s->path->toString()] = s->type;
  EXPECT_EQ(types[dir + "/a"], QVO_FILE_TYPE_DIRECTORY);
  world().fake.ns.addListingEntry(c, qvtest::FakeCacheNamespace::fileletStatus(c + "/extra", CacheFilelet{}));
  EXPECT_EQ(sizes().count(dir + "/extra"), 1u);
}

// The namespace's entries come back in the caller's form; the directory's own entry, a name with
// an empty element, an entry without an inode or with one that does not verify and names outside
// the directory are left out.
TEST_F(CacheFsListingTest, NamespaceListingInTheCallersForm) {
  const std::string dir = dirOf(kOnce, "names");
  const std::string c = world().converted(dir);
  world().fake.ns.putFile(c + "/a", 3);
  world().fake.ns.putDirectory(c + "/sub");
  world().fake.ns.putSymlink(c + "/ln", c + "/a");
  world().fake.ns.putFile(c + "/sub/deep", 1);
  world().fake.ns.addListingEntry(c, qvtest::FakeCacheNamespace::fileletStatus(c + "//empty", CacheFilelet{}));
  world().fake.ns.addListingEntry(c, statusWithoutInode(c + "/noinode"));
  world().fake.ns.addListingEntry(c, statusWithForgedInode(c + "/forged"));
  world().fake.ns.addListingEntry(c, qvtest::FakeCacheNamespace::fileletStatus(c + "-sibling/x", CacheFilelet{}));
  world().fake.ns.addListingEntry(c, qvtest::FakeCacheNamespace::fileletStatus("vos://elsewhere/x", CacheFilelet{}));
  world().fake.ns.setListingSelf(true);
  const Listed got = list(dir);
  world().fake.ns.setListingSelf(false);

  ASSERT_EQ(got.code, 0) << got.message;
  ASSERT_NE(got.result, nullptr);
  EXPECT_EQ(got.paths(), (std::set<std::string>{dir + "/a", dir + "/ln", dir + "/sub"}));
  std::map<std::string, int32_t> types;
  for (const auto& s : *got.result->getFileStatuses()) types[*s->path->toString()] = s->type;
  EXPECT_EQ(types[dir + "/a"], QVO_FILE_TYPE_FILE);
  EXPECT_EQ(types[dir + "/sub"], QVO_FILE_TYPE_DIRECTORY);
  EXPECT_EQ(types[dir + "/ln"], QVO_FILE_TYPE_SYMLINK);
  EXPECT_FALSE(got.result->isTruncated());
  EXPECT_EQ(got.result->getNextMarker(), nullptr);
  EXPECT_EQ(got.result->getNextVersionIdMarker(), nullptr);
  ASSERT_EQ(got.ns.size(), 1u);
  EXPECT_EQ(got.ns[0].method_id, 3010);
  EXPECT_EQ(got.ns[0].fields.at("cmd"), "1");

  // Recursive: the subtree, the request says so.
  const Listed deep = list(dir, true);
  ASSERT_EQ(deep.code, 0) << deep.message;
  EXPECT_EQ(deep.paths().count(dir + "/sub/deep"), 1u);
  ASSERT_EQ(deep.ns.size(), 1u);
  EXPECT_EQ(deep.ns[0].fields.at("recursive"), "1");
}

// An empty directory is an empty listing, not a missing one; a directory the namespace does not
// know is its code.
TEST_F(CacheFsListingTest, EmptyAndUnknownDirectories) {
  const std::string dir = dirOf(kOnce, "empty");
  world().fake.ns.putDirectory(world().converted(dir));
  const Listed empty = list(dir);
  ASSERT_EQ(empty.code, 0) << empty.message;
  ASSERT_NE(empty.result, nullptr);
  ASSERT_NE(empty.result->getFileStatuses(), nullptr);
  EXPECT_TRUE(empty.result->getFileStatuses()->empty());

  const Listed unknown = list(dirOf(kOnce, "never-made"));
  EXPECT_EQ(unknown.code, 3001) << unknown.message;
  EXPECT_EQ(unknown.result, nullptr);
}

// Namespace listings that succeeded are counted in the client's list-directory metrics; failed
// ones and backend listings are not.
TEST_F(CacheFsListingTest, NamespaceListingsAreCounted) {
  world();  // the runtime's metrics are the process's from its start on
  auto metrics = QvfsxClientMetricsSystem::getInstance();
  ASSERT_NE(metrics, nullptr);
  const bool was = metrics->enableMetrics();
  metrics->initMetrics(true);
  const auto count = [&] { return metrics->counterValue(QvfsxClientMetricsSystem::kDistListDirOpNum); };
  const std::string dir = dirOf(kOnce, "counted");
  world().fake.ns.putFile(world().converted(dir) + "/a", 1);
  world().objects.putObject(cachefs_road::kObjectBucket, objectKey(dirOf(kAlways, "counted")) + "/a", "x");
  struct Case {
    const char* name;
    std::string dir;
    int32_t code;
    int64_t added;
  };
  const Case cases[] = {
      {"namespace", dir, 0, 1},
      {"namespace refusal", dirOf(kOnce, "uncounted"), 3001, 0},
      {"backend", dirOf(kAlways, "counted"), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = count();
    const Listed got = list(c.dir);
    EXPECT_EQ(got.code, c.code) << got.message;
    EXPECT_EQ(count() - before, c.added);
  }
  metrics->initMetrics(was);
}

// Replies that carry no list or no summary are corrupted replies, never empty results.
TEST_F(CacheFsListingTest, RepliesWithoutPayloadAreCorrupted) {
  const std::string dir = dirOf(kOnce, "absent");
  world().fake.ns.putFile(world().converted(dir) + "/a", 1);

  auto listed = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
    world().fake.cluster.addFault(CacheService::kNamespace, 3010, CacheFault::replaceReply(replyWithoutPayload()));
    auto call = std::make_shared<QvfsxListDirectoryCall>();
    call->setPath(str(dir));
    call->execute(ctx);
    EXPECT_EQ(call->getResult(), nullptr);
  });
  EXPECT_EQ(listed.code, 3007);
  EXPECT_EQ(listed.message, "list reply is corrupted.");

  auto summed = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
    world().fake.cluster.addFault(CacheService::kNamespace, 3007, CacheFault::replaceReply(replyWithoutPayload()));
    auto call = std::make_shared<QvfsxGetContentSummaryCall>();
    call->setPath(str(dir));
    call->execute(ctx);
    EXPECT_EQ(call->getResult(), nullptr);
  });
  EXPECT_EQ(summed.code, 3007);
  EXPECT_EQ(summed.message, "content summary reply is corrupted.");
  EXPECT_EQ(summed.nsMethods(), std::vector<int>{3007});
}

// Summaries from the namespace and from each backend: the counts of the tree (a directory
// counts itself).
TEST_F(CacheFsListingTest, ContentSummaries) {
  struct Case {
    const char* name;
    RoadRow row;
    Backend backend;
  };
  const Case cases[] = {
      {"namespace", kOnce, Backend::kObject},
      {"object store", kAlways, Backend::kObject},
      {"local", kAlways, Backend::kLocal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = world().setRoot(c.row, c.backend) + "/summed";
    const std::string conv = world().converted(dir);
    for (const auto& [leaf, bytes] : std::vector<std::pair<std::string, std::string>>{{"a", "12345"}, {"s/b", "123"}}) {
      if (c.backend == Backend::kObject) world().objects.putObject(cachefs_road::kObjectBucket, objectKey(dir) + "/" + leaf, bytes);
      if (c.backend == Backend::kLocal) {
        const std::string local = dir.substr(std::string("local://").size()) + "/" + leaf;
        std::filesystem::create_directories(std::filesystem::path(local).parent_path());
        std::ofstream(local) << bytes;
      }
      world().fake.ns.putFile(conv + "/" + leaf, static_cast<int64_t>(bytes.size()));
    }
    auto call = std::make_shared<QvfsxGetContentSummaryCall>();
    auto got = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
      call->setPath(str(dir));
      call->execute(ctx);
    });
    ASSERT_EQ(got.code, 0) << got.message;
    ASSERT_NE(call->getResult(), nullptr);
    EXPECT_EQ(call->getResult()->getFileSize(), 8);
    EXPECT_EQ(call->getResult()->getFileCount(), 2);
    EXPECT_GE(call->getResult()->getDirectoryCount(), 1);
    EXPECT_EQ(got.ns.empty(), c.row.metaPolicy != 1);
  }
}

// A backend directory of more than one page is read to its end, every page past the one before,
// and its entries come back in the caller's form.
TEST_F(CacheFsListingTest, BackendListingIsReadToItsEnd) {
  const std::string dir = dirOf(kAlways, "pages");
  constexpr int kFiles = 2345;
  std::set<std::string> want;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    world().objects.putObject(cachefs_road::kObjectBucket, objectKey(dir) + "/" + name, "x");
    want.insert(dir + "/" + name);
  }
  const Listed got = list(dir);
  ASSERT_EQ(got.code, 0) << got.message;
  EXPECT_EQ(got.paths(), want);
  int pages = 0;
  std::string lastMarker;
  for (const auto& o : got.backend) {
    // Pages of 1000 keys (the store's existence probe asks for one).
    if (o.rfind("ListObjects", 0) != 0 || o.find("max-keys=1000") == std::string::npos) continue;
    ++pages;
    const auto at = o.find("marker=");
    const std::string marker = at == std::string::npos ? "" : o.substr(at + 7, o.find(' ', at) - at - 7);
    if (pages > 1) {
      EXPECT_GT(marker, lastMarker) << o;
    }
    lastMarker = marker;
  }
  EXPECT_EQ(pages, 3);
}

// A backend page that names the marker it started at again is refused, never walked forever or
// passed off as the whole directory.
TEST_F(CacheFsListingTest, BackendListingThatDoesNotAdvanceIsCorrupted) {
  const std::string dir = dirOf(kAlways, "stuck");
  const std::string key = objectKey(dir) + "/";
  for (int i = 0; i < 1200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    world().objects.putObject(cachefs_road::kObjectBucket, key + name, "x");
  }
  const std::string marker = key + "f00999";
  const std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult><Name>obk</Name><Prefix>" + key +
                           "</Prefix><Marker>" + marker + "</Marker><MaxKeys>1000</MaxKeys><Delimiter>/</Delimiter>"
                           "<IsTruncated>true</IsTruncated><NextMarker>" + marker + "</NextMarker><Contents><Key>" +
                           key + "f01000</Key><LastModified>2026-01-01T00:00:00.000Z</LastModified><ETag>\"e\"</ETag>"
                           "<Size>1</Size><StorageClass>Standard</StorageClass></Contents></ListBucketResult>";
  world().objects.server().addFaults(
      [](const qvo::testing::FakeHttpRequest& r) {
        return r.method == "GET" && r.query.find("marker=") != std::string::npos;
      },
      {qvo::testing::FakeFault::withStatus(200, page, {{"Content-Type", "application/xml"}})});
  const Listed got = list(dir);
  world().objects.server().clearFaults();
  // The object store's own page check or the call's may catch it; either way a failure.
  EXPECT_TRUE(got.code == 3005 || got.code == 3007) << got.code << " " << got.message;
  EXPECT_EQ(got.result, nullptr);
}

// A namespace listing over 1 MiB arrives whole.
TEST_F(CacheFsListingTest, NamespaceListingOverOneMebibyte) {
  const std::string dir = dirOf(kOnce, "large");
  const std::string c = world().converted(dir);
  const std::string padding(200, 'p');
  constexpr int kFiles = 6000;
  for (int i = 0; i < kFiles; ++i) world().fake.ns.putFile(c + "/" + padding + std::to_string(i), i);
  world().fake.cluster.keepRequests(CacheService::kNamespace, 3010);
  const Listed got = list(dir);
  ASSERT_EQ(got.code, 0) << got.message;
  ASSERT_NE(got.result, nullptr);
  EXPECT_EQ(got.result->getFileStatuses()->size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(got.paths().count(dir + "/" + padding + "5999"), 1u);
  std::size_t replyBytes = 0;
  for (const auto& e : world().fake.cluster.log()) {
    if (e.method_id == 3010) replyBytes = std::max(replyBytes, e.reply_size);
  }
  EXPECT_GT(replyBytes, std::size_t{1} << 20);
}

// Mount points one element below a path of the service's scheme, from the table; other schemes
// are refused and nothing is asked.
class CacheFsMountListingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    _fake = new cachefs::CacheFsCluster();
    _store = _fake->store();
  }
  static void TearDownTestSuite() {
    _store.reset();
    delete _fake;
  }
  static cachefs::CacheFsCluster* _fake;
  static std::shared_ptr<QvfsxStoreSystem> _store;
};

cachefs::CacheFsCluster* CacheFsMountListingTest::_fake = nullptr;
std::shared_ptr<QvfsxStoreSystem> CacheFsMountListingTest::_store;

TEST_F(CacheFsMountListingTest, MountPointsUnderAPath) {
  struct Case {
    const char* path;
    int32_t code;
    std::vector<std::string> entries;  // in table order; empty: no statuses
    bool result;
  };
  const Case cases[] = {
      {"tarvo://ns/", 0, {"tarvo://ns/data", "tarvo://ns/lake", "tarvo://ns/ftp"}, true},
      {"tarvo://ns/data", 0, {}, true},
      {"vos://bkt/x", 1002, {}, false},
      {"", 1002, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    _fake->ns.clearRequests();
    auto ctx = cachefs::CacheFsCluster::handle(_store);
    auto call = std::make_shared<QvfsxListMountPointsUnderPathCall>();
    if (*c.path) call->setPath(str(c.path));
    call->execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), c.code);
    if (c.code != 0) {
      EXPECT_EQ(*ctx->getErrMsg(), "Input path should starts with tarvo://");
    }
    ASSERT_EQ(call->getResult() != nullptr, c.result);
    if (!c.result) continue;
    if (c.entries.empty()) {
      EXPECT_EQ(call->getResult()->getFileStatuses(), nullptr);
      continue;
    }
    ASSERT_NE(call->getResult()->getFileStatuses(), nullptr);
    std::vector<std::string> got;
    for (const auto& s : *call->getResult()->getFileStatuses()) {
      EXPECT_EQ(s->type, QVO_FILE_TYPE_MOUNT_POINT);
      got.push_back(*s->path->toString());
    }
    EXPECT_EQ(got, c.entries);
    EXPECT_TRUE(_fake->ns.requests().empty());
  }
}

}  // namespace cachefs_list_listing_test
