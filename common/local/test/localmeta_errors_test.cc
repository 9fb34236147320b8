// The local store's refusals and failure texts: a URI other than "local:///" and a path is refused
// before any file is touched, and a missing file or a refused access names the local path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ccapi/common/local_store_context.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "localmeta_fixture.h"

namespace localmeta_test {
namespace {

constexpr const char* kRefused = "path is invalid, should begin with local:///";

class ErrorsLocalUriTest : public LocalMetaTest {};

// A host, user info or port in the authority, no path, or no "//" at all: each refused with 1001
// by the resolution and by the calls, which then touch nothing. "local://tmp/x" is not /tmp/x.
TEST_F(ErrorsLocalUriTest, OnlyLocalRootAndAPathResolve) {
  writeFile("f", "x");
  auto context = std::dynamic_pointer_cast<LocalStoreContext>(_store->getStoreContext());
  ASSERT_NE(context, nullptr);
  // _dir is "/tmp/<name>": its first part read as a host leaves "/<name>".
  ASSERT_EQ(_dir.rfind("/tmp/", 0), 0u);
  struct Case {
    std::string uri;
    std::optional<std::string> path;  // the path component when resolved
    const char* message;              // the refusal
  };
  const std::vector<Case> cases = {
      {"local://" + local("f"), local("f"), nullptr},
      {"local:///", "/", nullptr},
      {"local://tmp" + local("f").substr(4), std::nullopt, kRefused},  // host "tmp"
      {"local://host" + local("f"), std::nullopt, kRefused},
      {"local://host:8020" + local("f"), std::nullopt, kRefused},
      {"local://user@" + local("f"), std::nullopt, kRefused},
      {"local://user:secret@host" + local("f"), std::nullopt, kRefused},
      {"local://", std::nullopt, kRefused},
      {"local:" + local("f"), std::nullopt, kRefused},
      {"local:" + local("f").substr(1), std::nullopt, kRefused},  // relative
      {"local:f", std::nullopt, kRefused},
      {"", std::nullopt, "url is NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto ctx = newCtx();
    auto path = context->resolveUri(ctx, s(c.uri));
    if (c.path) {
      ASSERT_NE(path, nullptr) << QvoStrUtil::toPrint(ctx->getErrMsg());
      EXPECT_EQ(*path->getPath(), *c.path);
      continue;
    }
    EXPECT_TRUE(path == nullptr) << "resolved to " << *path->getPath();
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), std::string(c.message));
    if (c.uri.empty()) continue;

    auto status = getFileStatus(c.uri);
    EXPECT_EQ(status.call->getResult(), nullptr);
    EXPECT_EQ(status.code(), QvoStatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(status.message(), c.message);
    auto made = mkdir(c.uri + "-dir", false, 0755);
    EXPECT_FALSE(made.call->getResult());
    EXPECT_EQ(made.code(), QvoStatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(made.message(), c.message);
  }
  EXPECT_FALSE(fs::exists(local("f-dir")));
  EXPECT_FALSE(fs::exists(_dir.substr(4) + "/f-dir"));
}

class ErrorsLocalPathTest : public LocalMetaTest {};

std::string missingText(const std::string& named) { return std::string(std::strerror(ENOENT)) + ": " + named; }

// A missing file (3001) keeps the system's text and names the local path; for a rename both.
TEST_F(ErrorsLocalPathTest, MissingFileNamesThePath) {
  writeFile("f", "x");
  struct Case {
    const char* op;
    std::function<std::shared_ptr<QvoStoreHandleCtx>()> run;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"getFileStatus", [&] { return getFileStatus(uri("missing")).ctx; }, local("missing")},
      {"listDir", [&] { return listDir(uri("missing"), false).ctx; }, local("missing")},
      {"getContentSummary", [&] { return summary(uri("missing")).ctx; }, local("missing")},
      {"mkdir", [&] { return mkdir(uri("missing/d"), false, 0755).ctx; }, local("missing/d")},
      {"mknod", [&] { return mknod(uri("missing/n"), 0644).ctx; }, local("missing/n")},
      {"setPermission", [&] { return setPermission(uri("missing"), 0600).ctx; }, local("missing")},
      {"setOwner", [&] { return setOwner(uri("missing"), s("root"), nullptr).ctx; }, local("missing")},
      {"setTimes", [&] { return setTimes(uri("missing"), 1000, 1000).ctx; }, local("missing")},
      {"rename", [&] { return rename(uri("missing"), uri("to")).ctx; }, local("missing") + " to " + local("to")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    auto ctx = c.run();
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_FOUND);
    EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), missingText(c.named));
  }
  // Other failures keep the system's text alone.
  auto belowFile = getFileStatus(uri("f/x"));
  EXPECT_EQ(belowFile.code(), 4110);
  EXPECT_EQ(belowFile.message(), std::strerror(ENOTDIR));
}

// A refused access (5002) names the path too; checked as an unprivileged user.
TEST_F(ErrorsLocalPathTest, PermissionDeniedNamesThePath) {
  makeDir("closed");
  writeFile("closed/f", "x");
  ::chmod(local("closed").c_str(), 0700);
  const std::string denied = std::string(std::strerror(EACCES)) + ": ";
  const int rc = runAsNobody([&] {
    auto status = getFileStatus(uri("closed/f"));
    if (status.code() != QvoStatusCode::PERMISSION_DENIED) return 1;
    if (status.message() != denied + local("closed/f")) return 2;
    auto made = mkdir(uri("new"), false, 0755);  // the test directory is 0755, root's
    if (made.code() != QvoStatusCode::PERMISSION_DENIED) return 3;
    if (made.message() != denied + local("new")) return 4;
    auto listed = listDir(uri("closed"), false);
    if (listed.code() != QvoStatusCode::PERMISSION_DENIED) return 5;
    if (listed.message() != denied + local("closed")) return 6;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(fs::exists(local("new")));
}

}  // namespace
}  // namespace localmeta_test
