// Dropping a path's cached metadata: the delete that keeps the backend data (3002 with
// reserveRemoteStore), then, when asked, the invalidation of the parent's sync record (3036), and
// the status each outcome leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cachefs_rename_fixture.h"
#include "call/qvfsx_delete_meta_call.h"
#include "testing/log_capture.h"

namespace cachefs_rename_meta_test {

using cachefs_rename::converted;
using cachefs_rename::RenameCluster;
using cachefs_rename::str;

constexpr int kDelete = 3002;
constexpr int kInvalidate = 3036;

struct Outcome {
  int32_t code = 0;
  std::string message;
  std::vector<int> methods;  // namespace methods received, in order
  std::vector<qvtest::CacheFsRequest> deletes;
  std::vector<qvtest::CacheFsRequest> invalidations;
};

class CacheFsRenameMetaTest : public cachefs_rename::RenameSuite {
 protected:
  // One call on a new handle, with the logs cleared first so that the methods and requests
  // gathered belong to it alone.
  static Outcome run(const std::string& path, bool recursive, bool invalidateParent) {
    _cluster->clearLogs();
    auto ctx = _cluster->handle();
    auto call = std::make_shared<QvfsxDeleteMetaCall>();
    call->setPath(str(path));
    call->setRecursive(recursive);
    call->setInvalidateParent(invalidateParent);
    call->execute(ctx);
    Outcome o;
    o.code = ctx->getErrCode();
    o.message = ctx->getErrMsg() ? *ctx->getErrMsg() : "";
    // methods() keeps ids from 3000 up, so calls with lower numbers do not disturb the comparison
    // of whole lists.
    o.methods = _cluster->methods();
    o.deletes = ns().requests(kDelete);
    o.invalidations = ns().requests(kInvalidate);
    return o;
  }

};

TEST_F(CacheFsRenameMetaTest, DeleteKeepsTheBackendAndCarriesTheMembers) {
  for (bool recursive : {false, true}) {
    // Put again on each pass, since the delete of the pass before removed it.
    ns().putFile(converted("vos://bkt/dist/m/f"));
    qvo::testing::LogCapture log;
    const Outcome o = run("vos://bkt/dist/m/f", recursive, false);
    EXPECT_EQ(o.code, 0) << o.message;
    // Comparing the whole list proves both that the delete was sent once and that no invalidation
    // followed it.
    EXPECT_EQ(o.methods, std::vector<int>{kDelete});
    ASSERT_EQ(o.deletes.size(), 1u);
    std::map<std::string, std::string> expected = {{"path", converted("vos://bkt/dist/m/f")},
                                                   {"reserveRemoteStore", "1"}};
    // A false flag leaves no entry among the decoded fields, so the key is expected only on the
    // recursive pass.
    if (recursive) expected["recursive"] = "1";
    EXPECT_EQ(o.deletes[0].fields, expected);
    EXPECT_FALSE(ns().filelet(converted("vos://bkt/dist/m/f")));
    EXPECT_TRUE(log.contains("Receive delete meta call " + converted("vos://bkt/dist/m/f") + " recursive " +
                             (recursive ? "1" : "0") + " ignore hidden 0 delete with versions 0"));
  }
  // Without the invalidation the delete's own code is the status, "not found" included.
  const Outcome missing = run("vos://bkt/dist/m/none", false, false);
  // The same outcome ends with code 0 when the parent is to be invalidated, as the next test
  // shows.
  EXPECT_EQ(missing.code, 3001);
  EXPECT_EQ(missing.methods, std::vector<int>{kDelete});
}

TEST_F(CacheFsRenameMetaTest, InvalidationFollowsTheDelete) {
  const std::string parent = converted("vos://bkt/dist/inv");
  struct Case {
    const char* name;
    std::string path;
    bool put;            // the file exists at the namespace
    int failPath;        // code the namespace answers for the path
    int failParent;      // code the namespace answers for the parent
    std::vector<int> methods;
    int32_t code;
    const char* message;  // a part of the status message
  };
  // A delete that succeeds or finds nothing goes on to the invalidation, whose code then becomes
  // the status. Any other delete failure here stops the call and keeps its own code. The last two
  // rows mark the limit on the name: with 1000 characters the delete is still sent and the call
  // then ends with 4112, with 999 the invalidation goes out as well.
  const Case cases[] = {
      {"delete done", "vos://bkt/dist/inv/f", true, 0, 0, {kDelete, kInvalidate}, 0, ""},
      {"delete not found", "vos://bkt/dist/inv/none", false, 0, 0, {kDelete, kInvalidate}, 0, ""},
      {"delete failed", "vos://bkt/dist/inv/f", true, 14109, 0, {kDelete}, 4109, "Injected error 14109"},
      {"delete failed in transport", "vos://bkt/dist/inv/f", true, 0, 0, {kDelete}, 2000, "ErrorCode=2000"},
      {"invalidation failed", "vos://bkt/dist/inv/f", true, 0, 13005, {kDelete, kInvalidate}, 3005,
       "Injected error 13005"},
      {"last component too long", "vos://bkt/dist/inv/" + std::string(1000, 'x'), false, 0, 0, {kDelete}, 4112,
       "Path info is invalid."},
      {"last component just short enough", "vos://bkt/dist/inv/" + std::string(999, 'x'), false, 0, 0,
       {kDelete, kInvalidate}, 0, ""},
  };
  for (const Case& c : cases) {
    ns().putDirectory(parent);
    if (c.put) ns().putFile(converted(c.path));
    ns().failPath(converted(c.path), c.failPath);
    ns().failPath(parent, c.failParent);
    // This row is picked out by its name, so renaming it in the table would drop the fault and
    // change the case.
    if (std::string(c.name) == "delete failed in transport") {
      _cluster->fake.cluster.addFault(qvtest::CacheService::kNamespace, kDelete, qvtest::CacheFault::rpcError(2001));
    }
    const Outcome o = run(c.path, true, true);
    // Injected codes stay with a path, and four rows use the same file. Without the reset, a
    // failure would carry over into the next row.
    ns().failPath(converted(c.path), 0);
    ns().failPath(parent, 0);
    _cluster->fake.cluster.clearFaults();
    EXPECT_EQ(o.methods, c.methods) << c.name;
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.message;
    // An empty expected message is found in any text, so rows with "" check only the code.
    EXPECT_NE(o.message.find(c.message), std::string::npos) << c.name << ": " << o.message;
    // The invalidation names the parent directory, never the path itself.
    for (const auto& r : o.invalidations) {
      // The whole map is compared, so the path has to be the only field set in the request.
      EXPECT_EQ(r.fields, (std::map<std::string, std::string>{{"path", parent}})) << c.name;
    }
    for (const auto& r : o.deletes) EXPECT_EQ(r.fields.at("reserveRemoteStore"), "1") << c.name;
  }
}

TEST_F(CacheFsRenameMetaTest, RootsHaveNoParentToInvalidate) {
  // With and without the closing slash the bucket itself is meant. The fixture adds a cache set
  // over all of it, so the path is accepted and the delete is sent.
  for (const char* root : {"vos://rootbkt/", "vos://rootbkt"}) {
    const Outcome o = run(root, true, true);
    EXPECT_EQ(o.code, 0) << root << ": " << o.message;
    EXPECT_EQ(o.methods, std::vector<int>{kDelete}) << root;
  }
}

TEST_F(CacheFsRenameMetaTest, RefusedPathSendsNothing) {
  // The bucket is known but no cache set covers this directory. The rename tests meet the same
  // code 1007 for an unconnected store, so the message is what tells the two apart.
  const Outcome outside = run("vos://bkt/none/f", true, true);
  EXPECT_EQ(outside.code, 1007);
  EXPECT_EQ(outside.message, "No cache set available");
  // The method list covers the delete and the invalidation at once, so neither was tried.
  EXPECT_TRUE(outside.methods.empty());
  const Outcome empty = run("", true, true);
  EXPECT_EQ(empty.code, 4112);
  EXPECT_TRUE(empty.methods.empty());
}

}  // namespace cachefs_rename_meta_test
