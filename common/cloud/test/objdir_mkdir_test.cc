// Directory creation on the fake store in both dialects: which levels are looked up and which
// markers written, in order; files in the way; failed lookups and failed writes.
#include <gtest/gtest.h>

#include "core/meta/call/qvdc_create_dir_inner_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using rest_test::newCtx;
using rest_test::s;

namespace {

class DirMkdirTest : public DirStoreTest {
 protected:
  // A fresh empty bucket of its own for one case.
  std::string freshBucket() {
    std::string name = "mk" + std::to_string(++buckets_);
    fake().createBucket(name);
    rs().mapBucket(name);
    return name;
  }
  std::shared_ptr<QvdcStoreHandleCtx> mkdir(const std::string& path, bool createParent = true,
                                            const std::string& bucket = "bkt") {
    clearOps();
    QvdcCreateDirInnerCall call(rs().options());
    call.setBucket(s(bucket));
    call.setPath(s(path));
    call.setCreateParent(createParent);
    auto ctx = newCtx();
    call.execute(ctx);
    return ctx;
  }
  // The object probe of each level, the dialect's marker probe after it (no listing).
  std::vector<std::string> lookups(const std::vector<std::string>& keys) const {
    std::vector<std::string> out;
    for (const auto& k : keys) {
      out.push_back(std::string(probeOp()) + " " + k);
      out.push_back(vos() ? "GetObjectMeta " + k + "/" : "HeadObject " + k + "_$folder$");
    }
    return out;
  }
  std::vector<std::string> writes() const { return ops("PutObject"); }
  int buckets_ = 0;
};

TEST_P(DirMkdirTest, WritesMissingLevelsTopMostFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    std::string path;
    bool createParent;
    std::vector<std::string> lookedUp;
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      {"empty bucket", {}, "a/b/c", true, {"a/b/c", "a/b", "a"}, {"PutObject a/", "PutObject a/b/", "PutObject a/b/c/"}},
      {"trailing slash is the same path", {}, "a/b/c/", true, {"a/b/c", "a/b", "a"},
       {"PutObject a/", "PutObject a/b/", "PutObject a/b/c/"}},
      {"top marker present", {"a/"}, "a/b/c", true, {"a/b/c", "a/b", "a"}, {"PutObject a/b/", "PutObject a/b/c/"}},
      {"parent off: only its own marker", {}, "a/b/c", false, {"a/b/c", "a/b", "a"}, {"PutObject a/b/c/"}},
      {"a prefix alone counts as missing", {"a/b/x"}, "a/b/c", true, {"a/b/c", "a/b", "a"},
       {"PutObject a/", "PutObject a/b/", "PutObject a/b/c/"}},
      {"existing directory is left alone", {"a/", "a/b/"}, "a/b", true, {"a/b"}, {}},
      {"existing directory, parent off: its marker is written again", {"a/", "a/b/"}, "a/b", false, {"a/b"},
       {"PutObject a/b/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bucket = freshBucket();
    // A marker the lookups see: "a/" in the vendor dialect, "a_$folder$" in S3's (whose lookups
    // without listing do not see "a/").
    for (const auto& k : c.existing) {
      const bool marker = k.back() == '/';
      fake().putObject(bucket, marker && !vos() ? k.substr(0, k.size() - 1) + "_$folder$" : k, "");
    }
    auto ctx = mkdir(c.path, c.createParent, bucket);
    EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    auto all = ops();
    std::vector<std::string> lookedUp(all.begin(), all.end() - static_cast<std::ptrdiff_t>(writes().size()));
    EXPECT_EQ(lookedUp, lookups(c.lookedUp));
    EXPECT_EQ(writes(), c.written);
    for (const auto& w : c.written) EXPECT_TRUE(fake().objectData(bucket, w.substr(10)).has_value()) << w;
  }
}

TEST_P(DirMkdirTest, FilesInTheWayFailWithNothingWritten) {
  put("f/g", "file");
  put("top", "file");
  struct Case {
    const char* name;
    std::string path;
    bool createParent;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"own key is a file", "f/g", true, 4111, "File already exists: /f/g"},
      {"an ancestor is a file", "top/b/c", true, 4110, "Parent not directory: /top"},
      {"an ancestor is a file, parent off", "top/b/c", false, 4110, "Parent not directory: /top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = mkdir(c.path, c.createParent);
    EXPECT_EQ(ctx->getErrCode(), c.code);
    EXPECT_EQ(*ctx->getErrMsg(), c.message);
    EXPECT_TRUE(writes().empty());
  }
}

// Only "not found" makes a level missing: a lookup answered 403 or 500 fails the call before any
// marker is written, so no marker lands beside an object the store would not show.
TEST_P(DirMkdirTest, ALookupThatFailsOtherwiseFailsTheCall) {
  for (int status : {403, 500}) {
    SCOPED_TRACE(status);
    const std::string bucket = freshBucket();
    // Retried by the client on 500: fail every attempt.
    fake().failOperation(probeOp(), bucket, "a/b", status, status == 403 ? "AccessDenied" : "InternalError", 100);
    auto ctx = mkdir("a/b/c", true, bucket);
    EXPECT_EQ(ctx->getErrCode(), 6000 + status) << errText(ctx);
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(fake().listKeys(bucket).empty());
  }
}

TEST_P(DirMkdirTest, FailedWritesOfAncestorsAndOfTheDirectory) {
  fake().failOperation("PutObject", "bkt", "a/", 500, "InternalError", 100);
  auto ctx = mkdir("a/b");
  EXPECT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_FALSE(fake().objectData("bkt", "a/").has_value());
  EXPECT_TRUE(fake().objectData("bkt", "a/b/").has_value());

  fake().failOperation("PutObject", "bkt", "x/y/", 403, "AccessDenied", 100);
  ctx = mkdir("x/y");
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  EXPECT_TRUE(fake().objectData("bkt", "x/").has_value());  // written before it stays
  EXPECT_FALSE(fake().objectData("bkt", "x/y/").has_value());
}

TEST_P(DirMkdirTest, RootNeedsNoRequest) {
  for (const char* root : {"", "/", "//"}) {
    for (bool parent : {true, false}) {
      auto ctx = mkdir(root, parent);
      EXPECT_TRUE(ctx->isOk()) << errText(ctx);
      EXPECT_TRUE(ops().empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, DirMkdirTest,
                         ::testing::Values(DirParam{QvdcObjectType::Vos, 1}, DirParam{QvdcObjectType::S3, 1}),
                         dirParamName);

}  // namespace
