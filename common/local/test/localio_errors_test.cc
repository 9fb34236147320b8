// Failure texts of the local streams: opening a missing file, or one the caller may not open,
// names the local path after the system's text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/qvo_status.h"
#include "localio_fixture.h"

namespace localio_test {
namespace {

class ErrorsLocalStreamPathTest : public LocalIOTest {};

// The middle row carries the create bit, so its failure comes from the absent directory "no", yet
// the text must name the whole file path and not the directory.
TEST_F(ErrorsLocalStreamPathTest, MissingFileNamesThePath) {
  const std::string missing = std::string(std::strerror(ENOENT)) + ": ";
  struct Case {
    const char* op;
    std::function<std::shared_ptr<QvoStoreHandleCtx>()> run;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"open for reading", [&] { return open("missing", 0x10000).ctx; }, local("missing")},
      {"open for writing below a missing directory", [&] { return open("no/f", 0x1 | 0x8000).ctx; }, local("no/f")},
      {"open for appending", [&] { return open("missing", 0x4 | 0x8000).ctx; }, local("missing")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    auto ctx = c.run();
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_FOUND);
    EXPECT_EQ(msgOf(ctx), missing + c.named);
  }
}

TEST_F(ErrorsLocalStreamPathTest, PermissionDeniedNamesThePath) {
  writeFile("secret", "s");
  ::chmod(local("secret").c_str(), 0600);
  const std::string denied = std::string(std::strerror(EACCES)) + ": " + local("secret");
  // The check reports through return codes because a failed gtest assertion in the forked child
  // would not reach the parent: 1 means a wrong status, 2 a wrong text.
  const int rc = runAsNobody([&] {
    // Covers reading, writing, and create with overwrite. The last would empty the file if it got
    // through, which is why the content is compared again in the parent afterwards.
    for (int32_t flags : {0x10000, 0x8000, 0x3}) {
      Opened o = open("secret", flags);
      if (o.code() != QvoStatusCode::PERMISSION_DENIED) return 1;
      if (o.message() != denied) return 2;
    }
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readFile("secret"), "s");
}

}  // namespace
}  // namespace localio_test
