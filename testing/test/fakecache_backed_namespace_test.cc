// The fake cache namespace served from a back end: requests through the runtime's baidu_std
// channel, built with the fake's own file-system schema; the back end a local directory (and the
// in-process object store) checked directly, never through the namespace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "fakecache_client.h"
#include "fbs/cache_fs_wire_generated.h"
#include "fbs/qvfsx_add_blocklet_generated.h"
#include "fbs/qvfsx_blocklet_calls_generated.h"
#include "fbs/qvfsx_cache_commands_generated.h"
#include "fbs/qvfsx_records_generated.h"
#include "testing/cache_backing_tree.h"
#include "testing/fake_body_pool.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"
#include "testing/fake_object_store.h"

namespace fakecache_backed_namespace_test {

namespace fs = std::filesystem;
namespace w = qvtest::fsw;
using fakecache::CallResult;
using fakecache::fbBytes;
using fakecache::headerBytes;
using qvtest::CacheService;

// One request: its fields as the tables take them.
struct Req {
  // The number of the call on the wire; send() picks the request table by it, and a number it has
  // no case for goes out as a status request. The cases below fill these fields by position, so
  // their order matters: {3027, "f", "", false, 0, false, 2} truncates f to 2 bytes.
  int method = 0;
  std::string path;  // relative to the mount; "" the mount's root
  std::string dst;   // rename
  bool flagA = false;  // createParent (create, mkdir) or recursive (delete)
  int flags = 0;       // create: open flags
  bool keepRemote = false;  // delete: reserveRemoteStore
  std::int64_t size = 0;    // truncate
};

// A cluster with one namespace node whose namespace is backed by a fresh directory under /tmp.
// Requests name paths by url(), while seed() and disk() reach the same files directly, so a test
// can compare what the service answered with what is really on disk.
class BackedNamespaceWorld {
 public:
  BackedNamespaceWorld() : cluster_(options()), ns_(cluster_) {
    // mkdtemp writes the generated name over the X characters, so the template has to be a
    // writable array and not a literal.
    char tmpl[] = "/tmp/qvo_backedns_XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    root_ = "local://" + dir_;
    // Ties the URL root to the directory. It comes last because it needs the generated name, and
    // it must be done before a request is sent.
    ns_.back(root_, qvtest::localBackingTree(dir_));
  }
  ~BackedNamespaceWorld() {
    // The removal runs before the members are destroyed, so the namespace still exists at this
    // point. The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static qvtest::FakeCacheCluster::Options options() {
    qvtest::FakeCacheCluster::Options o;
    o.namespace_nodes = 1;
    o.locations_from_reports = true;
    return o;
  }

  // The root comes back without a trailing slash; entriesOf() relies on that when it cuts the base
  // and one slash off a listed path.
  std::string url(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
  std::string disk(const std::string& rel) const { return dir_ + "/" + rel; }

  // "d/" a directory, "f=text" a file, made on disk.
  void seed(const std::vector<std::string>& entries) {
    // The first '=' splits name from content, so a text may hold further ones. Parents are created
    // as needed: "d/e/k=1" makes d and d/e. The stream is a temporary that closes at the end of
    // its statement, so the file is complete before a request can look at it.
    for (const auto& e : entries) {
      const auto eq = e.find('=');
      if (eq == std::string::npos) {
        fs::create_directories(disk(e));
      } else {
        fs::create_directories(fs::path(disk(e.substr(0, eq))).parent_path());
        std::ofstream(disk(e.substr(0, eq))) << e.substr(eq + 1);
      }
    }
  }

  CallResult call(int method, const std::string& attachment) {
    return fakecache::cacheCall(CacheService::kNamespace, cluster_.address(CacheService::kNamespace), method, 1,
                                attachment);
  }

  // Builds the table that belongs to the method and sends it as user alice. flagA has a meaning
  // per call: create parents for 3001 and 3039, recursion for 3002 and 3010. Fields that a
  // method's table is not given here are ignored.
  CallResult send(const Req& r) {
    flatbuffers::FlatBufferBuilder b(1024);
    auto h = b.CreateString(headerBytes("alice"));
    auto p = b.CreateString(url(r.path));
    switch (r.method) {
      case 3001: b.Finish(w::CreateQvfsxNssFileletCreateRequest(b, h, p, 0644, false, r.flagA, r.flags)); break;
      case 3002: b.Finish(w::CreateQvfsxCltDeleteRequest(b, h, p, r.flagA, false, false, r.keepRemote)); break;
      // The destination string is created while the arguments are evaluated, so it is finished
      // before the table itself is started, as FlatBuffers requires.
      case 3003: b.Finish(w::CreateQvfsxNssFileletRenameRequest(b, h, p, b.CreateString(url(r.dst)))); break;
      case 3039: b.Finish(w::CreateQvfsxNssFileletMkdirsRequest(b, h, p, 0755, r.flagA)); break;
      case 3010: b.Finish(w::CreateQvfsxNssFileletListRequest(b, h, p, r.flagA)); break;
      case 3004: b.Finish(w::CreateQvfsxNssCacheFileletOpenRequest(b, h, p)); break;
      case 3027: b.Finish(w::CreateQvfsxCltTruncateRequest(b, h, p, r.size)); break;
      case 3007:
      case 3046: b.Finish(w::CreateQvfsxNssFileletAppendRequest(b, h, p)); break;
      default: b.Finish(w::CreateQvfsxCltStatusRequest(b, h, p)); break;
    }
    return call(r.method, fbBytes(b));
  }

  // Tells the namespace that a file is finished, with its id and length. It builds a request of
  // its own because Req has no field for the id.
  CallResult complete(const std::string& rel, const std::string& fileId, std::int64_t length) {
    flatbuffers::FlatBufferBuilder b(1024);
    auto h = b.CreateString(headerBytes("alice"));
    b.Finish(w::CreateQvfsxNssFileletCompleteRequest(b, h, b.CreateString(url(rel)), b.CreateString(fileId), length));
    return call(3038, fbBytes(b));
  }

  qvtest::FakeCacheCluster& cluster() { return cluster_; }
  qvtest::FakeCacheNamespace& ns() { return ns_; }
  const std::string& root() const { return root_; }

 private:
  // Declared ahead of the namespace, which is built on it, so that it is constructed first and
  // destroyed after it.
  qvtest::FakeCacheCluster cluster_;
  qvtest::FakeCacheNamespace ns_;
  std::string dir_;
  std::string root_;
};

// The inode of a filelet-status reply (3009, 3004 and 3001 answers).
const qvfsx::fb::QvfsxInodeStatus* inodeOf(const std::string& reply, std::string* keep) {
  // The reply nests buffers as strings: the status inside the reply, the inode inside the status.
  // The returned pointer points into *keep, so it lasts until the next call with the same string,
  // while the reply itself may go away. Either level missing gives nullptr.
  const auto* r = flatbuffers::GetRoot<w::QvfsxNssFileletStatusReply>(reply.data());
  if (r->status() == nullptr) return nullptr;
  *keep = r->status()->str();
  const auto* status = flatbuffers::GetRoot<qvfsx::fb::QvfsxFileletStatus>(keep->data());
  if (status->inode() == nullptr) return nullptr;
  return flatbuffers::GetRoot<qvfsx::fb::QvfsxInodeStatus>(status->inode()->data());
}

// The entries of a listing reply: name relative to `base` -> file id.
std::map<std::string, std::string> entriesOf(const std::string& reply, const std::string& base) {
  std::map<std::string, std::string> out;
  const auto* r = flatbuffers::GetRoot<qvfsx::fb::QvfsxNssFileletListReply>(reply.data());
  // An absent list gives an empty map, so callers that look up a name with at() get an exception
  // rather than a null pointer.
  if (r->statuses() == nullptr) return out;
  const auto* list = flatbuffers::GetRoot<qvfsx::fb::QvfsxFileletStatusList>(r->statuses()->data());
  if (list->files() == nullptr) return out;
  for (const auto* s : *list->files()) {
    const auto* inode = flatbuffers::GetRoot<qvfsx::fb::QvfsxInodeStatus>(s->inode()->data());
    out[s->filePath()->str().substr(base.size() + 1)] = inode->fileId() ? inode->fileId()->str() : "";
  }
  return out;
}

// Each call on a seeded tree: the service's code, and what the back end holds afterwards ("p/" a
// directory, "p=text" a file with that content, "!p" nothing at p).
struct CodeCase {
  // Becomes the test's name suffix, so it must be unique within the table and made of letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> setup;
  Req req;
  int code;
  std::vector<std::string> after;
};

class BackedNamespaceCodesTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(BackedNamespaceCodesTest, CallAnswersTheServiceCodeAndChangesTheBackEnd) {
  const CodeCase& c = GetParam();
  BackedNamespaceWorld world;
  world.seed(c.setup);
  const CallResult r = world.send(c.req);
  EXPECT_EQ(r.code, c.code) << r.text;
  for (const auto& e : c.after) {
    SCOPED_TRACE(e);
    if (e.front() == '!') {
      EXPECT_FALSE(fs::exists(world.disk(e.substr(1))));
    } else if (const auto eq = e.find('='); eq != std::string::npos) {
      std::ifstream in(world.disk(e.substr(0, eq)));
      // A file that is missing reads as empty, so it fails against the non-empty texts used in the
      // table.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), e.substr(eq + 1));
    } else {
      // The last character is dropped as the trailing slash, so a directory entry must be written
      // with one.
      EXPECT_TRUE(fs::is_directory(world.disk(e.substr(0, e.size() - 1))));
    }
  }
}

constexpr int kCreateBit = 1;
constexpr int kOverwriteBit = 2;

// The refused cases on a seeded tree name in their last column what must still be there, so a call
// that fails halfway is caught: renaming a to no/b must leave a in place and must not create no.
// Some successes leave the files alone too: a create makes no file and keeps the old text even
// with the overwrite bit, and a delete with keepRemote removes nothing from the back end.
INSTANTIATE_TEST_SUITE_P(
    Calls, BackedNamespaceCodesTest,
    ::testing::Values(
        CodeCase{"mkdir_new", {}, {3039, "d"}, 0, {"d/"}},
        CodeCase{"mkdir_missing_parent", {}, {3039, "p/q"}, 13001, {"!p"}},
        CodeCase{"mkdir_parents", {}, {3039, "p/q/r", "", true}, 0, {"p/", "p/q/", "p/q/r/"}},
        CodeCase{"mkdir_below_a_file", {"f=x"}, {3039, "f/sub", "", true}, 14110, {"f=x"}},
        CodeCase{"mkdir_on_a_file", {"f=x"}, {3039, "f"}, 14111, {"f=x"}},
        CodeCase{"rename_file", {"a=1"}, {3003, "a", "b"}, 0, {"!a", "b=1"}},
        CodeCase{"rename_into_a_dir", {"a=1", "d/"}, {3003, "a", "d"}, 0, {"!a", "d/a=1"}},
        CodeCase{"rename_dir_with_contents", {"s/t/k=1"}, {3003, "s", "u"}, 0, {"!s", "u/t/k=1"}},
        CodeCase{"rename_missing_source", {}, {3003, "nope", "b"}, 13001, {"!b"}},
        CodeCase{"rename_missing_dst_parent", {"a=1"}, {3003, "a", "no/b"}, 13001, {"a=1", "!no"}},
        CodeCase{"rename_onto_a_file", {"a=1", "b=2"}, {3003, "a", "b"}, 14105, {"a=1", "b=2"}},
        CodeCase{"rename_file_onto_itself", {"a=1"}, {3003, "a", "a"}, 14107, {"a=1"}},
        CodeCase{"rename_dir_onto_itself", {"d/k=1"}, {3003, "d", "d"}, 14106, {"d/k=1"}},
        CodeCase{"rename_into_itself", {"d/e/"}, {3003, "d", "d/e/x"}, 14114, {"d/e/"}},
        CodeCase{"rename_the_mount_root", {"a=1"}, {3003, "", "x"}, 14101, {"a=1"}},
        CodeCase{"delete_file", {"a=1", "b=2"}, {3002, "a"}, 0, {"!a", "b=2"}},
        CodeCase{"delete_missing", {}, {3002, "nope"}, 13001, {}},
        CodeCase{"delete_non_empty_dir", {"d/k=1"}, {3002, "d"}, 14109, {"d/k=1"}},
        CodeCase{"delete_recursively", {"d/e/k=1", "keep=k"}, {3002, "d", "", true}, 0, {"!d", "keep=k"}},
        CodeCase{"delete_keeping_the_remote_store", {"d/k=1"}, {3002, "d", "", true, 0, true}, 0, {"d/k=1"}},
        CodeCase{"create_writes_nothing", {}, {3001, "f", "", false, kCreateBit}, 0, {"!f"}},
        CodeCase{"create_existing", {"f=old"}, {3001, "f", "", false, kCreateBit}, 14111, {"f=old"}},
        CodeCase{"create_overwrite_bit", {"f=old"}, {3001, "f", "", false, kCreateBit | kOverwriteBit}, 0,
                 {"f=old"}},
        CodeCase{"create_on_a_dir", {"d/"}, {3001, "d", "", false, kCreateBit | kOverwriteBit}, 14119, {"d/"}},
        CodeCase{"create_below_a_file", {"g=1"}, {3001, "g/f", "", true, kCreateBit}, 14110, {"g=1"}},
        CodeCase{"create_missing_parent", {}, {3001, "p/f", "", false, kCreateBit}, 13001, {"!p"}},
        CodeCase{"create_making_parents", {}, {3001, "p/q/f", "", true, kCreateBit}, 0, {"p/q/", "!p/q/f"}},
        CodeCase{"truncate_shrinks", {"f=hello"}, {3027, "f", "", false, 0, false, 2}, 0, {"f=he"}},
        CodeCase{"truncate_cannot_grow", {"f=hello"}, {3027, "f", "", false, 0, false, 9}, 14120, {"f=hello"}},
        CodeCase{"truncate_missing", {}, {3027, "f", "", false, 0, false, 0}, 13001, {"!f"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The id handed out at create is the path's at open, status and listing, follows the file through
// a rename and goes with a delete.
TEST(BackedNamespaceIdsTest, CreatedIdIsKeptAndMovedByRename) {
  BackedNamespaceWorld world;
  world.seed({"d/"});
  std::string keep;
  const CallResult created = world.send({3001, "d/f", "", false, kCreateBit});
  ASSERT_EQ(created.code, 0) << created.text;
  const auto* inode = inodeOf(created.attachment, &keep);
  ASSERT_NE(inode, nullptr);
  // Copied out, because the inode points into keep and the next inodeOf() call overwrites that.
  const std::string id = inode->fileId()->str();
  { std::ofstream(world.disk("d/f")) << "written by the client"; }

  // Status and open must both give the id from create, although the file's content reached the
  // directory without going through the namespace. The size of 21 is the length of the text
  // written there, not something the create recorded.
  for (int method : {3009, 3004}) {
    SCOPED_TRACE(method);
    const CallResult r = world.send({method, "d/f"});
    ASSERT_EQ(r.code, 0) << r.text;
    const auto* i = inodeOf(r.attachment, &keep);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->fileId()->str(), id);
    EXPECT_EQ(i->fileSize(), 21) << "the size is the back end's";
    EXPECT_GT(i->mtime(), 0);
  }
  EXPECT_EQ(entriesOf(world.send({3010, "d"}).attachment, world.url("d")).at("f"), id);

  // Renames the directory and not the file, so the id has to move with an entry below the renamed
  // path.
  ASSERT_EQ(world.send({3003, "d", "e"}).code, 0);
  EXPECT_EQ(world.send({3009, "d/f"}).code, 13001);
  const CallResult moved = world.send({3009, "e/f"});
  ASSERT_EQ(moved.code, 0) << moved.text;
  EXPECT_EQ(inodeOf(moved.attachment, &keep)->fileId()->str(), id);
  EXPECT_EQ(world.ns().fileId(world.url("e/f")), id);

  ASSERT_EQ(world.send({3002, "e", "", true}).code, 0);
  EXPECT_FALSE(world.ns().fileId(world.url("e/f")));
  EXPECT_FALSE(fs::exists(world.disk("e")));
}

// An object's id comes from 3046, which names no path; the complete binds it to the path.
TEST(BackedNamespaceIdsTest, CompleteBindsTheInodeIdOfAnObject) {
  BackedNamespaceWorld world;
  world.seed({"obj=data"});
  // The length is that of the seeded "data". The id is chosen by the caller here, and status must
  // return it for the path from now on.
  ASSERT_EQ(world.complete("obj", "inode-77", 4).code, 0);
  std::string keep;
  const CallResult r = world.send({3009, "obj"});
  ASSERT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(inodeOf(r.attachment, &keep)->fileId()->str(), "inode-77");
}

// Listings and summaries are the back end's tree, also for what the namespace never saw; a
// symbolic link it keeps beside the tree is listed with it.
TEST(BackedNamespaceListingTest, ListingAndSummaryAreTheBackEndsTree) {
  BackedNamespaceWorld world;
  world.seed({"a=1", "c/d=333", "c/e/", "empty/"});
  // Kept by the namespace and not on the disk, so it shows up by being merged into the listing.
  world.ns().putSymlink(world.url("link"), world.url("a"));
  const auto flat = entriesOf(world.send({3010, ""}).attachment, world.root());
  EXPECT_EQ(flat.size(), 4u);
  for (const char* name : {"a", "c", "empty", "link"}) EXPECT_EQ(flat.count(name), 1u) << name;
  const auto deep = entriesOf(world.send({3010, "", "", true}).attachment, world.root());
  for (const char* name : {"c/d", "c/e"}) EXPECT_EQ(deep.count(name), 1u) << name;
  // Ids are stable from one listing to the next.
  EXPECT_EQ(deep.at("a"), flat.at("a"));
  EXPECT_EQ(world.send({3010, "missing"}).code, 13001);

  // Counts from c downward: the file d holds "333", so 3 bytes and one file, and c itself is
  // counted with c/e for 2 directories.
  const CallResult summary = world.send({3007, "c"});
  ASSERT_EQ(summary.code, 0) << summary.text;
  const auto* reply = flatbuffers::GetRoot<w::QvfsxNssFileletStatusReply>(summary.attachment.data());
  const auto* s = flatbuffers::GetRoot<qvfsx::fb::QvfsxFileletSummary>(reply->status()->data());
  EXPECT_EQ(s->fileLength(), 3);
  EXPECT_EQ(s->fileCount(), 1);
  EXPECT_EQ(s->directoryCount(), 2) << "c and c/e";
}

// The object store as back end: directories are markers or keys below them; mkdir, rename and
// delete change its keys.
TEST(BackedNamespaceObjectsTest, CallsChangeTheBucketsKeys) {
  // Declared before the cluster and the namespace so that it outlives the tree that works on it.
  qvo::testing::FakeObjectStore objects;
  objects.createBucket("bk");
  objects.putObject("bk", "pre/a", "1");
  objects.putObject("bk", "pre/d/k", "22");
  objects.putObject("bk", "other", "x");
  qvtest::FakeCacheCluster cluster(BackedNamespaceWorld::options());
  qvtest::FakeCacheNamespace ns(cluster);
  ns.back("vos://bk/pre", qvtest::objectStoreBackingTree(objects, "bk", "pre"));
  // Local counterpart of BackedNamespaceWorld::send() for this bucket. One flag stands for
  // creating parents or for recursion, and methods other than the three named go out as a status
  // request.
  const auto send = [&](int method, const std::string& path, const std::string& dst = {}, bool flag = false) {
    flatbuffers::FlatBufferBuilder b(1024);
    auto h = b.CreateString(headerBytes("alice"));
    auto p = b.CreateString("vos://bk/pre/" + path);
    if (method == 3003) {
      b.Finish(w::CreateQvfsxNssFileletRenameRequest(b, h, p, b.CreateString("vos://bk/pre/" + dst)));
    } else if (method == 3039) {
      b.Finish(w::CreateQvfsxNssFileletMkdirsRequest(b, h, p, 0755, flag));
    } else if (method == 3002) {
      b.Finish(w::CreateQvfsxCltDeleteRequest(b, h, p, flag));
    } else {
      b.Finish(w::CreateQvfsxCltStatusRequest(b, h, p));
    }
    return fakecache::cacheCall(CacheService::kNamespace, cluster.address(CacheService::kNamespace), method, 1,
                                fbBytes(b));
  };
  std::string keep;
  const CallResult dir = send(3009, "d");
  ASSERT_EQ(dir.code, 0) << dir.text;
  // There is no key "pre/d/"; d is a directory because pre/d/k lies below it.
  EXPECT_EQ(inodeOf(dir.attachment, &keep)->fileType(), qvfsx::fb::QvfsxFileletType_Directory);
  EXPECT_EQ(send(3009, "oth").code, 13001) << "keys outside the prefix are not the tree's";

  EXPECT_EQ(send(3039, "m").code, 0);
  EXPECT_TRUE(objects.objectData("bk", "pre/m/"));
  EXPECT_EQ(send(3003, "d", "e").code, 0);
  // The rename moved pre/d/k to pre/e/k and left no marker for e, while keys outside the renamed
  // directory kept their names.
  EXPECT_EQ(objects.listKeys("bk"), (std::vector<std::string>{"other", "pre/a", "pre/e/k", "pre/m/"}));
  {
    flatbuffers::FlatBufferBuilder b(1024);
    // Built by hand because the lambda has no size argument. Cutting "22" to 1 byte leaves "2".
    b.Finish(w::CreateQvfsxCltTruncateRequest(b, b.CreateString(headerBytes("alice")), b.CreateString("vos://bk/pre/e/k"), 1));
    EXPECT_EQ(fakecache::cacheCall(CacheService::kNamespace, cluster.address(CacheService::kNamespace), 3027, 1, fbBytes(b)).code, 0);
    EXPECT_EQ(objects.objectData("bk", "pre/e/k"), "2");
  }
  // The key below e blocks a plain delete; with the flag it goes, and the "other" key outside the
  // prefix stays.
  EXPECT_EQ(send(3002, "e").code, 14109);
  EXPECT_EQ(send(3002, "e", "", true).code, 0);
  EXPECT_EQ(objects.listKeys("bk"), (std::vector<std::string>{"other", "pre/a", "pre/m/"}));
}

// Ask-blocklets answers a reported blocklet with a replica on the node the report located it on,
// holding the bytes last transmitted for it.
TEST(BackedNamespaceLocationsTest, ReportedBlockletsAreAnsweredWithTheirNode) {
  qvtest::FakeCacheCluster::Options o = BackedNamespaceWorld::options();
  // With two nodes the blocklet goes to node 1, so an answer that fell back on node 0 would be
  // noticed.
  o.storage_nodes = 2;
  qvtest::FakeCacheCluster cluster(o);
  const std::string node1 = cluster.address(CacheService::kTransfer, 1);
  // The same blocklet is sent and reported twice, 11 bytes and then 6, so the size of 6 checked
  // below shows that the second replaced the first and was not added to it.
  for (const std::string& data : {std::string("first bytes"), std::string("second")}) {
    fakecache::FooterFields f;
    f.blocklet = "blob-0";
    f.end = true;
    ASSERT_EQ(fakecache::cacheCall(CacheService::kTransfer, node1, 3, 9, fakecache::frameOf(data, f)).code, 0);
    flatbuffers::FlatBufferBuilder lb(1024);
    std::vector<flatbuffers::Offset<qvfsx::fb::QvfsxAddBlockletInfo>> infos{qvfsx::fb::CreateQvfsxAddBlockletInfo(
        lb, lb.CreateString("blob-0"), lb.CreateString(node1 + "#11"), data.size())};
    lb.Finish(qvfsx::fb::CreateQvfsxAddBlockletInfoList(lb, lb.CreateVector(infos)));
    flatbuffers::FlatBufferBuilder b(1024);
    b.Finish(qvfsx::fb::CreateQvfsxNssAddBlockletRequest(b, b.CreateString(headerBytes("alice")),
                                                         b.CreateString(fbBytes(lb))));
    ASSERT_EQ(fakecache::cacheCall(CacheService::kNamespace, cluster.address(CacheService::kNamespace), 1006, 1,
                                   fbBytes(b))
                  .code,
              0);
  }
  flatbuffers::FlatBufferBuilder b(1024);
  // Asks by file id: the id "blob" and index 0 make the blocklet name "blob-0".
  b.Finish(qvfsx::fb::CreateQvfsxNssGetBlockletRequest(b, b.CreateString(headerBytes("alice")), b.CreateString("blob"),
                                                       0, 1));
  const CallResult asked =
      fakecache::cacheCall(CacheService::kNamespace, cluster.address(CacheService::kNamespace), 1005, 1, fbBytes(b));
  ASSERT_EQ(asked.code, 0) << asked.text;
  const auto* reply = flatbuffers::GetRoot<qvfsx::fb::QvfsxNssGetBlockletReply>(asked.attachment.data());
  const auto* list = flatbuffers::GetRoot<qvfsx::fb::QvfsxSimpleBlockletInfoList>(reply->blocklets()->data());
  ASSERT_EQ(list->blocklets()->size(), 1u);
  const auto* entry = list->blocklets()->Get(0);
  EXPECT_EQ(entry->blockletSize(), 6u) << "the blocklet as written last";
  EXPECT_EQ(entry->hosts()->str().substr(0, entry->hosts()->str().find('#')), node1);

  // The node serves the bytes written last; a download of them counts as served.
  cluster.resetBytesServed();
  const CallResult download =
      fakecache::cacheCall(CacheService::kTransfer, node1, 5, 3, fakecache::downloadRequest("blob-0", 0, 6));
  ASSERT_EQ(download.code, 0) << download.text;
  EXPECT_EQ(download.attachment, "second");
  EXPECT_EQ(cluster.bytesServed(), 6u);
}

// A storage node keeps what it is sent as it arrived: receiving the parts, the add-blocklets
// report that places the blocklet and a download of a range inside one part copy none of it; a
// range across parts is copied once, and the replica's container file is written once, by the
// node's writer (the read locks that name it copy nothing).
TEST(PerfFakeCacheStoresOnce, ReceivedBlockletsAreCopiedOnlyIntoTheirContainer) {
  qvtest::FakeCacheCluster cluster(BackedNamespaceWorld::options());
  const std::string node0 = cluster.address(CacheService::kTransfer, 0);
  const std::string ns = cluster.address(CacheService::kNamespace);
  constexpr std::size_t kPart = 64 << 10;
  // Four parts of 64 KiB with the last one 100 bytes short, 262044 bytes in all, so the tail is
  // not a full part.
  std::string data(4 * kPart - 100, '\0');
  // The pattern repeats every 251 bytes, which does not divide the part size, so parts differ: the
  // first starts with 0 and the second with 12. A part served from the wrong offset is noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  for (std::size_t at = 0; at < data.size(); at += kPart) {
    fakecache::FooterFields f;
    f.blocklet = "blob-0";
    f.offset = static_cast<std::int32_t>(at);
    // True for the last part alone: 196608 + 65536 passes 262044, while 131072 + 65536 does not.
    f.end = at + kPart >= data.size();
    ASSERT_EQ(fakecache::cacheCall(CacheService::kTransfer, node0, 3, 9, fakecache::frameOf(data.substr(at, kPart), f))
                  .code,
              0);
  }
  EXPECT_EQ(cluster.transmitted("/data/f", "blob-0", static_cast<std::int32_t>(kPart)), data.substr(kPart, kPart));

  flatbuffers::FlatBufferBuilder lb(1024);
  std::vector<flatbuffers::Offset<qvfsx::fb::QvfsxAddBlockletInfo>> infos{qvfsx::fb::CreateQvfsxAddBlockletInfo(
      lb, lb.CreateString("blob-0"), lb.CreateString(node0 + "#1"), data.size())};
  lb.Finish(qvfsx::fb::CreateQvfsxAddBlockletInfoList(lb, lb.CreateVector(infos)));
  flatbuffers::FlatBufferBuilder b(1024);
  b.Finish(qvfsx::fb::CreateQvfsxNssAddBlockletRequest(b, b.CreateString(headerBytes("alice")),
                                                       b.CreateString(fbBytes(lb))));
  ASSERT_EQ(fakecache::cacheCall(CacheService::kNamespace, ns, 1006, 1, fbBytes(b)).code, 0);
  flatbuffers::FlatBufferBuilder ab(1024);
  ab.Finish(qvfsx::fb::CreateQvfsxNssGetBlockletRequest(ab, ab.CreateString(headerBytes("alice")),
                                                        ab.CreateString("blob"), 0, 1));
  const CallResult asked = fakecache::cacheCall(CacheService::kNamespace, ns, 1005, 1, fbBytes(ab));
  ASSERT_EQ(asked.code, 0) << asked.text;
  const auto* reply = flatbuffers::GetRoot<qvfsx::fb::QvfsxNssGetBlockletReply>(asked.attachment.data());
  const auto* list = flatbuffers::GetRoot<qvfsx::fb::QvfsxSimpleBlockletInfoList>(reply->blocklets()->data());
  ASSERT_EQ(list->blocklets()->size(), 1u);
  EXPECT_EQ(list->blocklets()->Get(0)->blockletSize(), data.size());

  const auto download = [&](std::size_t at, std::size_t n) {
    const CallResult r =
        fakecache::cacheCall(CacheService::kTransfer, node0, 5, 3, fakecache::downloadRequest("blob-0", at, n));
    EXPECT_EQ(r.code, 0) << r.text;
    return r.attachment;
  };
  // From 65546 to 131072, the exact end of the second part, so one part can serve it.
  EXPECT_TRUE(download(kPart + 10, kPart - 10) == data.substr(kPart + 10, kPart - 10));
  EXPECT_EQ(cluster.bytesCopied(), 0u) << "receiving, placing and serving one part's range copy nothing";
  // Ten bytes from the end of the first part and ten from the start of the second, the 20 that the
  // counter shows below.
  EXPECT_TRUE(download(kPart - 10, 20) == data.substr(kPart - 10, 20));
  // Asks for 65536 bytes where 65436 are left. The range lies in the last part, so it adds nothing
  // to the counter.
  EXPECT_TRUE(download(3 * kPart, kPart) == data.substr(3 * kPart)) << "cut at the blocklet's end";
  EXPECT_EQ(cluster.bytesCopied(), 20u) << "a range across parts is copied out";

  // The writer has written the replica's container, or the first lock waits for it; a second lock
  // names the same one.
  flatbuffers::FlatBufferBuilder sb(1024);
  std::vector<flatbuffers::Offset<qvfsx::fb::QvfsxShortCircuitReadBlockletRequest>> entries{
      qvfsx::fb::CreateQvfsxShortCircuitReadBlockletRequest(sb, sb.CreateString("blob-0"), 1)};
  sb.Finish(qvfsx::fb::CreateQvfsxStsShortCircuitReadRequest(sb, sb.CreateString(headerBytes("alice")), true,
                                                             sb.CreateVector(entries)));
  const std::string storage = cluster.address(CacheService::kStorage);
  // The same request twice; the second lock must find the container in place and not have it
  // written again.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(fakecache::cacheCall(CacheService::kStorage, storage, 2010, 4 + i, fbBytes(sb)).code, 0);
  }
  const auto locks = cluster.grantedLocks();
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0].container_path, locks[1].container_path);
  EXPECT_EQ(locks[0].offset, qvtest::kCacheSlotOffset);
  EXPECT_EQ(locks[0].size, static_cast<std::int64_t>(data.size()));
  std::ifstream in(locks[0].container_path, std::ios::binary);
  const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fatal, because the substr below would throw on a file shorter than the slot offset. The
  // blocklet starts at that offset, so the file is longer than the data by as much.
  ASSERT_EQ(held.size(), static_cast<std::size_t>(qvtest::kCacheSlotOffset) + data.size());
  EXPECT_TRUE(held.substr(static_cast<std::size_t>(qvtest::kCacheSlotOffset)) == data);
  // Counts blocklet bytes without the space ahead of the slot, so a second write would double it.
  EXPECT_EQ(cluster.containerBytes(), data.size()) << "the container is written once";
  EXPECT_EQ(cluster.bytesCopied(), 20u) << "the locks copy nothing";
}

// The bytes of every file below `dir`.
std::map<std::string, std::string> filesBelow(const std::string& dir) {
  // Keyed by full path, so that a lock's container_path can be looked up in the result.
  // Directories and other non-regular entries are skipped.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// A node writes the container of each blocklet it holds after the reply that made it held, before
// any read lock names it, as a node's disk writer does; a short-circuit read asking at once for
// blocklets whose containers are still being written waits for them: the locks copy nothing and
// name the containers as written, each holding its blocklet at the slot.
TEST(PerfFakeCacheContainers, WrittenAfterTheirReplyBeforeALockNamesThem) {
  qvtest::FakeCacheCluster cluster(BackedNamespaceWorld::options());
  const std::string dir = cluster.dataDir(0);
  const std::string one(100 * 1024, 'a');
  // Placed straight into the cluster without a call, so there is no lock request that could have
  // caused the container to be written.
  cluster.putBlocklet({"first", 0, one, {{0, 1}}});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits for the writer, which works on its own time. The limit of 30 seconds makes a writer that
  // does not run end in the assertion below and not in a hang.
  while (cluster.containerBytes() < one.size() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto written = filesBelow(dir);
  ASSERT_EQ(written.size(), 1u) << "written with no lock asked for";
  EXPECT_TRUE(written.begin()->second.substr(static_cast<std::size_t>(qvtest::kCacheSlotOffset)) == one);
  EXPECT_TRUE(cluster.grantedLocks().empty());

  constexpr int kBlocklets = 8;
  std::vector<std::string> data;
  for (int i = 0; i < kBlocklets; ++i) {
    // Eight blocklets of 4 MiB, each filled with its own letter from 'b' to 'i', so that a
    // container holding the wrong one is noticed. The size gives the writer enough work that some
    // containers are likely still being written when the locks are asked for.
    data.push_back(std::string(4u << 20, static_cast<char>('b' + i)));
    cluster.putBlocklet({"blob", i, data.back(), {{0, 1}}});
  }
  flatbuffers::FlatBufferBuilder sb(1024);
  std::vector<flatbuffers::Offset<qvfsx::fb::QvfsxShortCircuitReadBlockletRequest>> entries;
  for (int i = 0; i < kBlocklets; ++i) {
    entries.push_back(qvfsx::fb::CreateQvfsxShortCircuitReadBlockletRequest(
        sb, sb.CreateString("blob-" + std::to_string(i)), 1));
  }
  sb.Finish(qvfsx::fb::CreateQvfsxStsShortCircuitReadRequest(sb, sb.CreateString(headerBytes("alice")), true,
                                                             sb.CreateVector(entries)));
  const CallResult r = fakecache::cacheCall(CacheService::kStorage, cluster.address(CacheService::kStorage), 2010, 1,
                                            fbBytes(sb));
  ASSERT_EQ(r.code, 0) << r.text;
  const auto locks = cluster.grantedLocks();
  ASSERT_EQ(locks.size(), static_cast<std::size_t>(kBlocklets));
  EXPECT_EQ(cluster.bytesCopied(), 0u) << "no lock wrote a container itself";
  // 102400 bytes of the first blocklet plus 8 times 4194304, 33656832 in total: each container was
  // written once.
  EXPECT_EQ(cluster.containerBytes(), one.size() + kBlocklets * data[0].size());
  const auto files = filesBelow(dir);
  for (int i = 0; i < kBlocklets; ++i) {
    SCOPED_TRACE(locks[static_cast<std::size_t>(i)].blocklet_id);
    // Locks are expected in the order the blocklets were asked for, so index i stands for "blob-i"
    // and data[i].
    const auto file = files.find(locks[static_cast<std::size_t>(i)].container_path);
    ASSERT_NE(file, files.end());
    EXPECT_TRUE(file->second.substr(static_cast<std::size_t>(qvtest::kCacheSlotOffset)) ==
                data[static_cast<std::size_t>(i)]);
  }
}

// A deleted file's blocklets are reclaimed by the nodes: ask-blocklets answers them uncached, their
// parts and containers are gone and the buffers they were received into go back to the fakes' body
// pool for the next blocklets, while another file's stay. A write benchmark that removes what it
// wrote then keeps one file's blocklets at a time, in memory read into before.
TEST(PerfFakeCacheStoresOnce, DeletedFilesBlockletsAreReclaimed) {
  // The pool is shared by the whole process, so what earlier tests left in it is dropped before
  // its size is measured. The limit then goes to 1 GiB, far above what this test stores.
  qvo::testing::setBodyPoolLimit(0);  // empties the pool
  qvo::testing::setBodyPoolLimit(std::size_t{1} << 30);
  BackedNamespaceWorld world;
  world.seed({"d/"});
  qvtest::FakeCacheCluster& cluster = world.cluster();
  const std::string node0 = cluster.address(CacheService::kTransfer, 0);
  const std::string ns = cluster.address(CacheService::kNamespace);
  std::string keep;
  // Creates the file through the namespace and returns its id, or an empty string when there is
  // none. The check inside is an EXPECT because ASSERT returns without a value, which a lambda
  // with a result cannot do.
  const auto create = [&](const std::string& rel) {
    const CallResult created = world.send({3001, rel, "", false, kCreateBit});
    EXPECT_EQ(created.code, 0) << created.text;
    const auto* inode = inodeOf(created.attachment, &keep);
    return inode != nullptr ? inode->fileId()->str() : std::string();
  };
  constexpr std::size_t kBig = (std::size_t{1} << 20) + 100;  // a pooled size
  // Blocklet 0 of `blob` (`size` bytes of `fill`), transmitted and reported on node 0.
  const auto store = [&](const std::string& blob, std::size_t size, char fill) {
    // A fatal check here leaves only the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test. The blocklet name is the file id with "-0", which ties the blocklet to the
    // file that is deleted later.
    fakecache::FooterFields f;
    f.path = "/d/" + blob;
    f.blocklet = blob + "-0";
    f.end = true;
    ASSERT_EQ(fakecache::cacheCall(CacheService::kTransfer, node0, 3, 9, fakecache::frameOf(std::string(size, fill), f))
                  .code,
              0);
    flatbuffers::FlatBufferBuilder lb(1024);
    std::vector<flatbuffers::Offset<qvfsx::fb::QvfsxAddBlockletInfo>> infos{qvfsx::fb::CreateQvfsxAddBlockletInfo(
        lb, lb.CreateString(blob + "-0"), lb.CreateString(node0 + "#1"), size)};
    lb.Finish(qvfsx::fb::CreateQvfsxAddBlockletInfoList(lb, lb.CreateVector(infos)));
    flatbuffers::FlatBufferBuilder b(1024);
    b.Finish(qvfsx::fb::CreateQvfsxNssAddBlockletRequest(b, b.CreateString(headerBytes("alice")),
                                                         b.CreateString(fbBytes(lb))));
    ASSERT_EQ(fakecache::cacheCall(CacheService::kNamespace, ns, 1006, 1, fbBytes(b)).code, 0);
  };
  // The size ask-blocklets answers for blocklet 0 of `blob` (0: not cached).
  const auto cachedSize = [&](const std::string& blob) -> std::uint64_t {
    flatbuffers::FlatBufferBuilder ab(1024);
    ab.Finish(qvfsx::fb::CreateQvfsxNssGetBlockletRequest(ab, ab.CreateString(headerBytes("alice")),
                                                          ab.CreateString(blob), 0, 1));
    const CallResult asked = fakecache::cacheCall(CacheService::kNamespace, ns, 1005, 1, fbBytes(ab));
    EXPECT_EQ(asked.code, 0) << asked.text;
    const auto* reply = flatbuffers::GetRoot<qvfsx::fb::QvfsxNssGetBlockletReply>(asked.attachment.data());
    const auto* list = flatbuffers::GetRoot<qvfsx::fb::QvfsxSimpleBlockletInfoList>(reply->blocklets()->data());
    // An answer without exactly one entry gives 1, a size that none of the checks below expects,
    // so it cannot pass for a stored or an uncached blocklet.
    return list->blocklets()->size() == 1 ? list->blocklets()->Get(0)->blockletSize() : 1;
  };
  const std::string f = create("d/f"), g = create("d/g");
  ASSERT_FALSE(f.empty() || g.empty());
  // Create makes no file in the back end, so the files are put there by hand, which gives the
  // delete below something to remove.
  for (const char* rel : {"d/f", "d/g"}) std::ofstream(world.disk(rel)) << "written by the client";
  ASSERT_NO_FATAL_FAILURE(store(f, kBig, 'f'));
  ASSERT_NO_FATAL_FAILURE(store(g, 100, 'g'));
  ASSERT_EQ(cachedSize(f), kBig);
  // A read lock writes f's container.
  flatbuffers::FlatBufferBuilder sb(1024);
  std::vector<flatbuffers::Offset<qvfsx::fb::QvfsxShortCircuitReadBlockletRequest>> entries{
      qvfsx::fb::CreateQvfsxShortCircuitReadBlockletRequest(sb, sb.CreateString(f + "-0"), 1)};
  sb.Finish(qvfsx::fb::CreateQvfsxStsShortCircuitReadRequest(sb, sb.CreateString(headerBytes("alice")), true,
                                                             sb.CreateVector(entries)));
  ASSERT_EQ(fakecache::cacheCall(CacheService::kStorage, cluster.address(CacheService::kStorage), 2010, 4, fbBytes(sb))
                .code,
            0);
  ASSERT_EQ(cluster.grantedLocks().size(), 1u);
  const std::string container = cluster.grantedLocks()[0].container_path;
  ASSERT_TRUE(fs::exists(container));
  // Taken right before the delete, so that the growth checked after it can be put down to the
  // delete.
  const std::size_t pooled = qvo::testing::bodyPoolBytes();

  ASSERT_EQ(world.send({3002, "d/f"}).code, 0);
  EXPECT_EQ(cachedSize(f), 0u) << "a deleted file's blocklet is not cached";
  EXPECT_FALSE(cluster.transmitted("/d/" + f, f + "-0", 0));
  EXPECT_FALSE(fs::exists(container));
  EXPECT_GE(qvo::testing::bodyPoolBytes(), pooled + kBig) << "the buffer it was received into is pooled";
  EXPECT_EQ(cachedSize(g), 100u) << "another file's blocklet stays";
  EXPECT_EQ(cluster.transmitted("/d/" + g, g + "-0", 0), std::string(100, 'g'));
}

}  // namespace fakecache_backed_namespace_test
