// Namespace calls end to end against the fake service: the shared sequence (statuses, messages,
// log lines, nothing sent after a refused check), every call's request as the service receives
// it, the paths each call family sends, and the writing calls in the order a stream uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ccapi/common/qvfs_store_config.h"
#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "ccapi/qvfs_file_status.h"
#include "core/meta/call/qvfs_archive_calls.h"
#include "core/meta/call/qvfs_batch_job_calls.h"
#include "core/meta/call/qvfs_delete_symlink_calls.h"
#include "core/meta/call/qvfs_delta_concat_fallocate_calls.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/meta/call/qvfs_file_write_calls.h"
#include "core/meta/call/qvfs_gateway_token_call.h"
#include "core/meta/call/qvfs_snapshot_acl_calls.h"
#include "core/qvo_acl.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_batch.h"
#include "core/qvo_namespace_records.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_located_block.h"
#include "core/storage/qvfs_located_blocks.h"
#include "core/vev2_glog.h"
#include "namespace_calls.h"
#include "namespace_store_context.h"
#include "testing/log_capture.h"

namespace nscalls {

using qvo::testing::FakeFault;
using qvo::testing::LogCapture;
using qvo::testing::NamespaceReplyFault;

// ---- the shared sequence: one row per kind of outcome, at verbosity 2 and 3

struct OutcomeRow {
  std::string name;
  // Runs once the directory exists and before the call, and sets up the fault that produces the
  // row's outcome.
  std::function<void(FakeNamespaceService&)> script;
  // The code the caller sees in the context, with 0 for success. It differs from the service's or
  // transport's own code, which appears in the message: 30001 there becomes 3001 here.
  int sdkCode;
  std::string message;  // how the message starts
  std::string warning;  // a WARNING line at every verbosity ("" for none)
  // How many requests reach the server. One is the default because only the unreachable node is
  // tried again.
  size_t sends = 1;
};

// The parameter is a pair of a row and a verbosity, so each outcome is checked both with and
// without the verbose log lines.
class NamespaceCallOutcome : public CallFixture, public ::testing::WithParamInterface<std::tuple<OutcomeRow, int>> {};

TEST_P(NamespaceCallOutcome, StatusMessageAndLogLines) {
  const auto& [row, v] = GetParam();
  ns.putDirectory("bucket", "/d");
  // The directory is put in place first, so a failure comes from the script and not from a missing
  // path.
  row.script(ns);
  LogCapture capture;
  Verbosity verbosity(v);
  auto c = ctx();
  QvfsGetAclStatusInnerCall call(options());
  call.setPath(str("/d"));
  call.execute(c);
  EXPECT_EQ(c->getErrCode(), row.sdkCode) << msg(c);
  // Counted at the server, so tries that were cut before a reply are included. The three resets of
  // the first row give 3.
  EXPECT_EQ(ns.server(0).countRequests("POST"), row.sends);
  const std::string& expected = row.message;
  if (row.sdkCode == 0) {
    EXPECT_TRUE(c->isOk());
    ASSERT_NE(call.getResult(), nullptr);
    EXPECT_EQ(*call.getResult()->getOwner(), "defaultUser");
  } else {
    // Finding the text at position 0 is a prefix test. The rows give only the beginning because
    // the rest, such as a request id or a parser's detail, can vary.
    EXPECT_EQ(msg(c).rfind(expected, 0), 0u) << msg(c);
    EXPECT_EQ(call.getResult(), nullptr);
  }
  // Service text never breaks a message or a line.
  EXPECT_EQ(msg(c).find('\n'), std::string::npos);
  if (!row.warning.empty()) {
    EXPECT_TRUE(capture.contains(row.warning)) << capture.text();
  }
  // The line written at the start of the call. It belongs to verbosity 3, so at 2 it must be
  // missing even when the call fails.
  const bool traced = capture.contains("getAclStatus path /d from bucket bucket");
  EXPECT_EQ(traced, v >= 3) << capture.text();
  if (v >= 3) {
    if (row.sdkCode == 0) {
      // At verbosity 3 a success and a failure each have a closing line. The row with a warning is
      // left out of the failure branch, since its own warning has been checked above.
      EXPECT_TRUE(capture.contains("] Successfully getAclStatus path /d from bucket bucket dur ")) << capture.text();
    } else if (row.warning.empty()) {
      EXPECT_TRUE(capture.contains("] Failed to getAclStatus path /d from bucket bucket, errorCode: " +
                                   std::to_string(row.sdkCode) + ", errorMessage: " + msg(c)))
          << capture.text();
    }
  } else if (row.warning.empty()) {
    // Without a warning and below verbosity 3, the call's name must not appear in the log at all,
    // even for a failure. The error is then found only in the context.
    EXPECT_FALSE(capture.contains("getAclStatus")) << capture.text();
  }
}

const OutcomeRow kOutcomes[] = {
    // An unreachable node is tried again through the address book, up to three times its size.
    {"Transport",
     [](FakeNamespaceService& s) {
       s.addTransportFaults("getAclStatus", {FakeFault::resetBeforeReply(), FakeFault::resetBeforeReply(),
                                             FakeFault::resetBeforeReply()});
     },
     3005, "Caused by error 30005: IO error: All nodes are invalid or standby.", "", 3},
    {"HttpError", [](FakeNamespaceService& s) { s.addTransportFaults("getAclStatus", {FakeFault::withStatus(500, "oops")}); },
     3005, "Caused by error 6500: 500 Internal Server Error oops ERROR_CODE : 6500 [RequestId]: ", ""},
    {"ErrCodeWithMessage",
     [](FakeNamespaceService& s) {
       // The plus signs decode to spaces and %0A to a line break, which is then written as the
       // four characters \x0a. A service message therefore cannot start a new log line of its own.
       s.addReplyFaults("getAclStatus", {NamespaceReplyFault::errCode(30001, "File+not+found%0Aforged+line")});
     },
     3001, "Caused by error 30001: File not found\\x0aforged line", ""},
    {"ErrCodeWithoutMessage",
     [](FakeNamespaceService& s) { s.addReplyFaults("getAclStatus", {NamespaceReplyFault::errCode(30001, "")}); },
     3001, "Caused by error 30001: Service error 30001 without message", ""},
    {"BadXml",
     [](FakeNamespaceService& s) {
       // The document ends inside an open element, so the reader fails on the XML itself. The next
       // row has well-formed XML that lacks a required element.
       s.addReplyFaults("getAclStatus", {NamespaceReplyFault::body("<?xml version=\"1.0\"?><response><result>")});
     },
     3005, "Caused by error 30002: Corruption: ", ""},
    {"MissingElement",
     [](FakeNamespaceService& s) { s.addReplyFaults("getAclStatus", {NamespaceReplyFault::dropElement("result")}); },
     3005, "Caused by error 30002: Corruption: Missing result", "execute failed to parse response, err=Corruption: Missing result"},
    {"Success", [](FakeNamespaceService&) {}, 0, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Pattern, NamespaceCallOutcome,
                         ::testing::Combine(::testing::ValuesIn(kOutcomes), ::testing::Values(2, 3)),
                         [](const auto& info) {
                           // Seven outcomes at two verbosities give fourteen tests, with names
                           // such as BadXml_v2.
                           return std::get<0>(info.param).name + "_v" + std::to_string(std::get<1>(info.param));
                         });

// A call that reads nothing from its reply still fails on a bare errCode.
TEST_F(CallFixture, BareErrCodeFailsACallThatReadsNothing) {
  ns.putDirectory("bucket", "/d");
  // The message is empty, so the error code is the only sign of failure. A call that ignores the
  // reply's contents would otherwise report success.
  ns.addReplyFaults("allowSnapshot", {NamespaceReplyFault::errCode(30001, "")});
  auto c = ctx();
  QvfsAllowSnapshotInnerCall call(options());
  call.setPath(str("/d"));
  call.execute(c);
  EXPECT_EQ(c->getErrCode(), 3001) << msg(c);
}

// ---- every call once: what the service receives

struct CallRow {
  std::string name;
  std::string requestType;
  std::string query;
  // Prepares the namespace beyond the common directory and file. Null when the row needs nothing
  // more.
  std::function<void(CallFixture&)> setUp;
  std::function<void(std::shared_ptr<QvfsHttpOptions>, std::shared_ptr<QvfsStoreHandleCtx>)> run;
  // Compared as a whole list, so order matters and an extra parameter fails the row just as a
  // missing one does.
  Params params;
  std::vector<std::string> looks = {};  // request types sent first, to settle a lost reply
};

class NamespaceEveryCall : public CallFixture, public ::testing::WithParamInterface<CallRow> {};

TEST_P(NamespaceEveryCall, SendsItsRequest) {
  const auto& row = GetParam();
  ns.putDirectory("bucket", "/d");
  ns.putFile("bucket", "/d/f", 0);
  if (row.setUp) row.setUp(*this);
  // Requests made while setting up must not count, because the test compares the complete list of
  // request types that follows.
  ns.clearLog();
  auto c = ctx();
  row.run(options(), c);
  EXPECT_TRUE(c->isOk()) << msg(c);
  std::vector<std::string> types;
  for (const auto& e : ns.log(0)) types.push_back(e.requestType);
  auto expected = row.looks;
  // The row's own request comes last, after any look at the path. For the removal the expected
  // list is getFileLinkInfo and then remove.
  expected.push_back(row.requestType);
  // Fatal, because the checks below read the last log entry and would describe the wrong request
  // if the sequence were different.
  ASSERT_EQ(types, expected);
  const auto entry = last();
  EXPECT_EQ(entry.requestType, row.requestType);
  EXPECT_EQ(entry.query, row.query);
  EXPECT_EQ(entry.parameters, row.params);
}

template <class Call>
std::function<void(std::shared_ptr<QvfsHttpOptions>, std::shared_ptr<QvfsStoreHandleCtx>)> runPath(
    std::string path, std::function<void(Call&)> more = nullptr) {
  // Path and setter function are captured by copy, since the table keeps the returned function
  // long after the arguments are gone.
  return [path, more](auto o, auto c) {
    Call call(o);
    call.setPath(str(path));
    // Extra setters run after the path is set and before the call executes. An empty function
    // means that the path is all the call needs.
    if (more) more(call);
    call.execute(c);
  };
}

// One row per call, giving the exact parameters that arrive. Paths are sent percent-encoded,
// numbers in decimal and flags as true or false. The removal is the only row with a request ahead
// of its own, because it needs to know what stood at the path in order to settle a lost reply.
const CallRow kCalls[] = {
    {"Delete", "remove", "dfs", nullptr,
     runPath<QvfsDeleteInnerCall>("/d/f", [](auto& c) { c.setRecursive(true); }),
     {{"path", "%2Fd%2Ff"}, {"recursive", "true"}},
     {"getFileLinkInfo"}},
    {"CreateSymlink", "createSymlink", "dfs", nullptr,
     [](auto o, auto c) {
       QvfsCreateSymlinkInnerCall call(o);
       call.setTarget(str("/d/f"));
       call.setLink(str("/d/l"));
       // The symlink call has two paths and no single path setter, so it cannot use the helper
       // above and is written out.
       call.setCreateParent(true);
       call.execute(c);
     },
     {{"target", "%2Fd%2Ff"}, {"link", "%2Fd%2Fl"}, {"createParent", "true"}}},
    {"AllowSnapshot", "allowSnapshot", "dfsadmin", nullptr, runPath<QvfsAllowSnapshotInnerCall>("/d"),
     {{"path", "%2Fd"}}},
    {"DisallowSnapshot", "disallowSnapshot", "dfsadmin",
     [](CallFixture& f) {
       // Disallowing is tried on a directory that has been allowed first. The preparation uses its
       // own context, so its outcome cannot be mistaken for that of the call under test.
       auto c = f.ctx();
       QvfsAllowSnapshotInnerCall call(f.options());
       call.setPath(str("/d"));
       call.execute(c);
     },
     runPath<QvfsDisAllowSnapshotInnerCall>("/d"), {{"path", "%2Fd"}}},
    {"CreateSnapshot", "createSnapshot", "dfs",
     [](CallFixture& f) {
       // Snapshots have to be allowed on the directory before one can be created. In the expected
       // parameters the space in the snapshot's name arrives as it is, whereas the slash in the
       // path arrives as %2F: only the path is encoded.
       auto c = f.ctx();
       QvfsAllowSnapshotInnerCall call(f.options());
       call.setPath(str("/d"));
       call.execute(c);
     },
     runPath<QvfsCreateSnapshotInnerCall>("/d", [](auto& c) { c.setSnapshotName(str("s 1")); }),
     {{"path", "%2Fd"}, {"snapshotName", "s 1"}}},
    {"DeleteSnapshot", "deleteSnapshot", "dfs",
     [](CallFixture& f) {
       auto c = f.ctx();
       // The order counts: allow, then create, and only then is there a snapshot for the tested
       // call to delete.
       QvfsAllowSnapshotInnerCall allow(f.options());
       allow.setPath(str("/d"));
       allow.execute(c);
       QvfsCreateSnapshotInnerCall create(f.options());
       create.setPath(str("/d"));
       create.setSnapshotName(str("s1"));
       create.execute(c);
     },
     runPath<QvfsDeleteSnapshotInnerCall>("/d", [](auto& c) { c.setSnapshotName(str("s1")); }),
     {{"path", "%2Fd"}, {"snapshotName", "s1"}}},
    {"GetAclStatus", "getAclStatus", "dfs", nullptr, runPath<QvfsGetAclStatusInnerCall>("/d"), {{"src", "%2Fd"}}},
    {"CreateFile", "createFile", "dfs", nullptr,
     runPath<QvfsCreateFileCall>("/d/new",
                                 [](auto& c) {
                                   c.setBlockSize(1024);
                                   c.setReplication(3);
                                   // A value of false is sent too, not left out as a default would
                                   // be. The service can then tell a refusal to create parents
                                   // from silence.
                                   c.setCreateParent(false);
                                   c.setFlag(1);
                                   // The octal literal goes out in decimal: 6 x 64 + 4 x 8 + 4 =
                                   // 420.
                                   c.setPermission(0644);
                                 }),
     {{"path", "%2Fd%2Fnew"},
      {"clientName", "client-1"},
      {"blockSize", "1024"},
      {"replication", "3"},
      {"createParent", "false"},
      {"flag", "1"},
      {"permission", "420"}}},
    {"GetBlockLocations", "getBlockLocations", "dfs", nullptr,
     runPath<QvfsGetBlockLocationsCall>("/d/f",
                                        [](auto& c) {
                                          // An offset of zero still appears in the request.
                                          c.setOffset(0);
                                          c.setLength(10);
                                        }),
     {{"path", "%2Fd%2Ff"}, {"offset", "0"}, {"length", "10"}}},
};

INSTANTIATE_TEST_SUITE_P(Calls, NamespaceEveryCall, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return info.param.name; });

// ---- paths: what each call family sends, or that nothing is sent

struct PathRow {
  std::string path;
  std::string sent;  // the encoded path the service receives; "" when refused
  // The complete message of a refused path, compared in full. Empty for paths that are sent.
  std::string message;
};

// Checking works on the text alone: doubled slashes, dot segments and trailing slashes disappear,
// and a parent segment removes the name before it, so /a/../b becomes /b. Being absolute is
// required of the path as given, which is why a/../../x is refused for that reason and not for
// climbing too far. The last row holds a byte that cannot occur in UTF-8.
const PathRow kPaths[] = {
    {"/a//b/", "%2Fa%2Fb", ""},
    {"/a/./b", "%2Fa%2Fb", ""},
    {"/a/../b", "%2Fb", ""},
    {"rel", "", "Caused by error 30004: Invalid argument: Path is not absolute"},
    {"a/../../x", "", "Caused by error 30004: Invalid argument: Path is not absolute"},
    {"/bad\xff", "", "Caused by error 30004: Invalid argument: Path is not in UTF-8 format"},
};

TEST_F(CallFixture, PathsGoOutInTheirCheckedForm) {
  for (const auto& row : kPaths) {
    SCOPED_TRACE(row.path);
    for (int family = 0; family < 3; ++family) {
      SCOPED_TRACE(family);
      // Each family starts with an empty log, so the counts below belong to one call. None of
      // these paths has to exist, as only the sent form is looked at and not the service's answer.
      ns.clearLog();
      LogCapture capture;
      auto c = ctx();
      std::string name;
      if (family == 0) {
        QvfsDeleteInnerCall call(options());
        call.setPath(str(row.path));
        call.execute(c);
        name = "path";
      } else {
        // The checked path as the symlink's target (1) or its link (2).
        QvfsCreateSymlinkInnerCall call(options());
        // The argument that is not under test gets a plain valid path, so a refusal can come only
        // from the row's path.
        call.setTarget(str(family == 1 ? row.path : "/t"));
        call.setLink(str(family == 2 ? row.path : "/l"));
        call.execute(c);
        name = family == 1 ? "target" : "link";
      }
      if (row.sent.empty()) {
        EXPECT_EQ(sent(), 0u);
        EXPECT_EQ(c->getErrCode(), 4120);
        EXPECT_EQ(msg(c), row.message);
        const char* warning = family == 0 ? "Failed to checkPath"
                              : family == 1 ? "Failed to check Target Path"
                                            : "Failed to check Link Path";
        // Each place that checks a path has its own warning text, which tells a maintainer which
        // argument was refused.
        EXPECT_TRUE(capture.contains(warning)) << capture.text();
      } else {
        // A remove looks at its path first, in the same checked form.
        ASSERT_EQ(sent(), family == 0 ? 2u : 1u);
        // For a removal this covers both requests. If the look used another form of the path than
        // the remove, it would describe a different entry.
        for (const auto& entry : ns.log(0)) {
          const auto& params = entry.parameters;
          auto it = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
          ASSERT_NE(it, params.end());
          EXPECT_EQ(it->second, row.sent);
        }
      }
    }
  }
  // A refused target stops the call before the link is looked at.
  LogCapture capture;
  auto c = ctx();
  QvfsCreateSymlinkInnerCall call(options());
  // Both paths are relative, so the link's warning would appear if checking went on after the
  // first refusal.
  call.setTarget(str("rel"));
  call.setLink(str("also-rel"));
  call.execute(c);
  EXPECT_TRUE(capture.contains("Failed to check Target Path"));
  EXPECT_FALSE(capture.contains("Failed to check Link Path"));

  // An empty path is only warned about and sent as it is (left out of the body).
  ns.clearLog();
  LogCapture empty;
  QvfsDeleteInnerCall remove(options());
  remove.setPath(str(""));
  remove.execute(c);
  EXPECT_TRUE(empty.contains("path is empty, shouldn't be here."));
  ASSERT_EQ(sent(), 2u);  // the look at the path, then the remove
  // The path is missing from the body, and the unset recursive flag is sent as false.
  EXPECT_EQ(last().parameters, (Params{{std::string("recursive"), std::string("false")}}));
}

// ---- per-call options

TEST_F(CallFixture, EachCallHasItsOwnOptions) {
  ns.putDirectory("bucket", "/d");
  // The time-out comes from the configuration reached through the context, under a key that
  // contains the call's own name.
  auto bound = nsstore::boundTo(nsstore::testContext({{"fs.wyke.getAclStatus.timeout", "7000"}}));

  auto shared = options();
  // Read before the call so that the later comparison does not depend on what the default time-out
  // is.
  const auto before = shared->getTimeout();
  QvfsGetAclStatusInnerCall call(shared);
  call.setPath(str("/d"));
  call.execute(bound);
  EXPECT_TRUE(bound->isOk()) << msg(bound);
  EXPECT_EQ(call.getHttpOptions()->getTimeout(), 7000);
  EXPECT_EQ(shared->getTimeout(), before);  // the store's options never see a call's time-out
  // The call works on its own options object. If it kept the shared one, setting 7000 there would
  // change the time-out of other calls that use the same options.
  EXPECT_NE(call.getHttpOptions(), shared);
}

// ---- writing a file

TEST_F(CallFixture, WritingAFileBlockByBlock) {
  ns.putDirectory("bucket", "/d");
  auto o = options();
  auto c = ctx();
  QvfsCreateFileCall create(o);
  // The doubled slash is removed before sending, so the later calls can name the file as /d/f.
  create.setPath(str("/d//f"));
  create.setBlockSize(1024);
  create.setFlag(1);
  create.setPermission(0644);
  create.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ASSERT_NE(create.getResponse()->getFileStatus(), nullptr);
  // The file id ties the following calls to this very file. It is kept signed here and cast back
  // where a block is added.
  const auto fileId = static_cast<int64_t>(create.getResponse()->getFileStatus()->getFileId());
  // Creating the file also takes its lease, under the client name from the options. The later
  // calls of the sequence run with the same options and so with the same holder.
  EXPECT_EQ(ns.leaseHolder("bucket", "/d/f"), "client-1");

  QvfsAddBlockCall first(o);
  first.setPath(str("/d/f"));
  first.setFileId(static_cast<uint64_t>(fileId));
  first.setBackendType(1);
  // This text is for the log line only. The check below searches every sent parameter for it.
  first.setBlock(str("log-only-text"));
  first.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  auto firstParams = last().parameters;
  // The first block has no predecessor, so the parameter is left out instead of being sent empty.
  EXPECT_TRUE(std::none_of(firstParams.begin(), firstParams.end(), [](auto& p) { return p.first == "previous"; }));
  for (const auto& p : firstParams) EXPECT_EQ(p.second.find("log-only-text"), std::string::npos);
  auto block1 = first.getResponse()->getExtendedBlock();
  ASSERT_NE(block1, nullptr);
  EXPECT_EQ(first.getResponse()->getStartOffset(), 0);

  QvfsFsyncFileCall fsync(o);
  fsync.setPath(str("/d/f"));
  fsync.setFileId(fileId);
  // Reports how much of the open block has been written so far. It does not close the block, which
  // grows to 1024 bytes below.
  fsync.setLastBlockLength(100);
  fsync.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters,
            (Params{{"path", "%2Fd%2Ff"}, {"fileId", std::to_string(fileId)}, {"clientName", "client-1"},
                    {"lastBlockLength", "100"}}));

  // The writer fills in the block's final length before handing it over as the previous block. The
  // service derives the next start offset from it, which is why 1024 is expected below.
  block1->setNumBytes(1024);
  QvfsAddBlockCall next(o);
  next.setPath(str("/d/f"));
  next.setFileId(static_cast<uint64_t>(fileId));
  next.setPrevious(block1);
  next.setBackendType(1);
  next.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(next.getResponse()->getStartOffset(), 1024);
  auto block2 = next.getResponse()->getExtendedBlock();
  ASSERT_NE(block2, nullptr);
  EXPECT_NE(block2->getBlockId(), block1->getBlockId());

  // A completion the service answers with false leaves the context ok.
  block2->setNumBytes(10);
  // Only the answer is changed to false. The caller has to read the result as well as the context,
  // since a false completion is not an error.
  ns.addReplyFaults("completeFile", {NamespaceReplyFault::replaceElement("result", "false")});
  QvfsCompleteFileCall refused(o);
  refused.setPath(str("/d/f"));
  refused.setFileId(fileId);
  refused.setBlock(block2);
  refused.execute(c);
  EXPECT_TRUE(c->isOk()) << msg(c);
  EXPECT_FALSE(refused.getResponse()->getResult());

  // The altered reply was for one request, so the same completion with the same last block now
  // answers true.
  QvfsCompleteFileCall complete(o);
  complete.setPath(str("/d/f"));
  complete.setFileId(fileId);
  complete.setBlock(block2);
  complete.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(complete.getResponse()->getResult());
  // An empty holder means that the lease has ended with the completion.
  EXPECT_EQ(ns.leaseHolder("bucket", "/d/f"), "");
  // 1024 bytes of the first block and 10 of the second make 1034.
  EXPECT_EQ(ns.fileLength("bucket", "/d/f"), 1034u);

  QvfsGetBlockLocationsCall locations(o);
  locations.setPath(str("/d/f"));
  locations.setOffset(0);
  locations.setLength(1034);
  locations.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  auto info = locations.getResponse()->getBlocks();
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->isUnderConstruction());
  ASSERT_EQ(info->getLocatedBlocks()->size(), 2u);
  EXPECT_EQ(info->getLocatedBlocks()->at(0)->getBlock()->getBlockId(), block1->getBlockId());
  // The second block shows the length given at completion, as no later block was added that could
  // have reported it.
  EXPECT_EQ(info->getLocatedBlocks()->at(1)->getNumBytes(), 10);
}

TEST_F(CallFixture, WriteLogLinesNameTheirValues) {
  ns.putDirectory("bucket", "/d");
  LogCapture capture;
  Verbosity verbosity(3);
  auto c = ctx();
  QvfsCreateFileCall create(options());
  // The log line below shows /d/f, so the line is written after the path has been checked and
  // names what is really sent.
  create.setPath(str("/d/./f"));
  create.setBlockSize(4096);
  create.setReplication(2);
  create.setFlag(1);
  create.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(capture.contains("createFile path /d/f blockSize 4096 createParent 1 replication 2 clientName client-1 "
                               "flag 1 from bucket bucket"))
      << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully createFile path /d/f blockSize 4096")) << capture.text();

  QvfsCompleteFileCall complete(options());
  complete.setPath(str("/d/f"));
  complete.setFileId(static_cast<int64_t>(create.getResponse()->getFileStatus()->getFileId()));
  // No block was set, so its place in the log line is empty and two spaces stand next to each
  // other.
  complete.execute(c);
  EXPECT_TRUE(capture.contains("CompleteFile for /d/f fileId ")) << capture.text();
  EXPECT_TRUE(capture.contains(" block  clientName client-1 from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully CompleteFile /d/f")) << capture.text();

  QvfsGetBlockLocationsCall missing(options());
  missing.setPath(str("/d/none"));
  // Only the length is set. The offset was left alone and is logged as 0.
  missing.setLength(5);
  missing.execute(c);
  EXPECT_EQ(c->getErrCode(), 3001);
  EXPECT_TRUE(capture.contains("] Failed to NS META GetBlockLocations for /d/none offset 0 length 5 from bucket bucket, "
                               "errorCode: 3001, errorMessage: Caused by error 30001: "))
      << capture.text();
}

// A create or remove whose reply is lost after the service applied it is not sent again: the
// remove is seen applied (the path there before is gone); a create never is (3005, outcome
// unknown).
TEST_F(CallFixture, ChangesWithTheReplyLostAfterApplying) {
  ns.putDirectory("bucket", "/d");
  ns.putFile("bucket", "/d/old", 0);
  auto c = ctx();
  ns.addTransportFaults("createFile", {FakeFault::resetAfterHandling()});
  // Three retries are allowed, yet the log must show one request. Sending a create again could
  // meet the file made by the first try and report that it already exists.
  QvfsCreateFileCall create(options(3));
  create.setPath(str("/d/new"));
  create.setFlag(1);
  create.execute(c);
  EXPECT_FALSE(c->isOk());
  EXPECT_EQ(c->getErrCode(), 3005);
  EXPECT_EQ(*c->getErrMsg(), "reply lost, outcome unknown");
  EXPECT_TRUE(create.getResponse()->isReplyLost());
  // The file is there although the call failed. A caller must not read this error as proof that
  // nothing was created.
  EXPECT_TRUE(ns.exists("bucket", "/d/new"));
  EXPECT_EQ(ns.logOfType(0, "createFile").size(), 1u);

  ns.addTransportFaults("remove", {FakeFault::resetAfterHandling()});
  QvfsDeleteInnerCall remove(options(3));
  remove.setPath(str("/d/old"));
  // The context still held the failure of the create. It is ok afterwards because the removal
  // stored its own outcome.
  remove.execute(c);
  EXPECT_TRUE(c->isOk()) << *c->getErrMsg();
  EXPECT_TRUE(remove.getResponse()->isReplyLost());
  EXPECT_TRUE(remove.getResponse()->getResult());
  EXPECT_FALSE(ns.exists("bucket", "/d/old"));
  EXPECT_EQ(ns.logOfType(0, "remove").size(), 1u);
  EXPECT_EQ(ns.logOfType(0, "getFileLinkInfo").size(), 2u);  // before sending and after the loss

  // Lost before the service applied it: the path is still there, so the outcome is unknown.
  ns.putFile("bucket", "/d/kept", 0);
  // This fault cuts the connection before the service acts, whereas the earlier one let it finish.
  // The client sees a lost reply in both cases and can tell them apart only by looking at the path
  // again.
  ns.addTransportFaults("remove", {FakeFault::resetBeforeReply()});
  QvfsDeleteInnerCall missed(options(3));
  missed.setPath(str("/d/kept"));
  missed.execute(c);
  EXPECT_EQ(c->getErrCode(), 3005);
  // The result stays false while the outcome is unknown, so it does not say by itself that the
  // path is still there.
  EXPECT_FALSE(missed.getResponse()->getResult());
  EXPECT_TRUE(ns.exists("bucket", "/d/kept"));
}

// A remove whose reply is lost is settled by the entry looked at before sending (its own entry,
// a final link not followed) and what stands there afterwards.
struct MendLostRemoveRow {
  std::string name;
  std::function<void(FakeNamespaceService&)> script;  // the entry and the fault that loses the reply
  // Whether the context is ok, meaning that the outcome could be established. It is independent of
  // the result: a path that was not there gives ok with a false result.
  bool ok;
  // The answer the removal reports: true only when an entry was there and is known to have gone.
  bool result;
};

struct MendLostRemove : CallFixture, ::testing::WithParamInterface<MendLostRemoveRow> {};

TEST_P(MendLostRemove, SettledByTheEntryBeforeAndAfter) {
  const auto& row = GetParam();
  ns.putDirectory("bucket", "/d");
  // Runs with only the parent directory in place. Scripts have to use /d/p, the path removed
  // below.
  row.script(ns);
  auto c = ctx();
  // The retries show that the single request expected afterwards is a decision of the call and not
  // a lack of tries.
  QvfsDeleteInnerCall remove(options(3));
  remove.setPath(str("/d/p"));
  remove.execute(c);
  nscalls::expectSettled(ns, "remove", *remove.getResponse(), c, row.ok, row.result);
}

// Serves as a step inside the scripts and as a whole script for the row in which nothing exists.
void lostAfterApplying(FakeNamespaceService& s) { s.addTransportFaults("remove", {FakeFault::resetAfterHandling()}); }

INSTANTIATE_TEST_SUITE_P(
    Rules, MendLostRemove,
    ::testing::Values(
        MendLostRemoveRow{"AppliedThenLost",
                          [](FakeNamespaceService& s) {
                            s.putFile("bucket", "/d/p", 0);
                            lostAfterApplying(s);
                          },
                          true, true},
        MendLostRemoveRow{"LinkAppliedThenLost",
                          [](FakeNamespaceService& s) {
                            // The link points at a path that does not exist. If the look followed
                            // it, the entry would seem to be missing before the removal, and the
                            // success could not be recognised.
                            s.putSymlink("bucket", "/d/p", "/elsewhere");
                            lostAfterApplying(s);
                          },
                          true, true},
        MendLostRemoveRow{"LostBeforeApplying",
                          [](FakeNamespaceService& s) {
                            // The entry is the same before and after, so the call cannot claim the
                            // removal. It reports an unknown outcome instead of sending again.
                            s.putFile("bucket", "/d/p", 0);
                            s.addTransportFaults("remove", {FakeFault::resetBeforeReply()});
                          },
                          false, false},
        // Gone, but another entry stands there now: whose work is unknown.
        MendLostRemoveRow{"ReplacedByAnotherEntry",
                          [](FakeNamespaceService& s) {
                            s.putFile("bucket", "/d/p", 0);
                            // The handler stands in for the service: it removes the file, puts a
                            // new one at the same path and answers with a server error. The new
                            // file has the same path and length as the old one, so neither is
                            // enough to recognise it. Treating it as the old entry would say the
                            // removal never happened, and treating it as a success would claim
                            // another client's work.
                            nscalls::lostAfter("remove", [](FakeNamespaceService& f) {
                              f.removePath("bucket", "/d/p");
                              f.putFile("bucket", "/d/p", 0);
                            })(s);
                          },
                          false, false},
        // Nothing was there: the intact reply says false.
        MendLostRemoveRow{"NeverExisted", lostAfterApplying, true, false}),
    [](const auto& info) { return info.param.name; });

// ---- delete, symlink, snapshots and ACL status: results and service refusals

TEST_F(CallFixture, DeleteAndSymlinkResults) {
  ns.putDirectory("bucket", "/d");
  ns.putFile("bucket", "/d/f", 0);
  auto o = options();
  auto c = ctx();
  QvfsCreateSymlinkInnerCall link(o);
  link.setTarget(str("/d/f"));
  link.setLink(str("/d/l"));
  link.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  const auto sentFirst = last().parameters;
  // A permission that was not set is left out of the request, so the service applies its own
  // choice.
  EXPECT_TRUE(std::none_of(sentFirst.begin(), sentFirst.end(), [](auto& p) { return p.first == "permission"; }));
  QvfsCreateSymlinkInnerCall again(o);
  again.setTarget(str("/d/f"));
  again.setLink(str("/d/l"));
  // Sent in decimal: 7 x 64 + 5 x 8 + 5 = 493. The request is logged even though the service then
  // refuses it, because the link already exists.
  again.setPermission(0755);
  again.execute(c);
  EXPECT_EQ(c->getErrCode(), 4111) << msg(c);  // exists
  auto params = last().parameters;
  auto permission = std::find_if(params.begin(), params.end(), [](auto& p) { return p.first == "permission"; });
  ASSERT_NE(permission, params.end());
  EXPECT_EQ(permission->second, "493");

  QvfsDeleteInnerCall nonEmpty(o);
  nonEmpty.setPath(str("/d"));
  nonEmpty.execute(c);
  // Without the recursive flag the service refuses a directory that still holds the file and the
  // link.
  EXPECT_EQ(c->getErrCode(), 4124) << msg(c);

  QvfsDeleteInnerCall missing(o);
  missing.setPath(str("/d/none"));
  missing.execute(c);
  // Removing a path that does not exist is not an error. The context is ok and only the result
  // tells that nothing was removed.
  EXPECT_TRUE(c->isOk()) << msg(c);
  EXPECT_FALSE(missing.getResponse()->getResult());

  QvfsDeleteInnerCall all(o);
  all.setPath(str("/d"));
  all.setRecursive(true);
  all.execute(c);
  EXPECT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(all.getResponse()->getResult());
  EXPECT_FALSE(ns.exists("bucket", "/d/f"));

  // A remove reply without its result is a parse failure.
  ns.putFile("bucket", "/g", 0);
  ns.addReplyFaults("remove", {NamespaceReplyFault::dropElement("result")});
  LogCapture capture;
  QvfsDeleteInnerCall unread(o);
  unread.setPath(str("/g"));
  unread.execute(c);
  EXPECT_EQ(c->getErrCode(), 3005) << msg(c);
  EXPECT_TRUE(capture.contains("execute failed to parse response, err=")) << capture.text();
}

TEST_F(CallFixture, SnapshotsAndAclStatus) {
  ns.putDirectory("bucket", "/d");
  auto o = options();
  auto c = ctx();
  LogCapture capture;
  Verbosity verbosity(3);
  // Tried before the directory has been allowed, so the failure shows that the next step is really
  // needed.
  QvfsCreateSnapshotInnerCall notAllowed(o);
  notAllowed.setPath(str("/d"));
  notAllowed.setSnapshotName(str("s1"));
  notAllowed.execute(c);
  EXPECT_FALSE(c->isOk());

  QvfsAllowSnapshotInnerCall allow(o);
  allow.setPath(str("/d"));
  allow.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(capture.contains("] Successfully allowSnapshot path: /d from bucket bucket dur ")) << capture.text();

  QvfsCreateSnapshotInnerCall create(o);
  create.setPath(str("/d"));
  create.setSnapshotName(str("s1"));
  create.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(capture.contains("createSnapshot name: s1 at the path: /d from bucket bucket")) << capture.text();

  // Without a name only the path is sent; the service decides.
  QvfsDeleteSnapshotInnerCall unnamed(o);
  // No name is set, and the client does not refuse this by itself. The request goes out with the
  // path alone, and the log shows a null marker where the name would be.
  unnamed.setPath(str("/d"));
  unnamed.execute(c);
  EXPECT_EQ(last().parameters, (Params{{std::string("path"), std::string("%2Fd")}}));
  EXPECT_TRUE(capture.contains("deleteSnapshot name: <null> at the path: /d")) << capture.text();

  QvfsDeleteSnapshotInnerCall remove(o);
  remove.setPath(str("/d"));
  // The named snapshot still exists at this point, so the unnamed request above did not remove it.
  remove.setSnapshotName(str("s1"));
  remove.execute(c);
  EXPECT_TRUE(c->isOk()) << msg(c);

  // The steps are undone in reverse: the snapshot goes first, then the permission to take
  // snapshots.
  QvfsDisAllowSnapshotInnerCall disallow(o);
  disallow.setPath(str("/d"));
  disallow.execute(c);
  EXPECT_TRUE(c->isOk()) << msg(c);

  QvfsGetAclStatusInnerCall acl(o);
  EXPECT_EQ(acl.getResult(), nullptr);
  acl.setPath(str("/d"));
  acl.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ASSERT_NE(acl.getResult(), nullptr);
  EXPECT_EQ(*acl.getResult()->getOwner(), "defaultUser");
  EXPECT_EQ(*acl.getResult()->getGroup(), "supergroup");
  // A directory without extra entries may be given as no list or as an empty one.
  EXPECT_TRUE(acl.getResult()->getEntries() == nullptr || acl.getResult()->getEntries()->empty());
}

// ---- delta files, concat and fallocate

// A file open for writing by client-1; its id.
// Creates `path` open for writing (with the random-write bit in `flag`, a delta file of
// generation 1).
int64_t openFile(nscalls::CallFixture& f, const std::string& path, int32_t flag = 1) {
  // A context of its own keeps the caller's one, and any outcome stored in it, untouched.
  auto c = f.ctx();
  QvfsCreateFileCall create(f.options());
  create.setPath(str(path));
  create.setFlag(flag);
  create.execute(c);
  EXPECT_TRUE(c->isOk()) << msg(c);
  // A reply without a file status gives 0 instead of following a null pointer.
  return create.getResponse()->getFileStatus() ? static_cast<int64_t>(create.getResponse()->getFileStatus()->getFileId())
                                               : 0;
}

TEST_F(CallFixture, FallocateModesAreCheckedBeforeSending) {
  ns.putDirectory("bucket", "/d");
  // The accepted modes need a file that is open for the same client, since the request carries the
  // client's name.
  const int64_t id = openFile(*this, "/d/f");
  (void)id;
  struct Row {
    int32_t flag;
    std::string refusal;  // "" when sent
  };
  // The flag is a set of bits. 3 combines KEEP_SIZE (1) with PUNCH_HOLE (2) and is accepted, while
  // 2 alone is refused for the missing partner. 6 is 4 plus 2 and is refused as unsupported, so
  // unknown bits are looked for before the pairing rule.
  const Row rows[] = {{0, ""},
                      {1, ""},
                      {3, ""},
                      {0x20, ""},
                      {2, "PUNCH_HOLE flag should be used with KEEP_SIZE flag"},
                      {4, "Not supported flag 4"},
                      {8, "Not supported flag 8"},
                      {16, "Not supported flag 16"},
                      {6, "Not supported flag 6"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.flag);
    // Cleared for each row, because the number of requests is what separates a mode that was sent
    // from one refused by the client.
    ns.clearLog();
    LogCapture capture;
    Verbosity verbosity(3);
    auto c = ctx();
    QvfsFallocateInnerCall call(options());
    call.setPath(str("/d/f"));
    call.setOffset(10);
    call.setLength(20);
    call.setFlag(row.flag);
    call.execute(c);
    // The start line is written either way.
    EXPECT_TRUE(capture.contains("Falocate for /d/f offset 10 length 20 flag " + std::to_string(row.flag) +
                                 " from bucket bucket"))
        << capture.text();
    if (row.refusal.empty()) {
      EXPECT_TRUE(c->isOk()) << msg(c);
      ASSERT_EQ(sent(), 1u);
      EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"},
                                           {"offset", "10"},
                                           {"length", "20"},
                                           {"clientName", "client-1"},
                                           {"flag", std::to_string(row.flag)}}));
    } else {
      EXPECT_EQ(sent(), 0u);
      // The refusal is the client's own "not implemented" error, told apart from the code for a
      // bad path.
      EXPECT_EQ(c->getErrCode(), 4001);
      EXPECT_EQ(msg(c), "Caused by error 30003: Not implemented: " + row.refusal);
    }
  }
}

TEST_F(CallFixture, ConcatSendsCheckedSources) {
  ns.putDirectory("bucket", "/d");
  // The lengths 100, 10 and 5 differ, so the total at the end shows that each file was joined
  // exactly once.
  ns.putFileBlocks("bucket", "/d/t", {100});
  ns.putFileBlocks("bucket", "/d/s1", {10});
  ns.putFileBlocks("bucket", "/d/s2", {5});
  auto source = [](const std::string& p) {
    auto s = std::make_shared<QvoConcatSource>();
    s->setPath(str(p));
    return s;
  };
  // A relative source is refused before anything is sent.
  auto c = ctx();
  QvfsConcatFileCall refused(options());
  refused.setPath(str("/d/t"));
  refused.addSource(source("/d/s1"));
  // The second source is the bad one. The first has passed by then, and still nothing may be sent.
  refused.addSource(source("s2"));
  refused.execute(c);
  EXPECT_EQ(c->getErrCode(), 4120);
  EXPECT_EQ(sent(), 0u);

  Verbosity verbosity(3);
  LogCapture capture;
  // Kept in a variable so that the caller's record can be compared after the call.
  auto first = source("/d/./s1");
  QvfsConcatFileCall call(options());
  call.setPath(str("/d//t"));
  call.addSource(first);
  // The parent segment is resolved in the text: /d/x does not exist, and the path still becomes
  // /d/s2.
  call.addSource(source("/d/x/../s2"));
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(call.getResult());
  // The sources travel as elements of a list with their slashes as they are, unlike the target
  // path, which is percent-encoded.
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ft"}, {"sources", "<source>/d/s1</source><source>/d/s2</source>"}}));
  EXPECT_EQ(*first->getPath(), "/d/./s1");  // the caller's record is not rewritten
  // 100 + 10 + 5 = 115. The sources no longer exist afterwards, as their contents now belong to
  // the target.
  EXPECT_EQ(ns.fileLength("bucket", "/d/t"), 115u);
  EXPECT_FALSE(ns.exists("bucket", "/d/s1"));
  EXPECT_TRUE(capture.contains("] Successfully ConcatFile /d/t srcsSize 2 clientName client-1 from bucket bucket"))
      << capture.text();
}

TEST_F(CallFixture, DeltaBlocksAndCompletion) {
  ns.putDirectory("bucket", "/d");
  // 32769 is 32768 + 1: the plain write flag plus the bit that makes this a delta file.
  const int64_t id = openFile(*this, "/d/f", 32769);
  auto blocks = std::make_shared<std::vector<std::shared_ptr<QvfsDeltaBlockInfo>>>();
  auto block = std::make_shared<QvfsDeltaBlockInfo>();
  block->setFileOffset(0);
  block->setNumBytes(64);
  block->setBackendType(1);
  // The block's generation has to go with the generation of the file and of the add and complete
  // calls, which is 1 throughout this test.
  block->setDeltaGeneration(1);
  blocks->push_back(block);

  LogCapture capture;
  Verbosity verbosity(3);
  auto c = ctx();
  QvfsDeltaAddBlockCall add(options());
  add.setPath(str("/d/f"));
  add.setFileId(static_cast<uint64_t>(id));
  add.setDeltaGeneration(1);
  add.setBlocks(blocks);
  add.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  // The expected text is taken from the block itself, so the test does not fix how a block is
  // printed.
  EXPECT_TRUE(capture.contains("deltaAddBlocks path /d/f block " + *block->toString() + " from bucket bucket"))
      << capture.text();

  ns.addReplyFaults("deltaCompleteFile", {NamespaceReplyFault::replaceElement("result", "false")});
  QvfsDeltaCompleteFileCall refused(options());
  refused.setPath(str("/d/f"));
  refused.setFileId(static_cast<uint64_t>(id));
  refused.setDeltaGeneration(1);
  // An empty list rather than none: the block was already added above. The log line has nothing to
  // print for it, hence the two spaces in the expected text.
  refused.setBlocks(std::make_shared<std::vector<std::shared_ptr<QvfsDeltaBlockInfo>>>());
  refused.execute(c);
  EXPECT_TRUE(c->isOk()) << msg(c);
  EXPECT_FALSE(refused.getResponse()->getResult());
  EXPECT_TRUE(capture.contains("deltaCompleteFile path /d/f block  from bucket bucket")) << capture.text();

  // The fake applied the completion and only its answer was false.
  EXPECT_EQ(ns.leaseHolder("bucket", "/d/f"), "");
  // The 64 bytes come from the added block, since the completion itself named no blocks.
  EXPECT_EQ(ns.fileLength("bucket", "/d/f"), 64u);
}

// ---- archive and the storage-policy check

TEST_F(CallFixture, ArchiveMapsStorageClassesAndRefusesOthers) {
  ns.putFile("bucket", "/f", 10);
  struct Row {
    int cls;  // -1: never set
    std::string sent;
  };
  // For the classes 1 to 4 the policy is the class plus 64, so 1 gives 65 and 4 gives 68. A call
  // whose class was never set sends 67, the same as class 3.
  for (const Row& row : {Row{-1, "67"}, Row{1, "65"}, Row{2, "66"}, Row{3, "67"}, Row{4, "68"}}) {
    SCOPED_TRACE(row.cls);
    ns.clearLog();
    auto c = ctx();
    QvfsArchiveInnerCall call(options());
    call.setPath(str("/f"));
    // Skipped for -1, so that the call's own default is what gets sent.
    if (row.cls >= 0) call.setStorageClass(static_cast<int8_t>(row.cls));
    call.execute(c);
    EXPECT_TRUE(c->isOk()) << msg(c);
    EXPECT_EQ(last().parameters, (Params{{"path", "%2Ff"}, {"storagePolicy", row.sent}}));
  }
  // Classes without a policy (5 is DeepColdArchive) are refused, nothing sent.
  for (int cls : {0, 5, -3, 100}) {
    SCOPED_TRACE(cls);
    ns.clearLog();
    auto c = ctx();
    QvfsArchiveInnerCall call(options());
    call.setPath(str("/f"));
    // All four values fit into eight bits, so the cast keeps them and the message can be compared
    // with the original number. The negative one shows that the value is printed as a number with
    // its sign.
    call.setStorageClass(static_cast<int8_t>(cls));
    call.execute(c);
    EXPECT_EQ(c->getErrCode(), 4120);
    EXPECT_EQ(msg(c), "Caused by error 30004: Invalid argument: Unsupported storage class " + std::to_string(cls));
    EXPECT_EQ(sent(), 0u);
  }
  // The conversion itself does not fail. It returns 0 to say that the class has no policy, and the
  // call turns that into the refusal.
  EXPECT_EQ(QvfsArchiveInnerCall::convertStorageClass(5), 0);

  // The start line prints the id as a number.
  LogCapture capture;
  Verbosity verbosity(3);
  auto c = ctx();
  QvfsArchiveInnerCall call(options());
  call.setPath(str("/f"));
  call.setStorageClass(4);
  call.execute(c);
  // Printed as a character, 68 would appear as the letter D.
  EXPECT_TRUE(capture.contains("archive path /f, with storagePolicy: 68 from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully archive path /f from bucket bucket dur")) << capture.text();
}

TEST_F(CallFixture, CheckStoragePolicyMessage) {
  ns.putFile("bucket", "/f", 10);
  auto c = ctx();
  QvfsCheckStoragePolicyInnerCall call(options());
  // Null until a reply has been read, so a caller can tell "not asked yet" from an answer.
  EXPECT_EQ(call.getMessage(), nullptr);
  call.setPath(str("/f"));
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ASSERT_NE(call.getMessage(), nullptr);
  EXPECT_NE(call.getMessage()->find("consistent"), std::string::npos);

  // The message is optional. The call stays ok without it, in contrast to a removal, where a
  // missing result is a parse failure.
  ns.addReplyFaults("checkStoragePolicy", {NamespaceReplyFault::dropElement("message")});
  QvfsCheckStoragePolicyInnerCall bare(options());
  bare.setPath(str("/f"));
  bare.execute(c);
  EXPECT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(bare.getMessage(), nullptr);
}

// ---- batch jobs

std::string param(const NamespaceLogEntry& e, const std::string& name) {
  for (const auto& [n, v] : e.parameters) {
    if (n == name) return v;
  }
  // The marker separates a parameter that was not sent from one sent with an empty value.
  return "<absent>";
}

TEST_F(CallFixture, SummaryBatchSubmittedAndPolled) {
  for (auto d : {"/a", "/b"}) ns.putDirectory("bucket", d);
  ns.putFile("bucket", "/a/f", 7);
  ns.putFile("bucket", "/b/g", 9);
  ns.putFile("bucket", "/b/h", 1);
  // Tasks go out in their checked form; a refused task stops the submission, the list unchanged.
  auto c = ctx();
  QvfsGetContentSummaryBatchInnerCall refused(options());
  // The bad path stands in the middle, so tasks before and after it are present when the list is
  // checked. All five have to remain, the third still as it was given.
  for (auto p : {"/a", "/b", "rel", "/a", "/b"}) refused.addTask(str(p));
  refused.execute(c);
  EXPECT_EQ(c->getErrCode(), 4120);
  EXPECT_EQ(sent(), 0u);
  ASSERT_EQ(refused.getRequest()->getTaskList()->size(), 5u);
  EXPECT_EQ(*refused.getRequest()->getTaskList()->at(2)->getPath(), "rel");

  // The first submission's reply is lost after the service ran the job: the resend carries the
  // same token, and the service answers with the same job.
  ns.addTransportFaults("getContentSummaryBatch", {FakeFault::resetAfterHandling()});
  // Unlike a single create or removal, a batch is sent again after a lost reply. The request token
  // makes this possible, because the service can match the second submission to the first job.
  QvfsGetContentSummaryBatchInnerCall call(options(3));
  call.addTask(str("/a/./"));
  call.addTask(str("/b//"));
  // This directory does not exist. Its task still produces a detail, which is why three are
  // counted at the end.
  call.addTask(str("/c"));
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  const auto submissions = ns.logOfType(0, "getContentSummaryBatch");
  ASSERT_EQ(submissions.size(), 2u);
  EXPECT_EQ(param(submissions[0], "requestToken"), param(submissions[1], "requestToken"));
  // The token on the wire is the one already held by the request, so a caller can read it there
  // and use it for another call.
  EXPECT_EQ(param(submissions[0], "requestToken"), *call.getRequest()->getRequestToken());
  EXPECT_EQ(submissions[1].attempt, 2);
  EXPECT_EQ(param(submissions[1], "taskList"),
            "<task><path>%2Fa</path></task><task><path>%2Fb</path></task><task><path>%2Fc</path></task>");
  auto first = call.getResult();
  ASSERT_NE(first, nullptr);
  ASSERT_FALSE(first->jobId->empty());

  // Two call objects carry two tokens unless the caller gives one.
  QvfsGetContentSummaryBatchInnerCall other(options());
  // The token is made when the call object is built, so two objects differ before either is sent.
  EXPECT_NE(*other.getRequest()->getRequestToken(), *call.getRequest()->getRequestToken());
  other.setRequestToken(call.getRequest()->getRequestToken());
  EXPECT_EQ(*other.getRequest()->getRequestToken(), *call.getRequest()->getRequestToken());

  // Pages of 2: the rest comes from polls, the kind sent by name.
  size_t details = first->resultList->size();
  auto token = first->nextContinuationToken;
  bool truncated = first->truncated;
  LogCapture capture;
  Verbosity verbosity(3);
  // Each page supplies the token for the next one, and the job id stays that of the first answer.
  // With three tasks, the submission brings two details and one poll brings the third. A failed
  // step ends the test at once, so the loop cannot go on with an old token.
  while (truncated) {
    QvfsGetBatchJobResultInnerCall poll(options());
    poll.setJobType(QvfsBatchJobType_GET_CONTENT_SUMMARY);
    poll.setJobId(first->jobId);
    poll.setContinuationToken(token);
    poll.execute(c);
    ASSERT_TRUE(c->isOk()) << msg(c);
    // The kind is sent by name, while the log line checked below shows it as the number 2.
    EXPECT_EQ(param(last(), "jobType"), "GET_CONTENT_SUMMARY");
    auto page = std::dynamic_pointer_cast<QvoGetContentSummaryBatchResult>(poll.getResult());
    ASSERT_NE(page, nullptr);
    details += page->resultList->size();
    token = page->nextContinuationToken;
    truncated = page->truncated;
  }
  EXPECT_EQ(details, 3u);
  EXPECT_TRUE(capture.contains("GetBatchJobResult with jobType 2 jobId " + *first->jobId)) << capture.text();

  // A poll of the wrong kind is the service's error; no result.
  QvfsGetBatchJobResultInnerCall wrong(options());
  // The job exists but was submitted as a summary batch, so the error concerns the kind and not
  // the job id.
  wrong.setJobType(QvfsBatchJobType_REMOVE);
  wrong.setJobId(first->jobId);
  wrong.setContinuationToken(str(""));
  wrong.execute(c);
  EXPECT_FALSE(c->isOk());
  EXPECT_EQ(wrong.getResult(), nullptr);
}

// ---- gateway credentials

TEST_F(CallFixture, GatewayTokenIsAGetWithItsQueryOnly) {
  LogCapture capture;
  Verbosity verbosity(3);
  auto c = ctx();
  QvfsGatewayGetAssumeRoleTokenCall call(options());
  call.setAccountId(str("1000"));
  // This value also appears in the log lines, where it stands in the place of the bucket.
  call.setInternalDstId(str("data-bucket"));
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  // The service's own record of what it issued, against which the parsed credentials are compared.
  const auto issued = ns.gatewayCredentials();
  ASSERT_EQ(issued.size(), 1u);
  ASSERT_NE(call.getCredentialInfo(), nullptr);
  EXPECT_EQ(*call.getCredentialInfo()->getAccessKeyId(), issued[0].accessKeyId);
  EXPECT_EQ(call.getExpiration(), issued[0].expirationMs);
  const auto journal = ns.server(0).journal();
  ASSERT_FALSE(journal.empty());
  // The query alone (in no fixed order), no body, no "dfs".
  auto params = last().parameters;
  // Sorted by name, because the order of the query's parts is not part of the contract.
  std::sort(params.begin(), params.end());
  // The operation's name is itself a parameter without a value, and it replaces the usual request
  // type.
  EXPECT_EQ(params, (Params{{"AccountId", "1000"}, {"GatewayGetAssumeRoleToken", ""}, {"InternalDstId", "data-bucket"}}));
  EXPECT_EQ(journal.back().method, "GET");
  EXPECT_EQ(journal.back().bodySize, 0u);
  EXPECT_EQ(journal.back().target.find("dfs"), std::string::npos) << journal.back().target;
  EXPECT_TRUE(capture.contains("Gateway GetAssumeRoleToken from bucket data-bucket uid 1000")) << capture.text();
  EXPECT_TRUE(capture.contains("Successfully GetAssumeRoleToken from bucket data-bucket dur")) << capture.text();
  // Checked at verbosity 3, where both the start and the success line are written, so the verbose
  // lines are covered too.
  EXPECT_TRUE(capture.linesWithAny({issued[0].secret, issued[0].securityToken}).empty());

  // Empty ids are left out.
  QvfsGatewayGetAssumeRoleTokenCall bare(options());
  // One id is set to an empty text and the other is not set at all. Both are left out in the same
  // way.
  bare.setAccountId(str(""));
  bare.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{std::string("GatewayGetAssumeRoleToken"), std::string()}}));
}

TEST_F(CallFixture, GatewayRepliesThatFailKeepTheSecretOut) {
  // Two recognisable texts that the rest of the test searches for in messages and log lines.
  const std::string secret = "SECRET-abc123";
  const std::string token = "TOKEN-xyz789";
  const std::string creds = "\"AccessKeyId\":\"STS.k\",\"AccessKeySecret\":\"" + secret +
                            "\",\"SecurityToken\":\"" + token + "\",\"Expiration\":\"2024-01-02T03:04:05.250Z\"";
  // Fractional seconds are accepted; the expiry is kept to the second.
  ns.addReplyFaults("GatewayGetAssumeRoleToken",
                    {NamespaceReplyFault::body("{\"RequestId\":\"r1\",\"Credentials\":{" + creds + "}}")});
  auto c = ctx();
  QvfsGatewayGetAssumeRoleTokenCall ok(options());
  ok.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  // The fraction of .250 is dropped and not rounded or kept, so the milliseconds end in 000.
  EXPECT_EQ(ok.getExpiration(), 1704164645000);

  // Each body fails at another stage of reading, and each carries at least one of the two texts.
  // An error that quoted the reply would therefore be noticed at every stage.
  const std::string bodies[] = {
      "not json " + secret + " " + token,                        // not JSON
      "{\"RequestId\":\"r2\",\"Note\":\"" + secret + "\"}",     // no credentials object
      "{\"RequestId\":\"r3\",\"Other\":\"" + token + "\",\"Credentials\":5}",  // no object member
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    ns.addReplyFaults("GatewayGetAssumeRoleToken", {NamespaceReplyFault::body(body)});
    LogCapture capture;
    Verbosity verbosity(3);
    // A context for each body keeps its message apart from those of the other bodies and of the
    // successful call.
    auto failed = ctx();
    QvfsGatewayGetAssumeRoleTokenCall call(options());
    call.execute(failed);
    EXPECT_FALSE(failed->isOk());
    EXPECT_EQ(call.getCredentialInfo(), nullptr);
    EXPECT_EQ(msg(failed).find(secret), std::string::npos) << msg(failed);
    EXPECT_EQ(msg(failed).find(token), std::string::npos) << msg(failed);
    EXPECT_TRUE(capture.linesWithAny({secret, token}).empty()) << capture.text();
    // The failure is still reported with a reason, so keeping the reply's contents out of the log
    // does not hide the error itself.
    EXPECT_TRUE(capture.contains("execute failed to parse response, err=")) << capture.text();
  }
}

// Append reopens a closed file for its holder and hands back its last block; a missing file is
// the service's not-found, after which a writer creates.
TEST_F(CallFixture, AppendReopensAClosedFile) {
  ns.putDirectory("bucket", "/d");
  // The last block is only partly filled, which is the case where an appending writer has to
  // continue inside an existing block.
  ns.putFileBlocks("bucket", "/d/f", {1024, 10});
  auto c = ctx();
  QvfsAppendFileCall append(options());
  append.setPath(str("/d/./f"));
  append.setFlag(4);
  append.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}, {"clientName", "client-1"}, {"flag", "4"}}));
  ASSERT_NE(append.getResponse()->getFileStatus(), nullptr);
  ASSERT_NE(append.getResponse()->getLastBlock(), nullptr);
  // 10 is the length of the second block. The writer needs it to know where the new data begins.
  EXPECT_EQ(append.getResponse()->getLastBlock()->getNumBytes(), 10);
  // Reopening takes the lease again for the calling client, just as creating the file does.
  EXPECT_EQ(ns.leaseHolder("bucket", "/d/f"), "client-1");

  QvfsAppendFileCall missing(options());
  missing.setPath(str("/d/none"));
  missing.execute(c);
  EXPECT_EQ(c->getErrCode(), 3001) << msg(c);
  // A flag that was not set is sent as -1 and not left out. The request did reach the service, so
  // the error is the service's answer.
  EXPECT_EQ(param(last(), "flag"), "-1");
}

// A client that cannot be had stops a call before anything is sent; the listing says nothing.
TEST_F(CallFixture, NoClientSendsNothing) {
  ns.putDirectory("bucket", "/d");
  auto o = options();
  // Without credential options no client can be built, so the calls fail before they reach the
  // network.
  o->setCredentialProviderOptions(nullptr);
  LogCapture capture;
  auto c = ctx();
  QvfsDeleteInnerCall remove(o);
  remove.setPath(str("/d"));
  remove.execute(c);
  EXPECT_FALSE(c->isOk());
  EXPECT_TRUE(capture.contains("getHttpClient failed")) << capture.text();

  // A second capture, begun after the removal's warning, so that warning cannot be found when the
  // listing is checked.
  LogCapture quiet;
  auto c2 = ctx();
  QvfsGetListingCall listing(o);
  listing.setPath(str("/d"));
  listing.execute(c2);
  // The listing still fails through its context. Only the log line is missing, so its caller has
  // to look at the status.
  EXPECT_FALSE(c2->isOk());
  EXPECT_FALSE(quiet.contains("getHttpClient failed")) << quiet.text();
  // Counted at the server, so a request that failed before the service logged it would be noticed
  // as well.
  EXPECT_EQ(ns.server(0).countRequests("*"), 0u);
  EXPECT_TRUE(ns.exists("bucket", "/d"));
}

}  // namespace nscalls
