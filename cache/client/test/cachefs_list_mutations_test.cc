// Mkdir, create-symlink, delete and truncate end to end: results, the statuses of failed checks and
// namespace refusals, what the namespace received, and the truncate's backend question and reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cachefs_road_table.h"
#include "call/qvfsx_mkdir_call.h"

namespace cachefs_list_mutations_test {

using cachefs::str;
using cachefs_road::Backend;
using cachefs_road::RoadOutcome;
using cachefs_road::RoadRow;
using cachefs_road::RoadWorld;
using qvtest::CacheFault;
using qvtest::CacheService;

// Runs the symlink, delete, mkdir and truncate calls against the shared RoadWorld. A test takes a
// directory from setRoot, seeds the fake namespace under the converted form of that path, and
// executes a call inside world().run. The outcome holds the code, the message and the requests
// recorded for that run, while the call object is kept outside the lambda so its result can be
// read afterwards. What one table row changes in the namespace is still there for the next, so
// several tables depend on their row order.
constexpr RoadRow kDistributed{0, 1, 0, false};

class CacheFsMutationsTest : public ::testing::Test {
 protected:
  static RoadWorld& world() { return RoadWorld::get(); }
  // The leaf may hold several elements, as in "links/l". Tests must give each directory its own
  // leaf, because the world is shared between them.
  static std::string objectDir(const std::string& leaf) { return world().setRoot(kDistributed, Backend::kObject) + "/" + leaf; }
  static std::string localDir(const std::string& leaf) { return world().setRoot(kDistributed, Backend::kLocal) + "/" + leaf; }
};

// The target is checked before the link path: a target in no cache set refuses the link with
// nothing sent; when both fail, the link path's status stands only when its URL check fails.
TEST_F(CacheFsMutationsTest, CreateSymlinkChecksTheTargetFirst) {
  const std::string inSet = objectDir("links/l");
  const std::string target = objectDir("links/t");
  struct Case {
    const char* name;
    std::string link;
    std::string target;
    int32_t code;
    const char* message;
  };
  // An empty path and an invalid one both give 4112, so only the message tells whose status
  // stands. In row two the link fails its URL check and its text replaces the target's; in row
  // four the link is a good URL that merely lies in no set, so the target's "not valid" stays.
  const Case cases[] = {
      {"target in no cache set", inSet, "vos://obk/elsewhere/t", 1007, "No cache set available"},
      {"target invalid, link empty", "", "not a url", 4112, "Input path is empty."},
      {"target in no set, link in no set", "vos://obk/elsewhere/l", "vos://obk/nowhere/t", 1007, "No cache set available"},
      {"target invalid, link in no set", "vos://obk/elsewhere/l", "not a url", 4112, "Input path is not valid"},
      {"target fine, link in no set", "vos://obk/elsewhere/l", target, 1007, "No cache set available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = std::make_shared<QvfsxCreateSymlinkCall>();
    const RoadOutcome got = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
      // The empty link is a path never set on the call, not an empty string passed to it.
      if (!c.link.empty()) call->setPath(str(c.link));
      call->setTarget(str(c.target));
      call->execute(ctx);
    });
    EXPECT_EQ(got.code, c.code) << got.message;
    EXPECT_EQ(got.message, c.message);
    EXPECT_TRUE(got.ns.empty());
    EXPECT_FALSE(call->getResult());
  }

  // Both in the set: one 3044 with both paths converted, the link made.
  auto call = std::make_shared<QvfsxCreateSymlinkCall>();
  // Only the two paths are known at this point: nothing has created the links directory, hence
  // createParent, and the target is never made either, so a link to a missing target is expected
  // to succeed.
  const RoadOutcome made = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
    call->setPath(str(inSet));
    call->setTarget(str(target));
    call->setCreateParent(true);
    call->execute(ctx);
  });
  EXPECT_EQ(made.code, 0) << made.message;
  EXPECT_TRUE(call->getResult());
  // Asserted rather than expected, because the next lines index the first request.
  ASSERT_EQ(made.nsMethods(), std::vector<int>{3044});
  EXPECT_EQ(made.ns[0].path, world().converted(inSet));
  EXPECT_EQ(made.ns[0].fields.at("target"), world().converted(target));
  EXPECT_EQ(made.ns[0].fields.at("createParent"), "1");
  const auto link = world().fake.ns.filelet(world().converted(inSet));
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->target, world().converted(target));

  // The namespace's refusal is the status: the link exists now.
  auto again = std::make_shared<QvfsxCreateSymlinkCall>();
  const RoadOutcome refused = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
    again->setPath(str(inSet));
    again->setTarget(str(target));
    again->execute(ctx);
  });
  EXPECT_EQ(refused.code, 4111) << refused.message;
  EXPECT_FALSE(again->getResult());
}

// A path the namespace does not know deletes to false with no status; other refusals are
// statuses; a delete that happened is true.
TEST_F(CacheFsMutationsTest, DeleteResults) {
  const std::string dir = objectDir("deleted");
  const std::string conv = world().converted(dir);
  // Storing the child is what makes "kept" a directory with something in it, which the last two
  // rows need.
  world().fake.ns.putFile(conv + "/gone", 1);
  world().fake.ns.putFile(conv + "/kept/child", 1);
  struct Case {
    const char* name;
    std::string path;
    bool recursive;
    bool result;
    int32_t code;
  };
  // The order matters. Row one removes "gone" so that row two finds it unknown; row three must
  // fail and leave "kept" whole so that row four has a tree to remove.
  const Case cases[] = {
      {"a file", dir + "/gone", false, true, 0},
      {"the same file again", dir + "/gone", false, false, 0},
      {"a directory not empty", dir + "/kept", false, false, 4109},
      {"recursively", dir + "/kept", true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = std::make_shared<QvfsxDeleteCall>();
    const RoadOutcome got = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
      call->setPath(str(c.path));
      call->setRecursive(c.recursive);
      call->setIgnoreHidden(true);
      call->setDeleteWithVersions(true);
      call->execute(ctx);
      // Checked on the context itself, which is in reach only inside the run. It matters most for
      // row two, where a false result must come without an error.
      if (c.code == 0) {
        EXPECT_FALSE(ctx->hasErr());
      }
    });
    EXPECT_EQ(call->getResult(), c.result);
    EXPECT_EQ(got.code, c.code) << got.message;
    // The request goes out in every row, even for the file already deleted: it is the namespace
    // that reports the path unknown, and the call that turns this into a plain false.
    ASSERT_EQ(got.nsMethods(), std::vector<int>{3002});
    EXPECT_EQ(got.ns[0].fields.at("ignoreHidden"), "1");
    EXPECT_EQ(got.ns[0].fields.at("deleteWithVersions"), "1");
    // A flag left false is expected to be absent from the recorded fields, not present as "0".
    EXPECT_EQ(got.ns[0].fields.count("recursive"), c.recursive ? 1u : 0u);
  }
  EXPECT_FALSE(world().fake.ns.filelet(conv + "/kept/child").has_value());
}

// Mkdir: the permission as sent, the result, refusals of the namespace and of the strategy.
TEST_F(CacheFsMutationsTest, MkdirResultsAndRefusals) {
  const std::string dir = objectDir("made");
  // This file also makes "made" exist, so in the missing-parent row only "made/x" is lacking.
  world().fake.ns.putFile(world().converted(dir) + "/file", 1);
  struct Case {
    const char* name;
    RoadRow row;
    std::string leaf;
    bool createParent;
    bool result;
    int32_t code;
    const char* message;
  };
  // The first number of a row is the strategy: 0 reaches the namespace, 2 and 7 are refused by the
  // client.
  const Case cases[] = {
      {"with parents", kDistributed, "made/a/b", true, true, 0, nullptr},
      {"missing parent", kDistributed, "made/x/y", false, false, 3001, nullptr},
      {"over a file", kDistributed, "made/file", false, false, 4111, nullptr},
      {"local strategy", RoadRow{2, 1, 0, false}, "made", true, false, 1007, "Local cache"},
      {"invalid strategy", RoadRow{7, 1, 0, false}, "made", true, false, 3005, "Invalid cache set strategy: 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first three rows use the same row as objectDir, so their paths fall in the directory
    // seeded above.
    const std::string path = world().setRoot(c.row, Backend::kObject) + "/" + c.leaf;
    auto call = std::make_shared<QvfsxMkdirCall>();
    const RoadOutcome got = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
      call->setPath(str(path));
      call->setPerm(0750);
      call->setCreateParent(c.createParent);
      call->execute(ctx);
    });
    EXPECT_EQ(call->getResult(), c.result);
    EXPECT_EQ(got.code, c.code) << got.message;
    if (c.message) {
      EXPECT_EQ(got.message, c.message);
    }
    // These two codes mark the strategy refusals, made before anything is sent. The refusals 3001
    // and 4111 are the namespace's own, so those rows go on to check the request.
    if (c.code == 1007 || c.code == 3005) {
      EXPECT_TRUE(got.ns.empty());
      continue;
    }
    ASSERT_EQ(got.nsMethods(), std::vector<int>{3039});
    // The mode is recorded in decimal: octal 0750 is 7*64 + 5*8 = 488.
    EXPECT_EQ(got.ns[0].fields.at("perm"), "488");
  }
  const auto made = world().fake.ns.filelet(world().converted(dir) + "/a/b");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->type, qvtest::CacheFilelet::Type::kDirectory);
}

// Truncate asks the backend store first, then the namespace: an object store cannot truncate, a
// local file can; the namespace's result and an undecodable reply.
TEST_F(CacheFsMutationsTest, TruncateRoadsAndReplies) {
  const std::string local = localDir("trunc");
  const std::string conv = world().converted(local);
  // Only the directory is made on disk, after cutting the scheme off the path. The file "f" exists
  // in the namespace alone, and its size there is what the test follows.
  std::filesystem::create_directories(local.substr(std::string("local://").size()));
  world().fake.ns.putFile(conv + "/f", 100);
  world().fake.ns.putFile(world().converted(objectDir("trunc")) + "/f", 100);
  struct Case {
    const char* name;
    std::string path;
    int64_t size;  // -1: never set
    bool result;
    int32_t code;
    const char* message;
    std::function<void()> script;
  };
  // All the local rows but the last work on the same "f", which starts at 100.
  const Case cases[] = {
      {"object store", objectDir("trunc/f"), 10, false, 3005, "Truncate not supported", [] {}},
      {"local", local + "/f", 40, true, 0, nullptr, [] {}},
      {"namespace answers false", local + "/f", 30, false, 0, nullptr,
       [] { RoadWorld::get().fake.ns.setTruncateResult(false); }},
      {"undecodable reply", local + "/f", 20, false, 3007, "truncate reply is corrupted.",
       [] { RoadWorld::get().fake.cluster.addFault(CacheService::kNamespace, 3027, CacheFault::invalidFlatBuffers()); }},
      {"size never set", local + "/f", -1, false, 4120, nullptr, [] {}},
      {"missing file", local + "/none", 1, false, 3001, nullptr, [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = std::make_shared<QvfsxTruncateCall>();
    const RoadOutcome got = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
      // The script has to run before execute, so that the scripted answer or fault is in place
      // when the request arrives.
      c.script();
      call->setPath(str(c.path));
      if (c.size >= 0) call->setSize(c.size);
      call->execute(ctx);
    });
    // The scripted answer belongs to the shared fake, so it is put back after each row to keep a
    // false from reaching later rows or tests.
    world().fake.ns.setTruncateResult(true);
    EXPECT_EQ(call->getResult(), c.result);
    EXPECT_EQ(got.code, c.code) << got.message;
    if (c.message) {
      EXPECT_EQ(got.message, c.message);
    }
    // Whether the store can truncate is settled without any recorded backend operation, on the
    // object store as well.
    EXPECT_TRUE(got.backend.empty());
    if (c.code == 3005) {
      EXPECT_TRUE(got.ns.empty());
      continue;
    }
    ASSERT_EQ(got.nsMethods(), std::vector<int>{3027});
    // A size never set travels as -1, and the 4120 of that row comes after the request was sent.
    EXPECT_EQ(got.ns[0].fields.at("size"), std::to_string(c.size));
  }
  // The undecodable reply came after the namespace truncated.
  EXPECT_EQ(world().fake.ns.filelet(conv + "/f")->size, 20);
}

// A namespace that cannot be reached is a network status: 2000 with the code and text.
TEST_F(CacheFsMutationsTest, TransportFailureIsANetworkStatus) {
  auto call = std::make_shared<QvfsxMkdirCall>();
  const RoadOutcome got = world().run([&](const std::shared_ptr<QvfsxStoreHandleCtx>& ctx) {
    // The fault is tied to the mkdir method, 3039; its own code, 1009, must not become the status
    // of the call.
    world().fake.cluster.addFault(CacheService::kNamespace, 3039, CacheFault::rpcError(1009, "connection lost"));
    call->setPath(str(objectDir("unreached")));
    call->execute(ctx);
  });
  EXPECT_EQ(got.code, 2000);
  // The text is matched in pieces: rfind from position 0 requires it to start with the prefix,
  // while the separator and the transport's words may stand anywhere after.
  EXPECT_EQ(got.message.rfind("ErrorCode=", 0), 0u) << got.message;
  EXPECT_NE(got.message.find(", ErrorMsg: "), std::string::npos) << got.message;
  EXPECT_NE(got.message.find("connection lost"), std::string::npos) << got.message;
  EXPECT_FALSE(call->getResult());
}

}  // namespace cachefs_list_mutations_test
