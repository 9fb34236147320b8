// Restore and unarchive end to end against the fake service: what each call sends, the storage
// policy the service then holds, refused storage classes, and the log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ccapi/qvfs_file_status.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/meta/call/qvfs_restore_calls.h"
#include "namespace_calls.h"
#include "testing/log_capture.h"

namespace nsrestore {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::NamespaceLogEntry;
using nscalls::Params;
using nscalls::str;
using nscalls::Verbosity;

using qvo::testing::LogCapture;

// Each test starts with the file /d/f in the fake service. The context c is shared by the calls of
// a test, so each call must replace the result of the one before, for instance a success after a
// refusal.
struct NamespaceRestoreCalls : CallFixture {
  std::shared_ptr<QvfsStoreHandleCtx> c = ctx();
  void SetUp() override { ns.putFile("bucket", "/d/f", 10); }
  // Asks the service for the policy it now holds, or gives -1 without a file status. It uses its
  // own context so that the result in c survives. The query is itself a request, so checks on
  // last() or sent() have to come before it.
  int32_t storagePolicy(const std::string& path) {
    auto local = ctx();
    QvfsGetFileInfoCall call(options());
    call.setPath(str(path));
    call.execute(local);
    EXPECT_TRUE(local->isOk()) << msg(local);
    auto status = call.getResponse()->getFileStatus();
    return status ? status->getStoragePolicy() : -1;
  }
};

// Unset days are sent as 1, while 0 and -2 go out unchanged and are refused by the service, not by
// the client. The path /d/./f is normalized to /d/f and then encoded as %2Fd%2Ff.
TEST_F(NamespaceRestoreCalls, RestoreSendsTheDaysAsSet) {
  struct Row {
    std::optional<int32_t> days;
    std::string sent;
    int sdkCode;  // the fake refuses days below 1
  };
  for (const Row& row : {Row{std::nullopt, "1", 0}, Row{7, "7", 0}, Row{0, "0", 4120}, Row{-2, "-2", 4120}}) {
    SCOPED_TRACE(row.sent);
    ns.clearLog();
    QvfsRestoreInnerCall call(options());
    call.setPath(str("/d/./f"));
    if (row.days) call.setDays(*row.days);
    call.execute(c);
    EXPECT_EQ(c->getErrCode(), row.sdkCode) << msg(c);
    EXPECT_EQ(last().requestType, "restore");
    EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}, {"days", row.sent}}));
  }
  // The service's not-found; a refused path sends nothing.
  QvfsRestoreInnerCall missing(options());
  missing.setPath(str("/d/none"));
  missing.execute(c);
  EXPECT_EQ(c->getErrCode(), 3001) << msg(c);
  // The log is emptied because the call above did reach the service; only then does a count of 0
  // prove that the relative path was refused locally.
  ns.clearLog();
  QvfsRestoreInnerCall relative(options());
  relative.setPath(str("d/f"));
  relative.execute(c);
  EXPECT_EQ(c->getErrCode(), 4120) << msg(c);
  EXPECT_EQ(sent(), 0u);
}

// For the classes 1 to 4 the policy sent is 64 plus the class, so class 4 gives 68. A class that
// was never set gives 65, the same as class 1.
TEST_F(NamespaceRestoreCalls, UnarchiveMovesThePathToTheClassPolicy) {
  struct Row {
    int cls;  // -1: never set
    std::string sent;
  };
  // Class 3 comes last on purpose of the later check: it leaves the file at policy 67, which must
  // still hold after the refused classes.
  for (const Row& row : {Row{-1, "65"}, Row{4, "68"}, Row{1, "65"}, Row{2, "66"}, Row{3, "67"}}) {
    SCOPED_TRACE(row.cls);
    ns.clearLog();
    QvfsUnarchiveInnerCall call(options());
    call.setPath(str("/d//f"));
    if (row.cls >= 0) call.setStorageClass(static_cast<int8_t>(row.cls));
    call.execute(c);
    ASSERT_TRUE(c->isOk()) << msg(c);
    EXPECT_EQ(last().requestType, "unarchive");
    EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}, {"storagePolicy", row.sent}}));
    EXPECT_EQ(storagePolicy("/d/f"), std::stoi(row.sent));
  }
  // Classes without a policy (5 is DeepColdArchive) are refused, nothing sent, the policy kept.
  for (int cls : {0, 5, -3, 100}) {
    SCOPED_TRACE(cls);
    ns.clearLog();
    QvfsUnarchiveInnerCall call(options());
    call.setPath(str("/d/f"));
    call.setStorageClass(static_cast<int8_t>(cls));
    call.execute(c);
    EXPECT_EQ(c->getErrCode(), 4120);
    // The client's own error 30004 is kept in the text, while the caller sees it mapped to 4120.
    EXPECT_EQ(msg(c), "Caused by error 30004: Invalid argument: Unsupported storage class " + std::to_string(cls));
    EXPECT_EQ(sent(), 0u);
  }
  EXPECT_EQ(storagePolicy("/d/f"), 67);
  // The conversion returns 0 for a class without a policy.
  EXPECT_EQ(QvfsUnarchiveInnerCall::convertStorageClass(5), 0);
  // A later mapped class makes the call good again.
  QvfsUnarchiveInnerCall again(options());
  again.setPath(str("/d/f"));
  // Setting an unsupported class does not fail at once. The refusal comes in execute(), which
  // looks at the class set last, here 2, giving policy 66.
  again.setStorageClass(5);
  again.setStorageClass(2);
  again.execute(c);
  EXPECT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(storagePolicy("/d/f"), 66);
}

// Capture and verbosity are set up before the first call so that its lines are recorded. The
// restore pattern ends with a line break right after the bucket name, so days printed there would
// make it fail. Durations vary, so the patterns stop after "dur".
TEST_F(NamespaceRestoreCalls, LogLines) {
  LogCapture capture;
  Verbosity verbosity(3);
  QvfsRestoreInnerCall restore(options());
  restore.setPath(str("/d/f"));
  restore.setDays(3);
  restore.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  // No line shows the days.
  EXPECT_TRUE(capture.contains("info restore path /d/f from bucket bucket\n")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully restore path /d/f from bucket bucket dur ")) << capture.text();
  QvfsRestoreInnerCall refused(options());
  refused.setPath(str("/d/f"));
  refused.setDays(0);
  refused.execute(c);
  EXPECT_TRUE(capture.contains("] Failed to restore path /d/f from bucket bucket, errorCode: 4120")) << capture.text();

  // The policy id is printed as a number (65, not "A").
  QvfsUnarchiveInnerCall unarchive(options());
  unarchive.setPath(str("/d/f"));
  unarchive.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(capture.contains("unarchive path /d/f, with storagePolicy: 65 from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully unarchive path /d/f from bucket bucket dur ")) << capture.text();
  QvfsUnarchiveInnerCall missing(options());
  missing.setPath(str("/d/none"));
  missing.execute(c);
  EXPECT_TRUE(capture.contains("] Failed to unarchive path /d/none from bucket bucket, errorCode: 3001")) << capture.text();
}

}  // namespace nsrestore
