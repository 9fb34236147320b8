// Renaming snapshots and reading snapshot differences end to end against the fake service: the
// request each call sends, the fake's snapshots after a rename, every shape of diff reply, and the
// log lines.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ccapi/qvfs_namespace_records.h"
#include "core/meta/call/qvfs_snapshot_acl_calls.h"
#include "core/meta/call/qvfs_snapshot_diff_calls.h"
#include "core/qvo_snapshot.h"
#include "namespace_calls.h"
#include "testing/log_capture.h"

namespace nssnapdiff {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::NamespaceLogEntry;
using nscalls::Params;
using nscalls::str;
using nscalls::Verbosity;

using qvo::testing::LogCapture;
using qvo::testing::NamespaceReplyFault;
using qvo::testing::NamespaceRequestView;
using qvo::testing::NamespaceScriptedReply;

// Starts each test from a directory /d that allows snapshots and has two, s1 and s2, taken with no
// change between them. Calls made on the context c share it, so its outcome has to be read before
// the next one runs.
struct NamespaceSnapshotDiffCalls : CallFixture {
  std::shared_ptr<QvfsStoreHandleCtx> c = ctx();
  void SetUp() override {
    ns.putDirectory("bucket", "/d");
    QvfsAllowSnapshotInnerCall allow(options());
    allow.setPath(str("/d"));
    allow.execute(c);
    ASSERT_TRUE(c->isOk()) << msg(c);
    for (auto name : {"s1", "s2"}) {
      QvfsCreateSnapshotInnerCall create(options());
      create.setPath(str("/d"));
      create.setSnapshotName(str(name));
      create.execute(c);
      ASSERT_TRUE(c->isOk()) << msg(c);
    }
    // Forgets the setup requests, so that last() and sent() speak of the test's own calls.
    ns.clearLog();
  }
  // Runs a rename; the handle context holds the outcome.
  void rename(const std::string& path, const char* from, const char* to) {
    QvfsRenameSnapshotInnerCall call(options());
    call.setPath(str(path));
    // A null pointer skips the setter, while an empty string is set as such. The log line tells
    // the two apart.
    if (from != nullptr) call.setSrcSnapshotName(str(from));
    if (to != nullptr) call.setDstSnapshotName(str(to));
    call.execute(c);
  }
  // True when the fake knows the snapshot: it refuses a diff that names an unknown one.
  bool hasSnapshot(const std::string& name) {
    // A separate context keeps this probe from overwriting the outcome in c. The probe still sends
    // a request of its own, so last() and sent() have to be checked before it is called.
    auto local = ctx();
    QvfsSnapshotDiffInnerCall diff(options());
    diff.setPath(str("/d"));
    diff.setFromSnapshot(str(name));
    diff.execute(local);
    return local->isOk();
  }
};

TEST_F(NamespaceSnapshotDiffCalls, RenameChangesTheServiceSnapshots) {
  LogCapture capture;
  // The call lines checked below need verbosity 3; at 2 they are absent.
  Verbosity verbosity(3);
  // Names go out verbatim, the path normalised.
  rename("/d//.", "s1", "s 3&");
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().requestType, "renameSnapshot");
  EXPECT_EQ(last().query, "dfs");
  // Parameters are seen with XML escapes undone but percent-encoding left in place: the path reads
  // %2Fd, while the space and the ampersand in the new name are plain.
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd"}, {"srcSnapshotName", "s1"}, {"dstSnapshotName", "s 3&"}}));
  EXPECT_FALSE(hasSnapshot("s1"));
  EXPECT_TRUE(hasSnapshot("s 3&"));
  EXPECT_TRUE(hasSnapshot("s2"));
  // Old and new names first, then the path.
  EXPECT_TRUE(capture.contains("renameSnapshot from s1 to s 3& at the path: /d from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully renameSnapshot from s1 to s 3& at the path: /d from bucket bucket dur "))
      << capture.text();

  // The old name is gone: the service's refusal, logged with both names.
  rename("/d", "s1", "s4");
  EXPECT_FALSE(c->isOk());
  EXPECT_EQ(msg(c).rfind("Caused by error 30029: ", 0), 0u) << msg(c);
  EXPECT_TRUE(capture.contains("] Failed to renameSnapshot from s1 to s4 at the path: /d from bucket bucket, errorCode: "))
      << capture.text();
  EXPECT_FALSE(hasSnapshot("s4"));

  // Unset names are left out and go unexamined; the service decides.
  ns.clearLog();
  rename("/d", nullptr, "");
  EXPECT_FALSE(c->isOk());
  // Null and empty names both vanish from the message, so the path is the one parameter left.
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd"}}));
  EXPECT_TRUE(capture.contains("renameSnapshot from <null> to  at the path: /d")) << capture.text();

  // A refused path sends nothing.
  ns.clearLog();
  rename("d", "s2", "s5");
  // A relative path fails in the client with 4120, and the zero count shows that no request
  // reached the fake.
  EXPECT_EQ(c->getErrCode(), 4120) << msg(c);
  EXPECT_EQ(sent(), 0u);
  EXPECT_TRUE(hasSnapshot("s2"));
}

TEST_F(NamespaceSnapshotDiffCalls, DiffOfTheServiceSnapshots) {
  LogCapture capture;
  Verbosity verbosity(3);
  QvfsSnapshotDiffInnerCall diff(options());
  EXPECT_EQ(diff.getDiffReport(), nullptr);
  diff.setPath(str("/d/"));
  diff.setFromSnapshot(str("s1"));
  diff.setToSnapshot(str("s2"));
  diff.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd"}, {"fromSnapshot", "s1"}, {"toSnapshot", "s2"}}));
  auto report = diff.getDiffReport();
  ASSERT_NE(report, nullptr);
  // The call hands out the response's own report, not a second one.
  EXPECT_EQ(report, diff.getResponse()->getDiffReport());
  EXPECT_EQ(*report->getSnapshotRoot(), "/d");
  EXPECT_EQ(*report->getFromSnapshot(), "s1");
  EXPECT_EQ(*report->getToSnapshot(), "s2");
  // Nothing changed in /d between the two snapshots, so the list is there but empty.
  EXPECT_TRUE(report->getDiffList()->empty());
  // The path first, the snapshots after the bucket.
  EXPECT_TRUE(capture.contains("snapshotDiff path /d from bucket bucket from snapshot s1 to s2")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully snapshotDiff path /d from bucket bucket from snapshot s1 to s2 dur "))
      << capture.text();

  QvfsSnapshotDiffInnerCall unknown(options());
  unknown.setPath(str("/d"));
  unknown.setFromSnapshot(str("s9"));
  unknown.execute(c);
  EXPECT_EQ(msg(c).rfind("Caused by error 30029: ", 0), 0u) << msg(c);
  EXPECT_EQ(unknown.getDiffReport(), nullptr);
  EXPECT_TRUE(capture.contains("] Failed to snapshotDiff path /d from bucket bucket from snapshot s9 to <null>, errorCode: "))
      << capture.text();
}

struct DiffEntryRow {
  int type;
  std::string source;
  // Empty in the rows for all types but a rename, and compared as an empty string, not as null.
  std::string target;
};

struct DiffReplyRow {
  std::string name;
  std::string result;  // the reply's elements under "response"
  int sdkCode;         // 0: success
  std::string text;    // what the message holds on failure
  bool report;         // a report is expected
  std::vector<DiffEntryRow> entries;
};

// Wraps the entries in a reply that is otherwise complete, so that a failure comes from the
// entries passed in.
std::string resultElement(const std::string& entries) {
  return "<result><fromSnapshot>s1</fromSnapshot><toSnapshot>s2</toSnapshot><snapshotRoot>%2Fd</snapshotRoot>"
         "<diffList>" +
         entries + "</diffList></result>";
}

// A target of nullopt writes no targetPath element, while an empty one writes an empty element.
// The difference decides the outcome: the empty element is accepted, the absent one fails with
// 3005.
std::string entry(const std::string& type, const std::string& source, const std::optional<std::string>& target) {
  return "<diffEntry><diffType>" + type + "</diffType><sourcePath>" + source + "</sourcePath>" +
         (target ? "<targetPath>" + *target + "</targetPath>" : "") + "</diffEntry>";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row's namespace.
// Without it a parameter would be printed as raw bytes.
void PrintTo(const DiffReplyRow& row, std::ostream* os) { *os << row.name; }

// WithParamInterface adds the parameter to a fixture that is already a test class. TestWithParam
// would bring in a second testing::Test base.
class NamespaceSnapshotDiffReply : public NamespaceSnapshotDiffCalls, public ::testing::WithParamInterface<DiffReplyRow> {};

// Replaces the fake's answer with the row's body and reads it through a whole call. One bad entry
// spoils the reply: even when a good Create comes before it, the call fails and the report is
// null.
TEST_P(NamespaceSnapshotDiffReply, ReadsTheReportOrFailsWhole) {
  const DiffReplyRow& row = GetParam();
  ns.addReplyFaults("snapshotDiff",
                    {NamespaceReplyFault::body("<?xml version=\"1.0\"?><response>" + row.result + "</response>")});
  LogCapture capture;
  Verbosity verbosity(0);
  QvfsSnapshotDiffInnerCall diff(options());
  diff.setPath(str("/d"));
  diff.setFromSnapshot(str("s1"));
  diff.setToSnapshot(str("s2"));
  diff.execute(c);
  EXPECT_EQ(c->getErrCode(), row.sdkCode) << msg(c);
  if (row.sdkCode == 0) {
    EXPECT_TRUE(c->isOk()) << msg(c);
    EXPECT_FALSE(capture.contains("failed to parse response")) << capture.text();
  } else {
    EXPECT_NE(msg(c).find(row.text), std::string::npos) << msg(c);
    EXPECT_TRUE(capture.contains("execute failed to parse response, err=")) << capture.text();
    // The message stays on one line even when the reply holds a line break, as the type with an
    // encoded line feed does once decoded.
    EXPECT_EQ(msg(c).find('\n'), std::string::npos) << msg(c);
  }
  const auto& report = diff.getDiffReport();
  // Covers the failures and also the reply without a result element, which succeeds with no
  // report.
  if (!row.report) {
    EXPECT_EQ(report, nullptr);
    return;
  }
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(*report->getSnapshotRoot(), "/d");
  EXPECT_EQ(*report->getFromSnapshot(), "s1");
  EXPECT_EQ(*report->getToSnapshot(), "s2");
  ASSERT_EQ(report->getDiffList()->size(), row.entries.size());
  for (size_t i = 0; i < row.entries.size(); ++i) {
    const auto& got = report->getDiffList()->at(i);
    EXPECT_EQ(got->getType(), row.entries[i].type) << i;
    EXPECT_EQ(*got->getSourcePath(), row.entries[i].source) << i;
    EXPECT_EQ(*got->getTargetPath(), row.entries[i].target) << i;
  }
}

// Missing elements and an empty type give 3005, while an unknown type and a path that cannot be
// decoded give 4120. %2Fd%2 fails because its last escape is cut short. NoDiffList lacks
// snapshotRoot too, yet its message names diffList, so the list is looked for first. Types match
// in any mix of upper and lower case.
const DiffReplyRow kDiffReplies[] = {
    {"TypesInAnyCase",
     resultElement(entry("create", "%2Fd%2Fa", "") + entry("MODIFY", "%2Fd%2Fb", "") + entry("Delete", "%2Fd%2Fc", "") +
                   entry("rEnAmE", "%2Fd%2Fx", "%2Fd%2Fy%20z") + entry("DELETE", "%2Fd%2Fe", "")),
     0, "", true,
     {{QvfsDiffType_Create, "/d/a", ""},
      {QvfsDiffType_Modify, "/d/b", ""},
      {QvfsDiffType_Delete, "/d/c", ""},
      {QvfsDiffType_Rename, "/d/x", "/d/y z"},
      {QvfsDiffType_Delete, "/d/e", ""}}},
    {"EmptyList", resultElement(""), 0, "", true, {}},
    {"NoResultIsNoReport", "", 0, "", false, {}},
    {"AppendRefused", resultElement(entry("Create", "%2Fd%2Fa", "") + entry("Append", "%2Fd%2Fb", "")), 4120,
     "Cannot find type for Append", false, {}},
    {"ControlCharacterInTypeEscaped", resultElement(entry("Cre&#10;ate", "%2Fd%2Fa", "")), 4120,
     "Cannot find type for Cre", false, {}},
    {"EmptyType", resultElement(entry("", "%2Fd%2Fa", "")), 3005, "Invalid diff report entry", false, {}},
    {"NoTargetPath", resultElement(entry("Create", "%2Fd%2Fa", "") + entry("Modify", "%2Fd%2Fb", std::nullopt)), 3005,
     "Not Found required value : targetPath", false, {}},
    {"NoDiffList", "<result><fromSnapshot>s1</fromSnapshot><toSnapshot>s2</toSnapshot></result>", 3005,
     "Missing diffList", false, {}},
    {"NoSnapshotRoot",
     "<result><fromSnapshot>s1</fromSnapshot><toSnapshot>s2</toSnapshot><diffList></diffList></result>", 3005,
     "Not Found required value : snapshotRoot", false, {}},
    {"BadlyEncodedPath", resultElement(entry("Create", "%2Fd%2", "")), 4120, "Failed to decode path", false, {}},
};

INSTANTIATE_TEST_SUITE_P(Replies, NamespaceSnapshotDiffReply, ::testing::ValuesIn(kDiffReplies),
                         [](const auto& info) { return info.param.name; });

TEST_F(NamespaceSnapshotDiffCalls, QuietBelowVerbosityThreeExceptAMissingReport) {
  LogCapture capture;
  Verbosity verbosity(2);
  rename("/d", "s1", "s3");
  ASSERT_TRUE(c->isOk()) << msg(c);
  QvfsSnapshotDiffInnerCall diff(options());
  diff.setPath(str("/d"));
  // Neither snapshot is named, and the fake still answers with a report.
  diff.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ASSERT_NE(diff.getDiffReport(), nullptr);
  EXPECT_FALSE(capture.contains("Snapshot")) << capture.text();
  // Both spellings are searched for, since the capital S in the line above finds renameSnapshot
  // but not snapshotDiff.
  EXPECT_FALSE(capture.contains("snapshotDiff")) << capture.text();

  // Takes the result element out of the fake's normal reply. The call still succeeds, and the
  // missing report is logged even at verbosity 2.
  ns.addReplyFaults("snapshotDiff", {NamespaceReplyFault::dropElement("result")});
  QvfsSnapshotDiffInnerCall bare(options());
  bare.setPath(str("/d"));
  bare.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(bare.getDiffReport(), nullptr);
  EXPECT_TRUE(capture.contains("getDiffReportMissing diff report")) << capture.text();
}

}  // namespace nssnapdiff
