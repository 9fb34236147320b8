// Mkdirs, rename and truncate against the fake service: both rename paths checked in order and
// sent in their checked form, the results the front end reads, and changes whose reply is lost
// after the service applied them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/meta/call/qvfs_mkdirs_rename_truncate_calls.h"
#include "namespace_calls.h"
#include "testing/log_capture.h"

namespace nschange {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::Params;
using nscalls::str;
using nscalls::Verbosity;
using qvo::testing::FakeFault;
using qvo::testing::FakeNamespaceService;
using qvo::testing::LogCapture;
using qvo::testing::NamespaceReplyFault;

// Drives the mkdirs, rename and truncate calls against a fake namespace service and checks what
// was sent, what the caller reads back and what the service's tree looks like afterwards. A call
// takes its paths through setters, is run by execute with a handle context, and leaves its status
// in that context and its answer in the response. Every test starts from directory /d holding
// /d/f, two blocks of 100 bytes. Tests share the context c within one body, while the table loops
// make a fresh one for each row. Faults are queued on the service before the call that is to meet
// them.
struct ChangeFixture : CallFixture {
  std::shared_ptr<QvfsStoreHandleCtx> c = ctx();
  void SetUp() override {
    ns.putDirectory("bucket", "/d");
    ns.putFileBlocks("bucket", "/d/f", {100, 100});
  }
};

TEST_F(ChangeFixture, MkdirsSendsItsPermissionAsDecimalText) {
  QvfsMkdirsInnerCall call(options());
  // The path is tidied before it is percent-encoded: the doubled and the trailing slash go, so
  // "/d//n/" is sent as "%2Fd%2Fn".
  call.setPath(str("/d//n/"));
  // The literal is octal, 7*64 + 5*8 + 5 = 493, and that decimal number is the text expected in
  // the request.
  call.setPermission(0755);
  call.setCreateParent(true);
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(call.getResponse()->getResult());
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Fn"}, {"permission", "493"}, {"createParent", "true"}}));
  EXPECT_TRUE(ns.exists("bucket", "/d/n"));

  // With no permission set the parameter is left out altogether, not sent as 0, while createParent
  // is still sent as "false".
  QvfsMkdirsInnerCall bare(options());
  bare.setPath(str("/d/m"));
  bare.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Fm"}, {"createParent", "false"}}));
}

TEST_F(ChangeFixture, RenameSendsBothPathsChecked) {
  // The capture has to be in place before execute, because the log lines checked at the end come
  // from the call itself.
  LogCapture capture;
  Verbosity v(3);
  QvfsRenameInnerCall call(options());
  call.setSrcPath(str("/d/./f"));
  call.setDstPath(str("/d//g/"));
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(call.getResponse()->getResult());
  // Exact comparison of the whole parameter list, so an extra or unencoded parameter fails too.
  // Both paths arrive tidied: "/d/./f" as /d/f and "/d//g/" as /d/g.
  EXPECT_EQ(last().parameters, (Params{{"source", "%2Fd%2Ff"}, {"destination", "%2Fd%2Fg"}}));
  EXPECT_TRUE(ns.exists("bucket", "/d/g"));
  EXPECT_FALSE(ns.exists("bucket", "/d/f"));
  // The log shows the tidied paths without percent-encoding, unlike the request. The second
  // message is matched only as far as "dur ", since the duration after it varies.
  EXPECT_TRUE(capture.contains("Rename from /d/f to /d/g from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("Successfully Rename /d/f to /d/g from bucket bucket dur "));
}

TEST_F(ChangeFixture, RenamePathRefusals) {
  struct Row {
    std::string src, dst;
    std::string warning, absent;  // the warning logged and the one never logged
    std::string srcAfter;         // the request's source afterwards
  };
  // In the first row both paths are bad, yet only the source warning appears, which proves that
  // the source is checked first and that its refusal ends the checks. In the other two the source
  // passes, so only the destination warning may appear.
  const Row rows[] = {
      {"rel", "also-rel", "Failed to checkSrcPath", "Failed to checkDstPath", "rel"},
      {"/d//f", "/x/../../y\xff", "Failed to checkDstPath", "Failed to checkSrcPath", "/d/f"},
      {"/d/f", "rel", "Failed to checkDstPath", "Failed to checkSrcPath", "/d/f"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.src + " -> " + row.dst);
    ns.clearLog();
    LogCapture capture;
    // A context for each row, so that an error code left by the row before cannot satisfy this
    // row's check.
    auto local = ctx();
    QvfsRenameInnerCall call(options());
    call.setSrcPath(str(row.src));
    call.setDstPath(str(row.dst));
    call.execute(local);
    EXPECT_EQ(local->getErrCode(), 4120) << msg(local);
    EXPECT_EQ(sent(), 0u);
    EXPECT_TRUE(capture.contains(row.warning)) << capture.text();
    EXPECT_FALSE(capture.contains(row.absent));
    // A source that passes is replaced in the request by its tidied form even when the destination
    // is then refused: "/d//f" reads back as "/d/f". A refused source stays as given.
    EXPECT_EQ(*call.getRequest()->getSrcPath(), row.srcAfter);
  }
}

// What the front end reads: the result of mkdirs and rename, the truncate result of truncate. Each
// row works on its own file /d/f<row>, two blocks of 100 bytes.
TEST_F(ChangeFixture, ResultsAsTheServiceGivesThem) {
  using Run = std::function<bool(CallFixture&, std::shared_ptr<QvfsStoreHandleCtx>, const std::string&)>;
  // The fields ok and result are separate because false has two meanings here: with ok true it is
  // the service's ordinary answer, with ok false the call failed and the result merely reads
  // false.
  struct Row {
    std::string name;
    std::function<void(FakeNamespaceService&, const std::string&)> script;
    Run run;  // returns the result the front end reads
    bool ok;
    bool result;
  };
  const Run mkdirs = [](CallFixture& f, std::shared_ptr<QvfsStoreHandleCtx> c, const std::string& file) {
    QvfsMkdirsInnerCall call(f.options());
    call.setPath(str(file + "-dir"));
    call.execute(c);
    return call.getResponse()->getResult();
  };
  const Run rename = [](CallFixture& f, std::shared_ptr<QvfsStoreHandleCtx> c, const std::string& file) {
    QvfsRenameInnerCall call(f.options());
    call.setSrcPath(str(file));
    call.setDstPath(str(file + "-renamed"));
    call.execute(c);
    return call.getResponse()->getResult();
  };
  // Builds a Run for a given size, so that one row can cut at 100 and another at 150 while all
  // rows keep the same signature.
  const auto truncate = [](int64_t size) -> Run {
    return [size](CallFixture& f, std::shared_ptr<QvfsStoreHandleCtx> c, const std::string& file) {
      QvfsTruncateFileCall call(f.options());
      call.setPath(str(file));
      call.setSize(size);
      call.execute(c);
      // Truncate has two answers. The plain result must be true whenever the call succeeds, even
      // when truncateResult is false, as it is for a cut inside a block; after a failed call it is
      // not checked.
      if (c->isOk()) {
        EXPECT_TRUE(call.getResult());
      }
      return call.getTruncateResult();
    };
  };
  // The type and the fault are captured by value because the returned function is kept in the
  // table and runs long after this helper's arguments are gone.
  const auto fault = [](std::string type, NamespaceReplyFault f) {
    return [type, f](FakeNamespaceService& s, const std::string&) { s.addReplyFaults(type, {f}); };
  };
  // An element missing from the reply fails the call instead of counting as false. For truncate,
  // size 100 ends exactly on the first block and gives true; 150 falls inside the second block and
  // gives false with a good status.
  const Row rows[] = {
      {"mkdirs true", nullptr, mkdirs, true, true},
      {"mkdirs false", fault("mkdirs", NamespaceReplyFault::replaceElement("result", "false")), mkdirs, true, false},
      {"mkdirs no result", fault("mkdirs", NamespaceReplyFault::dropElement("result")), mkdirs, false, false},
      {"rename true", nullptr, rename, true, true},
      {"rename false", fault("rename", NamespaceReplyFault::replaceElement("result", "false")), rename, true, false},
      {"rename onto an existing file",
       [](FakeNamespaceService& s, const std::string& file) { s.putFile("bucket", file + "-renamed"); }, rename, true,
       false},
      {"truncate at a block boundary", nullptr, truncate(100), true, true},
      {"truncate inside a block", nullptr, truncate(150), true, false},
      {"truncate without truncateResult", fault("truncateFile", NamespaceReplyFault::dropElement("truncateResult")),
       truncate(100), false, false},
      {"truncate without result", fault("truncateFile", NamespaceReplyFault::dropElement("result")), truncate(100),
       false, false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The counter gives rows the files /d/f0, /d/f1 and so on, so a rename or truncate in one row
    // cannot disturb the next.
    const std::string file = "/d/f" + std::to_string(n++);
    ns.putFileBlocks("bucket", file, {100, 100});
    // Rows without a script hold an empty std::function, and calling that would throw, hence the
    // test first. The script must come before run, or its fault would miss the call.
    if (row.script) row.script(ns, file);
    auto local = ctx();
    EXPECT_EQ(row.run(*this, local, file), row.result);
    EXPECT_EQ(local->isOk(), row.ok) << msg(local);
  }
}

// A change applied by the service whose reply is then lost is not sent again: getFileInfo on its
// paths decides (the directory there; the source gone and the destination there).
TEST_F(ChangeFixture, MkdirsAndRenameWithTheReplyLost) {
  ns.addTransportFaults("mkdirs", {FakeFault::resetAfterHandling()});
  QvfsMkdirsInnerCall mkdirs(options(3));
  mkdirs.setPath(str("/d/n"));
  mkdirs.execute(c);
  EXPECT_TRUE(c->isOk()) << *c->getErrMsg();
  // The lost reply stays visible on the response even though the outcome was settled as a success.
  EXPECT_TRUE(mkdirs.getResponse()->isReplyLost());
  EXPECT_TRUE(mkdirs.getResponse()->getResult());
  EXPECT_TRUE(ns.exists("bucket", "/d/n"));
  // One logged mkdirs is the proof that the call was not repeated after the connection dropped.
  EXPECT_EQ(ns.logOfType(0, "mkdirs").size(), 1u);

  ns.addTransportFaults("rename", {FakeFault::resetAfterHandling()});
  QvfsRenameInnerCall rename(options(3));
  rename.setSrcPath(str("/d/f"));
  rename.setDstPath(str("/d/g"));
  rename.execute(c);
  EXPECT_TRUE(c->isOk()) << *c->getErrMsg();
  EXPECT_TRUE(rename.getResponse()->isReplyLost());
  EXPECT_TRUE(rename.getResponse()->getResult());
  EXPECT_TRUE(ns.exists("bucket", "/d/g"));
  EXPECT_EQ(ns.logOfType(0, "rename").size(), 1u);

  // Lost before the service applied them: nothing changed, so the outcome is unknown.
  ns.addTransportFaults("mkdirs", {FakeFault::resetBeforeReply()});
  QvfsMkdirsInnerCall missedDir(options(3));
  missedDir.setPath(str("/d/m"));
  missedDir.execute(c);
  EXPECT_EQ(c->getErrCode(), 3005);
  EXPECT_EQ(*c->getErrMsg(), "reply lost, outcome unknown");
  EXPECT_FALSE(missedDir.getResponse()->getResult());
  ns.addTransportFaults("rename", {FakeFault::resetBeforeReply()});
  QvfsRenameInnerCall missedMove(options(3));
  missedMove.setSrcPath(str("/d/g"));
  missedMove.setDstPath(str("/d/h"));
  missedMove.execute(c);
  EXPECT_EQ(c->getErrCode(), 3005);
  EXPECT_FALSE(missedMove.getResponse()->getResult());
  // The earlier rename left the file at /d/g, which is the source this time; still being there, it
  // shows that the move never took place.
  EXPECT_TRUE(ns.exists("bucket", "/d/g"));
}

// A rename whose reply is lost is settled by the source looked at before sending and the inode it
// held found at the destination afterwards; whatever else is seen leaves the outcome unknown.
struct MendLostRenameRow {
  std::string name;
  std::string src;
  std::function<void(FakeNamespaceService&)> script;  // the fault that loses the reply
  bool ok;
  bool result;
};

// A parameterised test gets a new fixture for each row, so each starts with /d/f present and no
// /d/g unless its script adds one.
struct MendLostRename : ChangeFixture, ::testing::WithParamInterface<MendLostRenameRow> {};

TEST_P(MendLostRename, SettledByTheInodesBeforeAndAfter) {
  const auto& row = GetParam();
  // The script goes first because it queues the fault and, in the last row, creates the
  // destination that must already exist when the rename begins.
  row.script(ns);
  QvfsRenameInnerCall rename(options(3));
  rename.setSrcPath(str(row.src));
  rename.setDstPath(str("/d/g"));
  rename.execute(c);
  nscalls::expectSettled(ns, "rename", *rename.getResponse(), c, row.ok, row.result);
}

// The last argument turns each row's name into the test's name, so names must be unique and
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, MendLostRename,
    ::testing::Values(
        MendLostRenameRow{"AppliedThenLost", "/d/f",
                          [](FakeNamespaceService& s) { s.addTransportFaults("rename", {FakeFault::resetAfterHandling()}); },
                          true, true},
        // The source half: the source is still there.
        MendLostRenameRow{"LostBeforeApplying", "/d/f",
                          [](FakeNamespaceService& s) { s.addTransportFaults("rename", {FakeFault::resetBeforeReply()}); },
                          false, false},
        // The destination half: the source went, but not to the destination.
        MendLostRenameRow{"SourceGoneDestinationMissing", "/d/f",
                          nscalls::lostAfter("rename", [](FakeNamespaceService& s) { s.removePath("bucket", "/d/f"); }), false, false},
        MendLostRenameRow{"SourceGoneDestinationAnotherInode", "/d/f",
                          nscalls::lostAfter("rename", [](FakeNamespaceService& s) {
                            // Going by existence alone this looks like a finished rename, with the
                            // source gone and the destination there. Only the inode shows that
                            // /d/g is a different file, so the outcome stays unknown.
                            s.removePath("bucket", "/d/f");
                            s.putFile("bucket", "/d/g", 0);
                          }),
                          false, false},
        // Nothing to move: the service refused it, as the intact reply would have said.
        MendLostRenameRow{"MissingSourceOntoExistingDestination", "/d/none",
                          [](FakeNamespaceService& s) {
                            // Afterwards the source is absent and the destination present, just as
                            // after a successful move. Having found no source before sending is
                            // what makes the answer a definite false, with a good status.
                            s.putFile("bucket", "/d/g", 0);
                            s.addTransportFaults("rename", {FakeFault::resetAfterHandling()});
                          },
                          true, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChangeFixture, TruncateNeverSentWithoutASize) {
  ns.clearLog();
  LogCapture capture;
  Verbosity v(3);
  QvfsTruncateFileCall call(options());
  call.setPath(str("/d/f"));
  call.execute(c);
  EXPECT_FALSE(c->isOk());
  EXPECT_EQ(sent(), 0u);

  // The same context still holds the failure of the call without a size, so the success expected
  // below also requires execute to replace an earlier error.
  QvfsTruncateFileCall sized(options());
  sized.setPath(str("/d/f"));
  sized.setSize(100);
  sized.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  // The client name was not set on the call here, yet it is part of the request.
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}, {"size", "100"}, {"clientName", "client-1"}}));
  EXPECT_TRUE(capture.contains("TruncateFile for /d/f size 100 clientName client-1 from bucket bucket"))
      << capture.text();
  EXPECT_EQ(*ns.fileLength("bucket", "/d/f"), 100u);
}

}  // namespace nschange
