// Node creation of the file-system store through the C interface on wyke:// against the fake
// namespace service: the create request and its parameters from the per-call keys, completion of
// the new empty file, links on the way, and a close that fails.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/vev2_glog.h"
#include "front_meta_fixture.h"

namespace nsfront {

class NsMetaMknod : public MetaFixture {
 protected:
  // The create and complete requests since the last clearLog (lease renewals left out), with
  // the create parameters.
  Requests created() const {
    Requests out;
    for (const auto& line : sentWith({"blockSize", "replication", "createParent", "permission", "flag"})) {
      if (line.rfind("renewLease", 0) != 0) out.push_back(line);
    }
    return out;
  }

  // The file is there, empty and no longer being written.
  void expectCompletedEmptyFile(const std::string& path) {
    EXPECT_TRUE(ns.exists(kBucket, path)) << path;
    EXPECT_EQ(ns.fileLength(kBucket, path).value_or(1), 0u) << path;
    EXPECT_EQ(ns.leaseHolder(kBucket, path), "") << path;
  }
};

// The per-call keys reach the create request: block size and replication as given, their
// defaults when absent or malformed; the create-parent key decides over the record (a malformed
// value means true). Each created file is completed empty.
TEST_F(NsMetaMknod, CreateRequestFollowsThePerCallKeys) {
  const std::string D = "134217728";
  struct Row {
    std::string name;
    std::vector<std::pair<const char*, const char*>> keys;
    std::string path;
    bool result;
    int code;
    // Block size, replication and create-parent of the create request; unset: nothing is sent.
    std::optional<std::array<std::string, 3>> sent;
  } rows[] = {
      {"defaults", {}, "/d/n0", true, 0, {{D, "1", "false"}}},
      {"block size 256 MiB", {{"QVO_CREATE_OPTS_BLOCKSIZE", "268435456"}}, "/d/n1", true, 0,
       {{"268435456", "1", "false"}}},
      {"block size 3 GiB", {{"QVO_CREATE_OPTS_BLOCKSIZE", "3221225472"}}, "/d/n2", true, 0,
       {{"3221225472", "1", "false"}}},
      {"block size malformed", {{"QVO_CREATE_OPTS_BLOCKSIZE", "big"}}, "/d/n3", true, 0, {{D, "1", "false"}}},
      {"replication 3", {{"QVO_CREATE_OPTS_REPLICATION", "3"}}, "/d/n4", true, 0, {{D, "3", "false"}}},
      {"create parents by key", {{"QVO_CREATE_OPTS_IS_CREATE_PARENT", "true"}}, "/d/p/q/n", true, 0,
       {{D, "1", "true"}}},
      {"create parents malformed means true", {{"QVO_CREATE_OPTS_IS_CREATE_PARENT", "maybe"}}, "/d/r/n", true, 0,
       {{D, "1", "true"}}},
      {"create parents false", {{"QVO_CREATE_OPTS_IS_CREATE_PARENT", "false"}}, "/d/s/n", false, 3001,
       {{D, "1", "false"}}},
      {"an existing file is not replaced", {}, "/d/f", false, 4111, {{D, "1", "false"}}},
      {"an empty path sends nothing", {}, "", false, 4112, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns.clearLog();
    CallOptions keys({});
    for (const auto& [k, v] : row.keys) qvo_setOption(keys, k, v);
    const std::string uri = row.path.empty() ? "" : "wyke://ns1" + row.path;
    EXPECT_EQ(qvo_mknod(ctx, uri.c_str(), 0640, keys), row.result);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), row.code) << message();
    const Requests sent = created();
    if (!row.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_FALSE(sent.empty());
    const auto& [blockSize, replication, createParent] = *row.sent;
    EXPECT_EQ(sent.front(), "createFile " + row.path + " blockSize=" + blockSize + " replication=" + replication +
                                " createParent=" + createParent + " flag=1 permission=416");
    if (row.result) {
      EXPECT_EQ(sent.back(), "completeFile " + row.path);
      expectCompletedEmptyFile(row.path);
    } else {
      EXPECT_EQ(sent.size(), 1u);
    }
  }
  EXPECT_EQ(ns.fileLength(kBucket, "/d/f"), 5u);
}

// Under a linked parent the create is sent once more on the resolved path (a missing last
// component accepted); a missing directory below the link fails the resolution even with
// create-parent, and nothing is created.
TEST_F(NsMetaMknod, LinkedParentsAreResolvedOnce) {
  const std::string L = "getFileLinkInfo";
  EXPECT_TRUE(qvo_mknod(ctx, "wyke://ns1/ln/n", 0644, nullptr)) << message();
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << message();
  EXPECT_EQ(sent(), (Requests{"createFile /ln/n", L + " /ln", L + " /d", L + " /d/n", "createFile /d/n",
                              "completeFile /d/n"}));
  expectCompletedEmptyFile("/d/n");

  ns.clearLog();
  CallOptions parents({{"QVO_CREATE_OPTS_IS_CREATE_PARENT", "true"}});
  EXPECT_FALSE(qvo_mknod(ctx, "wyke://ns1/ln/x/n", 0644, parents));
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3001) << message();
  EXPECT_EQ(sent(), (Requests{"createFile /ln/x/n", L + " /ln", L + " /d", L + " /d/x"}));
  EXPECT_FALSE(ns.exists(kBucket, "/d/x"));
}

// A close that fails keeps its code and says that closing the writer failed; the result is false.
TEST_F(NsMetaMknod, AFailedCloseIsReportedWithItsCode) {
  ns.addReplyFaults("completeFile", {NamespaceReplyFault::errCode(30005, "complete refused")});
  EXPECT_FALSE(qvo_mknod(ctx, "wyke://ns1/d/c", 0644, nullptr));
  const int code = qvo_getHandleCtxErrorCode(ctx);
  EXPECT_NE(code, 0);
  const std::string text = message();
  const std::string prefix = "TarvoFS close writer failed, internal error:";
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_NE(text.find("complete refused"), std::string::npos) << text;
}

// Traces: the attempt's path and namespace at the start and on success; any other per-call key
// at level 99 only.
TEST_F(NsMetaMknod, TracesNameTheAttemptAndUnknownKeys) {
  CallOptions other({{"QVO_CREATE_OPTS_COLOUR", "blue"}});
  LogCapture capture;
  FLAGS_v.store(3);
  EXPECT_TRUE(qvo_mknod(ctx, "wyke://ns1/d/t3", 0644, other)) << message();
  FLAGS_v.store(99);
  EXPECT_TRUE(qvo_mknod(ctx, "wyke://ns1/d/t99", 0644, other)) << message();
  FLAGS_v.store(0);
  const std::string text = capture.text();
  EXPECT_NE(text.find("info mknod /d/t3 from bucket ns1"), std::string::npos) << text;
  EXPECT_NE(text.find("info Successfully mknod /d/t3 from bucket ns1 dur "), std::string::npos) << text;
  const std::string unknown = "unknown options QVO_CREATE_OPTS_COLOUR:blue";
  const size_t first = text.find(unknown);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_GT(first, text.find("Successfully mknod /d/t3")) << "traced at level 99 only";
}

}  // namespace nsfront
