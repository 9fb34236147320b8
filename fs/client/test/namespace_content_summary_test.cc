// Content summary: the client-side walk against the fake service's own count, at parallelism 1
// and 2, with directories failing deep in the tree and the server-mode fallback.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/meta/call/qvfs_content_summary_call.h"
#include "namespace_calls.h"
#include "testing/log_capture.h"

namespace nssummary {

using nscalls::msg;
using nscalls::str;
using qvo::testing::NamespaceReplyFault;
using qvo::testing::NamespaceRequestView;
using qvo::testing::NamespaceScriptedReply;

struct Counts {
  int64_t directories, files, length;
};

struct SummaryFixture : nscalls::CallFixture, ::testing::WithParamInterface<int> {
  // /t: 2 files at the top, a, a/b, a/b/c (deep), e (empty), each level several entries, so a page
  // of 2 leaves every directory truncated at least once.
  void SetUp() override {
    auto settings = ns.settings();
    settings.listingPageSize = 2;
    ns.setSettings(settings);
    for (auto d : {"/t", "/t/a", "/t/a/b", "/t/a/b/c", "/t/e", "/t/a/x"}) ns.putDirectory("bucket", d);
    int64_t n = 1;
    for (auto f : {"/t/f1", "/t/f2", "/t/f3", "/t/a/g1", "/t/a/g2", "/t/a/b/h", "/t/a/b/c/i1", "/t/a/b/c/i2",
                   "/t/a/b/c/i3", "/t/a/x/j"}) {
      ns.putFile("bucket", f, static_cast<uint64_t>(n * 100));
      ++n;
    }
  }
  // The service's own summary.
  Counts served(const std::string& path) {
    auto c = ctx();
    QvfsGetContentSummaryInnerCall call(options());
    call.setPath(str(path));
    call.setServerMode(true);
    call.execute(c);
    EXPECT_TRUE(c->isOk()) << msg(c);
    const auto& r = *call.getResponse();
    return {r.getDirectoryCount(), r.getFileCount(), r.getLength()};
  }
  // Runs the call in an arena of the test's parallelism.
  void run(QvfsGetContentSummaryInnerCall& call, const std::shared_ptr<QvfsStoreHandleCtx>& c) {
    tbb::task_arena arena(GetParam());
    arena.execute([&] { call.execute(c); });
  }
  // Answers getListing of `encodedPath` with a service error.
  void failListing(const std::string& encodedPath, int code) {
    ns.setHandler("getListing", [encodedPath, code](const NamespaceRequestView& v) -> std::optional<NamespaceScriptedReply> {
      for (const auto& [name, value] : v.parameters) {
        if (name == "path" && value == encodedPath) {
          NamespaceScriptedReply reply;
          reply.body = "<?xml version=\"1.0\"?><response><errCode>" + std::to_string(code) +
                       "</errCode><errMsg>refused+here</errMsg></response>";
          return reply;
        }
      }
      return std::nullopt;
    });
  }
};

TEST_P(SummaryFixture, WalkEqualsTheServiceCount) {
  const Counts expected = served("/t");
  EXPECT_EQ(expected.directories, 6);
  EXPECT_EQ(expected.files, 10);
  EXPECT_EQ(expected.length, 5500);
  ns.clearLog();
  auto c = ctx();
  QvfsGetContentSummaryInnerCall call(options());
  call.setPath(str("/t/"));
  run(call, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  const auto& r = *call.getResponse();
  EXPECT_EQ(r.getDirectoryCount(), expected.directories);
  EXPECT_EQ(r.getFileCount(), expected.files);
  EXPECT_EQ(r.getLength(), expected.length);
  EXPECT_EQ(r.getQuota(), -1);
  EXPECT_EQ(r.getSpaceQuota(), -1);
  EXPECT_EQ(r.getSpaceConsumed(), 0);
  EXPECT_EQ(r.getSnapshotLength(), 0);
  EXPECT_EQ(call.getSummary()->getLength(), expected.length);
  // Pages of 2: a second page continues after the last entry's name, never its full path.
  bool continued = false;
  for (const auto& e : ns.logOfType(0, "getListing")) {
    for (const auto& [name, value] : e.parameters) {
      if (name == "marker") {
        continued = true;
        EXPECT_EQ(value.find("%2F"), std::string::npos) << value;
      }
      if (name == "needLocation") {
        EXPECT_EQ(value, "false");
      }
    }
  }
  EXPECT_TRUE(continued);
}

TEST_P(SummaryFixture, FileAndEmptyDirectory) {
  auto c = ctx();
  QvfsGetContentSummaryInnerCall file(options());
  file.setPath(str("/t/f2"));
  run(file, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(file.getResponse()->getDirectoryCount(), 0);
  EXPECT_EQ(file.getResponse()->getFileCount(), 1);
  EXPECT_EQ(file.getResponse()->getLength(), 200);

  QvfsGetContentSummaryInnerCall empty(options());
  empty.setPath(str("/t/e"));
  run(empty, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(empty.getResponse()->getDirectoryCount(), 1);
  EXPECT_EQ(empty.getResponse()->getFileCount(), 0);

  QvfsGetContentSummaryInnerCall missing(options());
  missing.setPath(str("/none"));
  run(missing, c);
  EXPECT_EQ(c->getErrCode(), 3001);
  EXPECT_EQ(missing.getResponse()->getLength(), -1);
}

// A directory gone by the time it is listed counts as one directory with nothing below it.
TEST_P(SummaryFixture, DirectoryRemovedMidWalk) {
  failListing("%2Ft%2Fa%2Fb", 30001);
  auto c = ctx();
  QvfsGetContentSummaryInnerCall call(options());
  call.setPath(str("/t"));
  run(call, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(call.getResponse()->getDirectoryCount(), 5);   // b counted, c never reached
  EXPECT_EQ(call.getResponse()->getFileCount(), 6);        // h, i1..i3 not reached
  EXPECT_EQ(call.getResponse()->getLength(), 100 + 200 + 300 + 400 + 500 + 1000);
}

TEST_P(SummaryFixture, RefusalDeepDownFailsTheCall) {
  failListing("%2Ft%2Fa%2Fb%2Fc", 30018);
  auto c = ctx();
  QvfsGetContentSummaryInnerCall call(options());
  call.setPath(str("/t"));
  run(call, c);
  EXPECT_EQ(c->getErrCode(), 5002) << msg(c);
  EXPECT_NE(msg(c).find("refused here"), std::string::npos) << msg(c);
  EXPECT_EQ(call.getResponse()->getDirectoryCount(), -1);  // response untouched
}

// A truncated page that moves the listing no further ends the walk with an error.
TEST_P(SummaryFixture, TruncatedPageWithoutProgressFails) {
  ns.addReplyFaults("getListing", {NamespaceReplyFault::listingEmptyTruncated()});
  auto c = ctx();
  QvfsGetContentSummaryInnerCall call(options());
  call.setPath(str("/t/a/x"));
  run(call, c);
  EXPECT_EQ(c->getErrCode(), 3005) << msg(c);
  EXPECT_NE(msg(c).find("made no progress"), std::string::npos) << msg(c);
}

struct MendSummaryMarkers : SummaryFixture {};

// A page whose last entry does not sort after the previous page's (names that cycle) ends the walk
// with both names, instead of counting the same entries again until the service stops.
TEST_P(MendSummaryMarkers, EachPageEndsAfterThePrevious) {
  ns.putDirectory("bucket", "/c");
  auto served = std::make_shared<std::atomic<size_t>>(0);
  ns.setHandler("getListing", [served](const NamespaceRequestView& v) -> std::optional<NamespaceScriptedReply> {
    static const char* const kLast[] = {"x", "y", "x", "y"};
    if (v.parameters.empty() || v.parameters.front().second != "%2Fc") return std::nullopt;
    const size_t n = served->fetch_add(1);
    if (n >= std::size(kLast)) return nscalls::page("", false, "");
    return nscalls::page("", true, nscalls::statusXml(kLast[n]));
  });
  auto c = ctx();
  QvfsGetContentSummaryInnerCall call(options());
  call.setPath(str("/c"));
  run(call, c);
  EXPECT_EQ(c->getErrCode(), 3005) << msg(c);
  EXPECT_NE(msg(c).find("Listing made no progress: next marker [/c/x] does not sort after [/c/y]"), std::string::npos)
      << msg(c);
  EXPECT_EQ(served->load(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Parallelism, MendSummaryMarkers, ::testing::Values(1, 2));

// The service's "1 directory, 0 files, 0 bytes" starts the walk; the service's quota stays.
TEST_P(SummaryFixture, ServerModeFallsBackToTheWalk) {
  ns.setQuota("bucket", "/t", 1000, 5000000);
  auto settings = ns.settings();
  settings.summaryForceEmpty = true;
  ns.setSettings(settings);
  qvo::testing::LogCapture capture;
  auto c = ctx();
  QvfsGetContentSummaryInnerCall call(options());
  call.setPath(str("/t"));
  call.setServerMode(true);
  run(call, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  const auto& r = *call.getResponse();
  EXPECT_EQ(r.getDirectoryCount(), 6);
  EXPECT_EQ(r.getFileCount(), 10);
  EXPECT_EQ(r.getLength(), 5500);
  EXPECT_EQ(r.getQuota(), 1000);
  EXPECT_EQ(r.getSpaceQuota(), 5000000);
  EXPECT_TRUE(capture.contains("Replaced content summary from client-side content summary."));
  EXPECT_EQ(ns.logOfType(0, "getContentSummary").size(), 1u);

  // Any other answer is kept as it is.
  settings.summaryForceEmpty = false;
  ns.setSettings(settings);
  ns.clearLog();
  QvfsGetContentSummaryInnerCall direct(options());
  direct.setPath(str("/t/a/x"));
  direct.setServerMode(true);
  run(direct, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(direct.getResponse()->getFileCount(), 1);
  EXPECT_TRUE(ns.logOfType(0, "getListing").empty());
}

INSTANTIATE_TEST_SUITE_P(Parallelism, SummaryFixture, ::testing::Values(1, 2),
                         [](const auto& info) { return "threads" + std::to_string(info.param); });

}  // namespace nssummary
