// The data-lake store's namespace operations against the fake namespace service: one row per
// operation and outcome, with the requests the fake saw and what reached the caller.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/qvfsx_inode_info.h"
#include "lakestore_fixture.h"

namespace lakefs {
namespace {

using Store = std::shared_ptr<QvfsxWykeFileStore>;

// Calls the data-lake store directly, without the registry, and checks three things per operation:
// the code left in the caller's context, the requests that reached the fake namespace, and the
// values handed back. SetUp initialises the store and clears the log, so the requests of the
// initialisation are not counted. The table tests feed ordered rows to runNsRows; within one test
// the rows share the fake's tree and the local result variables, so later rows build on what
// earlier ones left.
class LakeNamespaceTest : public LakeFixture {
 protected:
  void SetUp() override { store = readyStore(); }
  Store store;
};

struct NsRow {
  std::string name;
  // May be null when the row needs no preparation beyond what earlier rows left behind.
  std::function<void(FakeNamespaceService&)> arrange;
  std::function<void(const Store&, Ctx&)> act;
  int code;
  // Compared when set; nullopt leaves the message unchecked, while the code is compared in any
  // case.
  std::optional<std::string> message;
  // The exact request types in order; an empty list means that the call must fail without reaching
  // the service.
  Requests requests;
  std::function<void()> check;
};

// Runs each row on a caller context that holds an earlier failure (14120 "stale").
void runNsRows(LakeNamespaceTest& t, const Store& store, FakeNamespaceService& ns, const std::vector<NsRow>& rows,
               const std::function<Requests()>& sentNow) {
  for (const NsRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.arrange) row.arrange(ns);
    // Comes after arrange, so that nothing logged while preparing counts as a request of the
    // operation.
    ns.clearLog();
    // The old failure tells three outcomes apart: 14120 afterwards means the call left the context
    // alone, 0 that it cleared it, and another code that it reported its own failure.
    Ctx ctx = std::make_shared<QvoHandleCtx>(14120, "stale");
    row.act(store, ctx);
    EXPECT_EQ(lakeCode(ctx), row.code) << lakeMsg(ctx);
    if (row.message) {
      EXPECT_EQ(lakeMsg(ctx), *row.message);
    }
    EXPECT_EQ(sentNow(), row.requests);
    if (row.check) row.check();
    // Takes away this row's reply faults before the next row runs. Files and directories in the
    // fake stay, and later rows use them.
    ns.clearFaults();
  }
  (void)t;
}

// Successful calls: mkdirs clears the caller's earlier status; the boolean and value calls leave
// it as it was (14120); listings, summaries, links and statuses come out converted.
TEST_F(LakeNamespaceTest, OperationsOnSuccess) {
  // The rows capture these locals by reference, so they have to live until runNsRows returns. The
  // flag starts as false so that the first exists call has to set it.
  bool flag = false;
  QvfsxInodeInfo inode;
  QvfsxInodeList listed;
  auto summary = std::make_shared<QvfsxInodeInfoSummary>();
  QvfsxPathPtr target;
  std::vector<NsRow> rows = {
      {"mkdirs clears", nullptr,
       [](const Store& s, Ctx& c) {
         auto o = std::make_shared<MkdirOptions>();
         o->createParent = true;
         o->permission = 0700;
         s->mkdirs(c, lakePath("/m/n"), o);
       },
       0, std::nullopt, {"mkdirs"}, [&] { EXPECT_TRUE(ns.exists(kLakeBucket, "/m/n")); }},
      {"exists on a directory", nullptr,
       [&](const Store& s, Ctx& c) { s->exists(c, lakePath("/d"), flag, std::make_shared<ExistOptions>()); }, 14120,
       std::nullopt, {"getFileInfo"}, [&] { EXPECT_TRUE(flag); }},
      // The SDK store checks the path's own status first.
      {"remove keeps", nullptr,
       [](const Store& s, Ctx& c) {
         auto o = std::make_shared<RemoveFSOptions>();
         // /m still holds the directory n from the first row, so the removal has to be recursive.
         o->recursive = true;
         s->remove(c, lakePath("/m"), o);
       },
       14120, std::nullopt, {"getFileLinkInfo", "remove"}, [&] { EXPECT_FALSE(ns.exists(kLakeBucket, "/m")); }},
      {"rename keeps", [](FakeNamespaceService& n) { n.putFile(kLakeBucket, "/d/a", 3); },
       [](const Store& s, Ctx& c) { s->rename(c, lakePath("/d/a"), lakePath("/d/b"), std::make_shared<RenameFSOptions>()); },
       14120, std::nullopt, {"getFileLinkInfo", "rename"},
       [&] {
         EXPECT_FALSE(ns.exists(kLakeBucket, "/d/a"));
         // From here on /d/b is the 3-byte file that the status, link, listing and truncate rows
         // work on.
         EXPECT_TRUE(ns.exists(kLakeBucket, "/d/b"));
       }},
      {"getStatus of a file", nullptr,
       [&](const Store& s, Ctx& c) { s->getStatus(c, lakePath("/d/b"), std::make_shared<GetStatusOptions>(inode)); },
       14120, std::nullopt, {"getFileInfo"},
       [&] {
         EXPECT_EQ(*inode.getName(), "wyke://ns1/d/b");
         EXPECT_EQ(inode.type, QvfsxFileletType::File);
         EXPECT_EQ(inode.getSize(), 3);
         EXPECT_EQ(inode.state, QvfsxFileState::FINALIZED);
         EXPECT_EQ(inode.permission, 0644);
         EXPECT_GT(inode.getMtime(), 0);
       }},
      {"sticky bit", [](FakeNamespaceService& n) {
         // The reply carries the permission as a decimal number: 1005 is octal 01755, the sticky
         // bit (512) plus 0755 (493).
         n.addReplyFaults("getFileInfo", {NamespaceReplyFault::replaceElement("permission", "1005")});
       },
       [&](const Store& s, Ctx& c) { s->getStatus(c, lakePath("/d"), std::make_shared<GetStatusOptions>(inode)); },
       14120, std::nullopt, {"getFileInfo"},
       [&] {
         EXPECT_EQ(inode.permission, 1005);
         // The same inode described a file in the row before last, so the type must have been
         // written anew.
         EXPECT_EQ(inode.type, QvfsxFileletType::Directory);
       }},
      {"link status holds the target's path only",
       [](FakeNamespaceService& n) { n.putSymlink(kLakeBucket, "/d/full", "wyke://ns1/d/b"); },
       [&](const Store& s, Ctx& c) {
         // Starts from an empty inode, so the type and the link target can come from this call
         // alone.
         inode = QvfsxInodeInfo();
         s->getLinkStatus(c, lakePath("/d/full"), std::make_shared<GetStatusOptions>(inode));
       },
       14120, std::nullopt, {"getFileLinkInfo"},
       [&] {
         EXPECT_EQ(inode.type, QvfsxFileletType::Symlink);
         ASSERT_NE(inode.hdfsSymlink, nullptr);
         EXPECT_EQ(*inode.hdfsSymlink, "/d/b");
       }},
      {"list appends", nullptr,
       [&](const Store& s, Ctx& c) {
         // Two placeholder entries show whether the listing adds to the caller's list or replaces
         // it.
         listed = {std::make_shared<QvfsxInodeInfo>(), std::make_shared<QvfsxInodeInfo>()};
         s->listDirectory(c, lakePath("/d/"), std::make_shared<ListDirOptions>(false, listed));
       },
       14120, std::nullopt, {"getListing"},
       [&] {
         // The count depends on the row order: /d/lnk is created by a later row and would make it
         // 7.
         ASSERT_EQ(listed.size(), 6u);  // two kept, then b, empty, full, lf
         std::vector<std::string> names;
         for (size_t i = 2; i < listed.size(); ++i) names.push_back(*listed[i]->getName());
         EXPECT_EQ(names, (std::vector<std::string>{"wyke://ns1/d/b", "wyke://ns1/d/empty", "wyke://ns1/d/full",
                                                    "wyke://ns1/d/lf"}));
         EXPECT_EQ(listed[3]->type, QvfsxFileletType::File);
         EXPECT_EQ(listed[5]->type, QvfsxFileletType::Symlink);
         // The first placeholder still has its empty name, so the entries already in the list were
         // not overwritten.
         EXPECT_EQ(*listed[0]->getName(), "");
       }},
      // (2 directories, 3 files, 100 bytes) then (1, 1, 50) add up.
      {"summaries add up",
       [](FakeNamespaceService& n) {
         // The directory asked about counts itself: /s1 and /s1/x make 2, and the files hold 40 +
         // 30 + 30 = 100 bytes.
         n.putDirectory(kLakeBucket, "/s1/x");
         n.putFile(kLakeBucket, "/s1/a", 40);
         n.putFile(kLakeBucket, "/s1/b", 30);
         n.putFile(kLakeBucket, "/s1/x/c", 30);
         n.putDirectory(kLakeBucket, "/s2");
         n.putFile(kLakeBucket, "/s2/e", 50);
       },
       [&](const Store& s, Ctx& c) {
         s->getContentSummary(c, lakePath("/s1"), std::make_shared<GetContentSummaryOptions>(summary));
         s->getContentSummary(c, lakePath("/s2"), std::make_shared<GetContentSummaryOptions>(summary));
       },
       14120, std::nullopt, {"getContentSummary", "getContentSummary"},
       [&] {
         // The counts are sums over both calls, but the path name is that of the last one.
         EXPECT_EQ(summary->getPathName(), "wyke://ns1/s2");
         EXPECT_EQ(summary->getDirectoryCount(), 3);
         EXPECT_EQ(summary->getFileCount(), 4);
         EXPECT_EQ(summary->getFileSize(), 150);
       }},
      {"createSymlink without options", nullptr,
       [](const Store& s, Ctx& c) { s->createSymlink(c, lakePath("/d/b"), lakePath("/d/lnk"), nullptr); }, 14120,
       std::nullopt, {"createSymlink"},
       [&] {
         EXPECT_TRUE(ns.exists(kLakeBucket, "/d/lnk"));
         // Preset to a text the service is not sent, so that a missing parameter is told apart
         // from an explicit "false".
         std::string createParent = "<absent>";
         const auto log = ns.log(0);
         // Guards log[0]; the null options must still have produced one request.
         ASSERT_FALSE(log.empty());
         for (const auto& [name, value] : log[0].parameters) {
           if (name == "createParent") createParent = value;
         }
         EXPECT_EQ(createParent, "false");
       }},
      {"getLinkTarget", nullptr,
       [&](const Store& s, Ctx& c) { s->getLinkTarget(c, lakePath("/d/lnk"), target, nullptr); }, 14120,
       std::nullopt, {"getLinkTarget"},
       [&] {
         ASSERT_NE(target, nullptr);
         EXPECT_EQ(target->getPath(), "/d/b");
       }},
      {"truncate keeps", nullptr,
       [&](const Store& s, Ctx& c) {
         // An earlier row left the flag true, so it is reset to show that truncate sets it.
         flag = false;
         s->truncate(c, lakePath("/d/b"), 0, flag);
       },
       14120, std::nullopt, {"truncateFile"}, [&] { EXPECT_TRUE(flag); }},
  };
  // sent() is a protected member of the fixture, so the free function gets it wrapped in a lambda.
  runNsRows(*this, store, ns, rows, [this] { return sent(); });
}

// Failures: a false answer is 13001 "Wyke method return false."; a service error its SDK code
// + 10000; a missing path 13001; the checksum is refused without a request on a new context.
TEST_F(LakeNamespaceTest, OperationsOnFailure) {
  // Starts as true here, the opposite of the answer expected from exists on a missing path.
  bool flag = true;
  QvfsxInodeInfo inode;
  // A marker value: the row for a missing path expects to find 77 again, which shows that a failed
  // getStatus does not write to the inode.
  inode.setSize(77);
  QvfsxInodeList listed;
  std::vector<NsRow> rows = {
      {"mkdirs false",
       [](FakeNamespaceService& n) { n.addReplyFaults("mkdirs", {NamespaceReplyFault::replaceElement("result", "false")}); },
       [](const Store& s, Ctx& c) { s->mkdirs(c, lakePath("/q"), std::make_shared<MkdirOptions>()); }, 13001,
       "Wyke method return false.", {"mkdirs"}, nullptr},
      {"exists on a missing path", nullptr,
       [&](const Store& s, Ctx& c) { s->exists(c, lakePath("/nothing"), flag, std::make_shared<ExistOptions>()); },
       13001, std::nullopt, {"getFileInfo"}, [&] { EXPECT_FALSE(flag); }},
      {"truncate false",
       [](FakeNamespaceService& n) {
         // The rename, checksum and put rows below use this file too, so it has to be made before
         // them.
         n.putFile(kLakeBucket, "/d/t", 10);
         n.addReplyFaults("truncateFile", {NamespaceReplyFault::replaceElement("result", "false")});
       },
       [&](const Store& s, Ctx& c) {
         // The exists row left the flag false; set to true, it shows that the service's false
         // answer is passed on.
         flag = true;
         s->truncate(c, lakePath("/d/t"), 1, flag);
       },
       13001, "Wyke method return false.", {"truncateFile"}, [&] { EXPECT_FALSE(flag); }},
      {"rename onto a missing parent", nullptr,
       [](const Store& s, Ctx& c) {
         // The source /d/t exists, so the status check ahead of it passes and the failure comes
         // from the rename request itself.
         s->rename(c, lakePath("/d/t"), lakePath("/none/x"), std::make_shared<RenameFSOptions>());
       },
       13001, std::nullopt, {"getFileLinkInfo", "rename"}, nullptr},
      {"status of a missing path leaves the inode", nullptr,
       [&](const Store& s, Ctx& c) { s->getStatus(c, lakePath("/nothing"), std::make_shared<GetStatusOptions>(inode)); },
       13001, std::nullopt, {"getFileInfo"}, [&] { EXPECT_EQ(inode.getSize(), 77); }},
      {"listing a missing directory appends nothing", nullptr,
       [&](const Store& s, Ctx& c) {
         s->listDirectory(c, lakePath("/nothing"), std::make_shared<ListDirOptions>(false, listed));
       },
       13001, std::nullopt, {"getListing"}, [&] { EXPECT_TRUE(listed.empty()); }},
      {"service error", [](FakeNamespaceService& n) {
         // The caller does not see 30020 itself: the expected 14110 is the SDK's code 4110 plus
         // 10000.
         n.addReplyFaults("getContentSummary", {NamespaceReplyFault::errCode(30020, "No+access")});
       },
       [](const Store& s, Ctx& c) {
         s->getContentSummary(c, lakePath("/d"),
                              std::make_shared<GetContentSummaryOptions>(std::make_shared<QvfsxInodeInfoSummary>()));
       },
       14110, std::nullopt, {"getContentSummary"}, nullptr},
      {"checksum refused", nullptr,
       [](const Store& s, Ctx& c) {
         std::shared_ptr<std::string> sum;
         // c refers to the context variable in runNsRows, so a context put in its place is the one
         // whose code and message are compared there.
         s->getFileChecksum(c, lakePath("/d/t"), std::make_shared<ChecksumOptions>(sum));
       },
       14001, "QvfsxFileStore may not implement getFileChecksum", {}, nullptr},
      {"put refused", nullptr, [](const Store& s, Ctx& c) { s->put(c, lakePath("/d/t"), std::make_shared<PutOptions>()); },
       14001, "QvfsxFileStore may not implement put", {}, nullptr},
  };
  runNsRows(*this, store, ns, rows, [this] { return sent(); });

  // A refusal replaces the caller's context: another holder of the old one sees no error.
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  // Both pointers share one object at this point. A code written into that object would show
  // through kept as well.
  Ctx kept = ctx;
  std::shared_ptr<std::string> sum;
  store->getFileChecksum(ctx, lakePath("/d/t"), std::make_shared<ChecksumOptions>(sum));
  EXPECT_EQ(lakeCode(ctx), 14001);
  EXPECT_EQ(lakeCode(kept), 0);
}

// A failure carried into an empty caller context creates one.
TEST_F(LakeNamespaceTest, EmptyCallerContextReceivesTheFailure) {
  Ctx ctx;
  // /d/empty is a file, so no directory can be made below it and the call has to fail.
  store->mkdirs(ctx, lakePath("/d/empty/x"), std::make_shared<MkdirOptions>());
  // Needed ahead of the code check: lakeCode gives -1 for a null context, which would also pass as
  // "not 0".
  ASSERT_NE(ctx, nullptr);
  EXPECT_NE(lakeCode(ctx), 0);
}

// open asks for reading whatever the options hold, and hands out an initialised stream;
// opening a missing file leaves the out stream as it was.
TEST_F(LakeNamespaceTest, OpenForReading) {
  // Puts one block of 100 bytes into both fakes: its description into the namespace, its data into
  // the object store.
  putFile("/d/data", {100});
  Ctx ctx = std::make_shared<QvoHandleCtx>(14120, "stale");
  QvfsxFileStore::InputStreamPtr in;
  store->open(ctx, lakePath("/d/data"), in, std::make_shared<OpenOptions>());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);  // the stream's init clears it
  std::string buffer(100, '\0');
  in->readFully(ctx, 0, buffer.data(), 100);
  EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);
  // The pattern depends on the position (7, 138, 18, ...), so bytes read from a wrong offset would
  // not match.
  EXPECT_EQ(buffer, lakeBytes(100));
  in->close(ctx);

  QvfsxFileStore::InputStreamPtr missing;
  // Null options are passed here, and the context is the one the successful read left at 0, so
  // 13001 must come from this call.
  store->open(ctx, lakePath("/d/none"), missing, nullptr);
  EXPECT_EQ(lakeCode(ctx), 13001) << lakeMsg(ctx);
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
}  // namespace lakefs
