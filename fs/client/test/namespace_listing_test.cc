// File status, link status and targets, listing pages and directory listings against the fake
// service: full entry names, the markers and page sizes each mode sends, recursive pre-order, and
// replies that would make a listing loop or name a path outside the directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ccapi/qvfs_file_status.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/meta/call/qvfs_list_directory_call.h"
#include "namespace_calls.h"
#include "testing/log_capture.h"

namespace nslisting {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::page;
using nscalls::Params;
using nscalls::statusXml;
using nscalls::str;
using nscalls::Verbosity;
using qvo::testing::FakeNamespaceService;
using qvo::testing::LogCapture;
using qvo::testing::NamespaceReplyFault;
using qvo::testing::NamespaceRequestView;
using qvo::testing::NamespaceScriptedReply;

// Returns the first value logged under this name, still percent-encoded as it was sent. A
// parameter that was left out gives "<absent>", so a test can tell it from one sent with an empty
// value.
std::string param(const qvo::testing::NamespaceLogEntry& e, const std::string& name) {
  for (const auto& [n, v] : e.parameters) {
    if (n == name) return v;
  }
  return "<absent>";
}

// Collects the name of each entry in listing order. The list itself is dereferenced without a
// check, so it must not be null.
std::vector<std::string> names(const QvfsGetListingCall::Statuses& entries) {
  std::vector<std::string> out;
  for (const auto& e : *entries) out.push_back(QvoStrUtil::toStrAllowingEmtpy(e->getLocalName()));
  return out;
}


// gtest builds a new fixture for each test, so no error in `c` carries over between tests. Calls
// inside one test share it, so look at `c` right after the execute it belongs to.
struct ListingFixture : CallFixture {
  std::shared_ptr<QvfsStoreHandleCtx> c = ctx();
  // Reads the current settings, changes one field and writes them back, so the service's other
  // settings stay as they were.
  void setPageSize(size_t n) {
    auto s = ns.settings();
    s.listingPageSize = n;
    ns.setSettings(s);
  }
  // Leaves iterative mode off, so the call follows the pages itself until the listing ends.
  // Nothing here checks the outcome: the result comes back after a failure too, and the caller has
  // to look at `c`.
  QvfsListDirectoryInnerCall::Statuses listAll(const std::string& path, bool recursive = false) {
    QvfsListDirectoryInnerCall call(options());
    call.setPath(str(path));
    call.setRecursive(recursive);
    call.execute(c);
    return call.getListResult();
  }
};

// ---- file status, link status, link target

TEST_F(ListingFixture, FileStatusLinkStatusAndTarget) {
  ns.putDirectory("bucket", "/d");
  ns.putFile("bucket", "/d/f", 42);
  ns.putSymlink("bucket", "/d/l", "/d/f");

  QvfsGetFileInfoCall info(options());
  // The doubled slash is deliberate: the path goes out as %2Fd%2Ff, so it is normalized before it
  // is encoded.
  info.setPath(str("/d//f"));
  // The response holds a status object before anything is sent. Keeping the pointer lets the test
  // show that execute writes into that object, so a caller may fetch it early and read the length
  // of 42 later.
  const auto before = info.getResponse()->getFileStatus();
  ASSERT_NE(before, nullptr);
  info.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(info.getResponse()->getFileStatus(), before);  // filled in place
  EXPECT_EQ(before->getLen(), 42);
  EXPECT_EQ(param(last(), "path"), "%2Fd%2Ff");

  QvfsGetFileLinkInfoCall link(options());
  link.setPath(str("/d/l"));
  link.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().requestType, "getFileLinkInfo");
  // The status describes the link itself and not the file /d/f it points to.
  EXPECT_TRUE(link.getResponse()->getFileStatus()->isSymlink());

  // The capture must exist before the call runs, because both messages checked below are written
  // during execute.
  LogCapture capture;
  Verbosity v(3);
  QvfsGetLinkTargetInnerCall target(options());
  target.setPath(str("/d/l"));
  target.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ASSERT_NE(target.getResponse()->getTargetPath(), nullptr);
  EXPECT_EQ(*target.getResponse()->getTargetPath(), "/d/f");
  // Comparing the whole parameter list also fails on an extra parameter: this call sends the path
  // and nothing else.
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Fl"}}));
  EXPECT_TRUE(capture.contains("GetLinkTarget for /d/l clientName client-1 from bucket bucket")) << capture.text();
  // The expected text stops after "dur " because the measured duration differs from run to run.
  EXPECT_TRUE(capture.contains("Successfully GetLinkTarget /d/l clientName client-1 from bucket bucket dur "));
}

// After a failure the two kinds of response differ. A status response still has its object, with
// length 0, while a target response has a null pointer. Callers therefore have to check the
// context and cannot rely on a null status.
TEST_F(ListingFixture, StatusFailuresLeaveEmptyResults) {
  ns.putDirectory("bucket", "/d");
  ns.putFile("bucket", "/d/f");
  ns.putSymlink("bucket", "/d/l", "/d/f");
  QvfsGetFileInfoCall missing(options());
  missing.setPath(str("/d/nothing"));
  missing.execute(c);
  EXPECT_EQ(c->getErrCode(), 3001) << msg(c);
  ASSERT_NE(missing.getResponse()->getFileStatus(), nullptr);
  EXPECT_EQ(missing.getResponse()->getFileStatus()->getLen(), 0);

  // Unreadable replies: the two status calls log their short warning, the target call the common one.
  LogCapture capture;
  // The fault removes one element from the reply to this request type, so the service answers but
  // the reply cannot be read.
  ns.addReplyFaults("getFileLinkInfo", {NamespaceReplyFault::dropElement("status")});
  QvfsGetFileLinkInfoCall link(options());
  // /d/f exists, so the failure can come only from the dropped element and not from a missing
  // path.
  link.setPath(str("/d/f"));
  link.execute(c);
  EXPECT_FALSE(c->isOk());
  EXPECT_NE(msg(c).find("Missing status"), std::string::npos) << msg(c);
  EXPECT_TRUE(capture.contains("execute failed to parse xml")) << capture.text();

  ns.addReplyFaults("getLinkTarget", {NamespaceReplyFault::dropElement("targetPath")});
  QvfsGetLinkTargetInnerCall target(options());
  target.setPath(str("/d/l"));
  target.execute(c);
  EXPECT_FALSE(c->isOk());
  EXPECT_EQ(target.getResponse()->getTargetPath(), nullptr);
  EXPECT_TRUE(capture.contains("execute failed to parse response, err=")) << capture.text();
}

// ---- one page: full names

TEST_F(ListingFixture, PageEntriesGetFullNamesOnce) {
  ns.putDirectory("bucket", "/a");
  ns.putFile("bucket", "/a/x");
  ns.putFile("bucket", "/top");
  struct Row {
    std::string path;
    std::vector<std::string> expected;
  };
  // The service gives local names and the call puts the directory in front. The root is the edge
  // case, where "a" has to become "/a" and not "//a".
  const Row rows[] = {
      {"/", {"/a", "/top"}},
      {"/a", {"/a/x"}},
      {"/a/x", {"/a/x"}},  // a file lists itself with an empty local name
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    QvfsGetListingCall call(options());
    call.setPath(str(row.path));
    call.setNeedLocation(false);
    call.execute(c);
    ASSERT_TRUE(c->isOk()) << msg(c);
    // Read twice on purpose: if the getter did the prefixing, the second read would turn /a/x into
    // /a/a/x.
    EXPECT_EQ(names(call.getDirectoryListing()), row.expected);
    EXPECT_EQ(names(call.getDirectoryListing()), row.expected);  // not prefixed twice
  }
}

// Names the service may not give: each fails the page.
TEST_F(ListingFixture, EntryNamesOutsideTheDirectoryFailThePage) {
  ns.putDirectory("bucket", "/a");
  // Two of the names look harmless until they are decoded: b%2Fc becomes b/c, which is two
  // components, and %2E%2E becomes "..". The check therefore has to look at the decoded name.
  for (const std::string bad : {"b%2Fc", ".", "..", "%2E%2E"}) {
    SCOPED_TRACE(bad);
    // The valid entry "ok" comes first, which shows that one bad name fails the page even after a
    // good one was read.
    ns.addReplyFaults("getListing", {NamespaceReplyFault::listingNames({"ok", bad})});
    QvfsListDirectoryInnerCall call(options());
    call.setPath(str("/a"));
    call.execute(c);
    EXPECT_FALSE(c->isOk());
    EXPECT_NE(msg(c).find("Invalid entry name in listing"), std::string::npos) << msg(c);
  }
}

// ---- directory listings: markers and page sizes

TEST_F(ListingFixture, AllPagesSendTheLastComponentOfTheMarker) {
  ns.putDirectory("bucket", "/a");
  ns.putFile("bucket", "/a/z");
  struct Row {
    std::string nextMarker;  // encoded, as the first page gives it
    std::string sent;        // the second page's marker
  };
  // Traced: /a/b/c is cut to "c", and a plain "c" is sent as it is. /a/b/ ends in a slash, so it
  // has no last component to cut to and goes out whole and encoded.
  const Row rows[] = {{"%2Fa%2Fb%2Fc", "c"}, {"c", "c"}, {"%2Fa%2Fb%2F", "%2Fa%2Fb%2F"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.nextMarker);
    // A request without a marker is the first page and gets the scripted reply. Returning nullopt
    // leaves the second one to the fake service, which answers from its own tree with /a/z.
    ns.setHandler("getListing", [row](const NamespaceRequestView& v) -> std::optional<NamespaceScriptedReply> {
      for (const auto& [n, value] : v.parameters) {
        if (n == "marker") return std::nullopt;
      }
      return page(row.nextMarker, true, statusXml("b"));
    });
    // Cleared for each row, since exactly two requests are expected below.
    ns.clearLog();
    QvfsListDirectoryInnerCall call(options());
    call.setPath(str("/a"));
    // The page size and the marker are set to show that they have no effect here: without
    // iterative mode the first request carries no marker, and both requests ask for -1 keys.
    call.setMaxKeys(5);
    call.setMarker(str("ignored"));
    call.execute(c);
    ASSERT_TRUE(c->isOk()) << msg(c);
    EXPECT_EQ(names(call.getListResult()), (std::vector<std::string>{"/a/b", "/a/z"}));
    EXPECT_FALSE(call.isTruncated());
    // Once the last page is read, the next marker is an empty string and not null, so it can be
    // dereferenced.
    EXPECT_EQ(*call.getNextMarker(), "");
    const auto log = ns.logOfType(0, "getListing");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(param(log[0], "marker"), "<absent>");
    EXPECT_EQ(param(log[0], "maxkeys"), "-1");
    EXPECT_EQ(param(log[1], "marker"), row.sent);
    EXPECT_EQ(param(log[1], "maxkeys"), "-1");
  }
}

// In iterative mode one execute sends one request. The caller's marker goes out as the full
// encoded path, not cut to its last component as when the call follows the pages itself, and 100
// keys are requested if no page size was set.
TEST_F(ListingFixture, OnePageSendsTheCallersMarkerAndPageSize) {
  ns.putDirectory("bucket", "/a");
  for (auto f : {"/a/a1", "/a/b1", "/a/b2", "/a/c1"}) ns.putFile("bucket", f);
  QvfsListDirectoryInnerCall call(options());
  call.setPath(str("/a"));
  call.setIterative(true);
  call.setNeedLocation(true);
  // The marker is exclusive: the listing starts with the entry after /a/a1.
  call.setMarker(str("/a/a1"));
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters,
            (Params{{"path", "%2Fa"}, {"maxkeys", "100"}, {"marker", "%2Fa%2Fa1"}, {"needLocation", "true"}}));
  EXPECT_EQ(names(call.getListResult()), (std::vector<std::string>{"/a/b1", "/a/b2", "/a/c1"}));

  // A smaller page: the next marker and the truncation come back to the caller.
  QvfsListDirectoryInnerCall first(options());
  first.setPath(str("/a"));
  first.setIterative(true);
  first.setMaxKeys(2);
  first.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(param(last(), "maxkeys"), "2");
  EXPECT_TRUE(first.isTruncated());
  // Two of the four files fit, a1 and b1, so the next marker is the full path of the last one
  // returned. That is the form setMarker is given above.
  EXPECT_EQ(*first.getNextMarker(), "/a/b1");
  EXPECT_EQ(first.getListResult()->size(), 2u);
}

// One flag asks for a single page and the other for a whole tree, so the pair is refused locally.
// The context reports 4120, while its message names 30004 as the cause.
TEST_F(ListingFixture, IterativeAndRecursiveAreRefusedBeforeSending) {
  ns.putDirectory("bucket", "/a");
  ns.clearLog();
  QvfsListDirectoryInnerCall call(options());
  call.setPath(str("/a"));
  call.setIterative(true);
  call.setRecursive(true);
  call.execute(c);
  EXPECT_EQ(c->getErrCode(), 4120);
  EXPECT_EQ(msg(c), "Caused by error 30004: Invalid argument: not support iterative and recursive at same time.");
  EXPECT_EQ(sent(), 0u);
}

// A directory's content follows the directory directly, before its next sibling. /r/f is created
// before /r/d/g, so the order of creation cannot produce the expected result by chance.
TEST_F(ListingFixture, RecursiveListingIsPreOrder) {
  for (auto d : {"/r", "/r/d"}) ns.putDirectory("bucket", d);
  ns.putFile("bucket", "/r/f");
  ns.putFile("bucket", "/r/d/g");
  EXPECT_EQ(names(listAll("/r", true)), (std::vector<std::string>{"/r/d", "/r/d/g", "/r/f"}));
  ASSERT_TRUE(c->isOk()) << msg(c);
}

// 250 entries on several levels, pages of 7: every entry once, in the tree's order.
TEST_F(ListingFixture, LargeTreeEqualsTheServiceTree) {
  // Small pages make the recursion and the paging interleave: a directory has to be resumed at its
  // marker after the listing has gone down into a subdirectory.
  setPageSize(7);
  ns.putDirectory("bucket", "/t");
  for (int d = 0; d < 5; ++d) {
    const std::string dir = "/t/d" + std::to_string(d);
    ns.putDirectory("bucket", dir);
    ns.putDirectory("bucket", dir + "/s");
    // Starting at 100 keeps the numbers at three digits, so name order equals numeric order. With
    // plain numbers, f10 would sort before f2.
    for (int f = 0; f < 24; ++f) ns.putFile("bucket", dir + "/f" + std::to_string(100 + f));
    for (int f = 0; f < 24; ++f) ns.putFile("bucket", dir + "/s/g" + std::to_string(100 + f));
  }
  std::vector<std::string> expected;
  // The expected order is taken from the service's own paths. The prefix test with the trailing
  // slash leaves out /t itself, which a listing of /t does not contain. That gives 5 * (1 + 1 + 24
  // + 24) = 250 entries.
  for (const auto& p : ns.paths("bucket")) {
    if (p.rfind("/t/", 0) == 0) expected.push_back(p);
  }
  ASSERT_EQ(expected.size(), 250u);
  const auto listed = names(listAll("/t", true));
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(listed, expected);

  // All pages of one directory: 10 entries, 2 pages.
  ns.clearLog();
  EXPECT_EQ(listAll("/t")->size(), 5u);
  const auto direct = listAll("/t/d3");
  EXPECT_EQ(direct->size(), 25u);
  // /t has 5 entries and fits in one page of 7. /t/d3 has 24 files and the directory s, so its 25
  // entries take pages of 7, 7, 7 and 4.
  EXPECT_EQ(ns.logOfType(0, "getListing").size(), 1u + 4u);
}

// A truncated page that moves nothing ends the listing with an error after a few requests.
TEST_F(ListingFixture, TruncatedPagesWithoutProgressEndTheListing) {
  setPageSize(2);
  ns.putDirectory("bucket", "/a");
  for (auto f : {"/a/1", "/a/2", "/a/3", "/a/4"}) ns.putFile("bucket", f);
  struct Row {
    std::string name;
    std::function<void(FakeNamespaceService&)> script;
  };
  // Three ways to stand still: a truncated first page with no entries, a second page that returns
  // the marker it was sent, and a page that brings an entry but the same marker again. The last
  // row shows that entries alone do not count as progress.
  const Row rows[] = {
      {"empty first page", [](FakeNamespaceService& s) { s.addReplyFaults("getListing", {NamespaceReplyFault::listingEmptyTruncated()}); }},
      {"marker repeated, empty",
       [](FakeNamespaceService& s) {
         // The first request has no marker and gets a real page of two entries. From then on the
         // handler echoes the marker it receives, still encoded, which is the form a reply needs.
         s.setHandler("getListing", [](const NamespaceRequestView& v) -> std::optional<NamespaceScriptedReply> {
           for (const auto& [n, value] : v.parameters) {
             if (n == "marker") return page(value, true, "");
           }
           return std::nullopt;
         });
       }},
      {"marker repeated with entries",
       [](FakeNamespaceService& s) {
         s.setHandler("getListing", [](const NamespaceRequestView&) -> std::optional<NamespaceScriptedReply> {
           return page("x", true, statusXml("x"));
         });
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A handler stays installed until it is replaced, so the one from the previous row has to be
    // removed before the next script runs.
    ns.setHandler("getListing", nullptr);
    row.script(ns);
    ns.clearLog();
    // A new context per row, so an error left by an earlier row cannot satisfy the checks of this
    // one.
    auto local = ctx();
    QvfsListDirectoryInnerCall call(options());
    call.setPath(str("/a"));
    call.execute(local);
    EXPECT_FALSE(local->isOk());
    EXPECT_NE(msg(local).find("Listing made no progress"), std::string::npos) << msg(local);
    // An upper bound and not an exact count: the first row can fail on its first reply, while the
    // others need a second reply to compare with.
    EXPECT_LE(ns.logOfType(0, "getListing").size(), 3u);
  }
}

// Answers the n-th listing request with one entry and the n-th of `nextMarkers` (truncated), then
// with a last, empty page.
void scriptMarkers(FakeNamespaceService& s, std::vector<std::string> nextMarkers) {
  // The counter lives on the heap because the handler outlives this function and its call operator
  // is const, so a plain captured number could not be increased.
  auto served = std::make_shared<size_t>(0);
  s.setHandler("getListing", [served, nextMarkers](const NamespaceRequestView&) -> std::optional<NamespaceScriptedReply> {
    const size_t n = (*served)++;
    if (n >= nextMarkers.size()) return page("", false, "");
    return page(nextMarkers[n], true, statusXml("e" + std::to_string(n)));
  });
}

// Adds nothing to ListingFixture but a suite name of its own, under which these tests can be
// selected.
struct MendListingMarkers : ListingFixture {};

// A next marker that does not sort after the one before (markers that cycle or go back) ends the
// listing with both markers, instead of listing the same entries again until the service stops.
TEST_F(MendListingMarkers, EachNextMarkerSortsAfterThePrevious) {
  ns.putDirectory("bucket", "/a");
  struct Row {
    std::string name;
    std::vector<std::string> markers;  // encoded, as the service sends them
    size_t requests;                   // up to the refused page
    std::string message;
  };
  // In the cycle, /a/x and /a/y are accepted and the third reply returns to /a/x, so it is refused
  // and the fourth marker is never served. In the last row %0A decodes to a line feed: the equal
  // marker is refused too, and the message shows the byte as \x0A.
  const Row rows[] = {
      {"cycle", {"%2Fa%2Fx", "%2Fa%2Fy", "%2Fa%2Fx", "%2Fa%2Fy"}, 3,
       "Listing made no progress: next marker [/a/x] does not sort after [/a/y]"},
      {"back", {"%2Fa%2Fm", "%2Fa%2Fb"}, 2, "Listing made no progress: next marker [/a/b] does not sort after [/a/m]"},
      {"escaped", {"%2Fa%2Fx%0A", "%2Fa%2Fx%0A"}, 2,
       "Listing made no progress: next marker [/a/x\\x0A] does not sort after [/a/x\\x0A]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    scriptMarkers(ns, row.markers);
    ns.clearLog();
    auto local = ctx();
    QvfsListDirectoryInnerCall call(options());
    call.setPath(str("/a"));
    call.execute(local);
    EXPECT_EQ(local->getErrCode(), 3005) << msg(local);
    EXPECT_NE(msg(local).find(row.message), std::string::npos) << msg(local);
    EXPECT_EQ(ns.logOfType(0, "getListing").size(), row.requests);
  }
  // Markers that move forward are followed to the last page.
  scriptMarkers(ns, {"%2Fa%2Fb", "%2Fa%2Fx", "%2Fa%2Fx0"});
  // /a/x0 sorts after /a/x because a longer string follows its own prefix. The fourth page is
  // empty and ends the listing without adding an entry. `c` is first used here, as the rows above
  // have their own contexts.
  EXPECT_EQ(names(listAll("/a")), (std::vector<std::string>{"/a/e0", "/a/e1", "/a/e2"}));
  EXPECT_TRUE(c->isOk()) << msg(c);
}

TEST_F(ListingFixture, AFailedPageEndsARecursiveListing) {
  for (auto d : {"/r", "/r/a", "/r/b"}) ns.putDirectory("bucket", d);
  ns.putFile("bucket", "/r/a/f");
  ns.setHandler("getListing", [](const NamespaceRequestView& v) -> std::optional<NamespaceScriptedReply> {
    for (const auto& [n, value] : v.parameters) {
      // Parameters are seen as sent, so the path has to be compared in its encoded form.
      if (n == "path" && value == "%2Fr%2Fa") {
        NamespaceScriptedReply reply;
        // The reply is well-formed XML that carries a service error, so this tests a refusal and
        // not a broken reply.
        reply.body = "<?xml version=\"1.0\"?><response><errCode>30018</errCode><errMsg>denied</errMsg></response>";
        return reply;
      }
    }
    return std::nullopt;
  });
  ns.clearLog();
  // The first request lists /r and the second goes down into /r/a, which is refused. The returned
  // list is ignored, since only the context tells that it is not complete.
  listAll("/r", true);
  EXPECT_FALSE(c->isOk());
  EXPECT_NE(msg(c).find("Caused by error 30018"), std::string::npos) << msg(c);
  EXPECT_EQ(ns.logOfType(0, "getListing").size(), 2u);  // /r/b never listed
}

}  // namespace nslisting
