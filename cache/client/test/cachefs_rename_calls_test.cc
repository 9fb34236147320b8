// The rename through the cache: both paths checked, the client rename table rebuilt as the
// namespace's rename request (only header, paths, append name and ignore hidden travel), and the
// service's answers turned into a result and a status.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cachefs_rename_fixture.h"
#include "call/qvfsx_rename_call.h"
#include "corecall/fs/qvfsx_client_rename_object_call.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "testing/log_capture.h"

namespace cachefs_rename_calls_test {

using cachefs_rename::converted;
using cachefs_rename::RenameCluster;
using cachefs_rename::str;
using qvtest::CacheFault;
using qvtest::CacheService;

// The method id serves both to pick the recorded requests and to aim the injected faults.
constexpr int kRename = 3003;

// The tests fill this by position, so the member order matters: Flags{false, true, true, 17, true}
// means ignore hidden, prefix move, a batch of 17 and atomic. Reordering the two leading members
// would still compile and change what is tested.
struct Flags {
  bool appendName = false;
  bool ignoreHidden = false;
  bool prefixMove = false;
  int32_t batchSize = 0;
  bool atomic = false;
};

// Holds copies of everything a check needs, because the next rename clears the cluster's logs.
struct Outcome {
  bool result = false;
  int32_t code = 0;
  std::string message;
  std::vector<qvtest::CacheFsRequest> sent;
};

class CacheFsRenameCallTest : public cachefs_rename::RenameSuite {
 protected:
  // Clears the logs, runs one rename on a new handle context and gathers what it left. `sent` thus
  // holds this call's requests alone, and no status is carried over from an earlier call. With
  // `connected` false the handle belongs to the offline store, while the requests are still looked
  // up at the same cluster.
  static Outcome rename(const std::string& src, const std::string& dst, const Flags& f = {}, bool connected = true) {
    _cluster->clearLogs();
    auto ctx = connected ? _cluster->handle() : _cluster->offlineHandle();
    auto call = std::make_shared<QvfsxRenameCall>();
    // An empty source stands for one that was not set and goes in as a null pointer. The
    // destination is passed on as it is.
    call->setSrcPath(src.empty() ? nullptr : str(src));
    call->setDstPath(str(dst));
    call->setAppendName(f.appendName);
    call->setIgnoreHidden(f.ignoreHidden);
    call->setPrefixMove(f.prefixMove);
    call->setBatchSize(f.batchSize);
    call->setAtomicRename(f.atomic);
    call->execute(ctx);
    Outcome o;
    o.result = call->getResult();
    o.code = ctx->getErrCode();
    // A null message becomes an empty string, so that the checks can compare and search it freely.
    o.message = ctx->getErrMsg() ? *ctx->getErrMsg() : "";
    o.sent = _cluster->fake.ns.requests(kRename);
    return o;
  }

};

// Slots written in a table: a vtable of 4 + 2n bytes has n slots, trailing absent ones trimmed.
int slotsOf(const std::string& bytes) {
  const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(bytes.data());
  // The first two bytes of the vtable are its own size, low byte first. They are put together by
  // hand, which works on either byte order. A size of 14 gives 14 / 2 - 2 = 5 slots.
  return (table->GetVTable()[0] | (table->GetVTable()[1] << 8)) / 2 - 2;
}

TEST_F(CacheFsRenameCallTest, MovesTheTreeWithTheRebuiltRequest) {
  // The fake namespace is filled under the converted path, since that is the form in which the
  // rename request names it.
  ns().putFile(converted("vos://bkt/dist/a/f"), 3);
  const Outcome o = rename("vos://bkt/dist/a", "vos://bkt/dist/b",
                           Flags{false, true, true, 17, true});
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.code, 0) << o.message;
  // The rename names only the directory, so the file beneath it must have moved along.
  EXPECT_TRUE(ns().filelet(converted("vos://bkt/dist/b/f")));
  EXPECT_FALSE(ns().filelet(converted("vos://bkt/dist/a/f")));
  ASSERT_EQ(o.sent.size(), 1u);
  // The converted paths and the one flag that has a field; prefix move, batch size, copy part size
  // and the atomic flag have none, and no slot past ignoreHidden is written.
  const std::map<std::string, std::string> expected = {{"srcPath", converted("vos://bkt/dist/a")},
                                                       {"dstPath", converted("vos://bkt/dist/b")},
                                                       {"ignoreHidden", "1"}};
  // The whole map is compared, so an extra field fails as well. appendName was false and is
  // therefore absent.
  EXPECT_EQ(o.sent[0].fields, expected);
  // The header, the two paths, append name and ignore hidden make five slots.
  EXPECT_LE(slotsOf(o.sent[0].attachment), 5);
}

TEST_F(CacheFsRenameCallTest, FlagsWithoutAFieldLeaveTheRequestBytesAlone) {
  // No file is ever put at this source, so the renames change nothing in the namespace and can be
  // repeated with the same paths.
  const std::string src = "vos://bkt/dist/none";
  const Outcome plain = rename(src, "vos://bkt/dist/x");
  // Each entry differs from the plain call only in flags that have no field: prefix move, then a
  // batch size of 1000, then atomic, then all three together with a batch size of -1.
  const std::vector<Flags> others = {{false, false, true, 0, false}, {false, false, false, 1000, false},
                                     {false, false, false, 0, true}, {false, false, true, -1, true}};
  ASSERT_EQ(plain.sent.size(), 1u);
  for (const Flags& f : others) {
    const Outcome o = rename(src, "vos://bkt/dist/x", f);
    ASSERT_EQ(o.sent.size(), 1u);
    // Raw bytes are compared and not the decoded fields, so a value in a slot that the fake does
    // not decode would show up too.
    EXPECT_EQ(o.sent[0].attachment, plain.sent[0].attachment)
        << "prefixMove " << f.prefixMove << " batch " << f.batchSize << " atomic " << f.atomic;
  }
  // Append name and ignore hidden do travel.
  const Outcome append = rename(src, "vos://bkt/dist/x", Flags{true, false, false, 0, false});
  ASSERT_EQ(append.sent.size(), 1u);
  EXPECT_EQ(append.sent[0].fields.at("appendName"), "1");
}

// `answer` is the service's code and `code` the status left on the handle. In these cases a
// service error reaches the handle less 10000, so 14109 becomes 4109 and 13005 becomes 3005, while
// the transport code 2001 becomes 2000.
struct AnswerCase {
  const char* name;
  int answer;  // the namespace's code for the source; 0: the fake's own answer
  bool rpcError;
  bool result;
  int32_t code;
  const char* message;  // a part of the status message; null: not checked
};

TEST_F(CacheFsRenameCallTest, ServiceAnswersBecomeResultAndStatus) {
  // The rows fall into three groups. 14107 counts as a done rename. The next five codes give a
  // false result but status 0, so a caller learns of them from the result alone. The last three
  // give a false result and an error status with its message.
  const AnswerCase cases[] = {
      {"same file", 14107, false, true, 0, nullptr},
      {"not found", 13001, false, false, 0, nullptr},
      {"14101", 14101, false, false, 0, nullptr},
      {"destination is a file", 14105, false, false, 0, nullptr},
      {"same directory", 14106, false, false, 0, nullptr},
      {"14114", 14114, false, false, 0, nullptr},
      {"directory not empty", 14109, false, false, 4109, "Injected error 14109"},
      {"io error", 13005, false, false, 3005, "Injected error 13005"},
      {"transport failure", 2001, true, false, 2000, "nss down"},
  };
  const std::string src = "vos://bkt/dist/answer/f";
  for (const AnswerCase& c : cases) {
    // The source is put back for each case, so that no row depends on what the one before it did
    // to the file.
    ns().putFile(converted(src));
    if (c.rpcError) {
      // Code 0 takes the injected answer off the path, leaving the transport fault as the only
      // thing that can fail this case.
      ns().failPath(converted(src), 0);
      _cluster->fake.cluster.addFault(CacheService::kNamespace, kRename, CacheFault::rpcError(c.answer, "nss down"));
    } else {
      ns().failPath(converted(src), c.answer);
    }
    const Outcome o = rename(src, "vos://bkt/dist/answer/g");
    // Both kinds of injection are removed before the checks, because every row uses the same
    // source path.
    ns().failPath(converted(src), 0);
    _cluster->fake.cluster.clearFaults();
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.message;
    if (c.message) {
      EXPECT_NE(o.message.find(c.message), std::string::npos) << c.name << ": " << o.message;
    }
    // Seeing the request at the cluster, transport failure included, shows that a false result
    // came from the service's side and not from a refusal in the client.
    EXPECT_TRUE(_cluster->received(kRename)) << c.name;
  }
}

TEST_F(CacheFsRenameCallTest, TheNamespaceTreeAnswersAsResults) {
  ns().putFile(converted("vos://bkt/dist/tree/f"));
  ns().putFile(converted("vos://bkt/dist/tree/g"));
  ns().putDirectory(converted("vos://bkt/dist/tree/d"));
  struct Case {
    const char* src;
    const char* dst;
    bool result;
  };
  // The rows share one tree, so their order matters. The first four leave f in place; the last
  // moves it into d and has to stay at the end.
  const Case cases[] = {
      {"vos://bkt/dist/tree/f", "vos://bkt/dist/tree/f", true},    // the same file counts as done
      {"vos://bkt/dist/tree/f", "vos://bkt/dist/tree/g", false},   // destination exists as a file
      {"vos://bkt/dist/tree/d", "vos://bkt/dist/tree/d", false},   // the same directory
      {"vos://bkt/dist/tree/none", "vos://bkt/dist/tree/h", false},  // unknown source
      {"vos://bkt/dist/tree/f", "vos://bkt/dist/tree/d", true},    // into the directory
  };
  for (const Case& c : cases) {
    const Outcome o = rename(c.src, c.dst);
    EXPECT_EQ(o.result, c.result) << c.src << " -> " << c.dst;
    // Even the three refused renames leave status 0: the namespace's "no" is a result here, not an
    // error.
    EXPECT_EQ(o.code, 0) << c.src << " -> " << c.dst << ": " << o.message;
  }
  EXPECT_TRUE(ns().filelet(converted("vos://bkt/dist/tree/d/f")));
}

TEST_F(CacheFsRenameCallTest, RefusedPathsSendNothing) {
  struct Case {
    const char* name;
    std::string src;
    std::string dst;
    bool connected;
    int32_t code;
    const char* message;
  };
  // Each row stops at a check made before the request goes out. Only the unconnected row uses the
  // offline handle; its paths are the ones that the first test renames with success.
  const Case cases[] = {
      {"other bucket", "vos://bkt/dist/a", "vos://other/dist/a", true, 4001,
       "Rename operation on different bucket is not allowed."},
      {"out of a CACHE_ONLY set", "vos://bkt/dht-only/a", "vos://bkt/dist/a", true, 3005,
       "Cache set unsupport: src path is under cache set with CACHE_ONLY or WRITE_ASYNC policy, which can only be "
       "renamed within its own cache set"},
      {"not connected", "vos://bkt/dist/a", "vos://bkt/dist/b", false, 1007, "server not connected"},
      {"no source", "", "vos://bkt/dist/b", true, 4112, "Input path is empty."},
      {"unserved scheme", "ftp://host/a", "ftp://host/b", true, 1002, "Scheme ftp not supported"},
  };
  for (const Case& c : cases) {
    const Outcome o = rename(c.src, c.dst, {}, c.connected);
    EXPECT_FALSE(o.result) << c.name;
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.message;
    // The message is compared whole, unlike in the answer cases above, where a part is enough.
    EXPECT_EQ(o.message, c.message) << c.name;
    // The log is cleared inside rename, so an entry could only come from this very call.
    EXPECT_FALSE(_cluster->received(kRename)) << c.name;
  }
}

// The client call on its own, as the rename call drives it.
class CacheFsRenameObjectCallTest : public CacheFsRenameCallTest {
 protected:
  // There is no handle context here, so code, message and reply are read from the returned
  // request. waitFinish comes before the return so that these are final when a test looks at them.
  static std::shared_ptr<QvfsxSimpleRequest> run(const std::shared_ptr<QvfsxCltRenameRequestProto>& table) {
    _cluster->clearLogs();
    auto call = std::make_shared<QvfsxClientRenameObjectCall>(_cluster->store->getInternalSystem());
    auto request = std::make_shared<QvfsxSimpleRequest>(table);
    call->setRequestObject(request);
    call->execute();
    call->waitFinish();
    return request;
  }
  // `atomic` has three states: no value leaves the info out altogether, which is not the same as
  // sending it with false. A table without a header is otherwise complete.
  static std::shared_ptr<QvfsxCltRenameRequestProto> table(bool header, std::optional<bool> atomic) {
    auto t = std::make_shared<QvfsxCltRenameRequestProto>();
    if (header) t->setRequestHeaderData(QvfsxCallCommon2::makeHeaderData(_cluster->context()));
    t->setSrcPath(str(converted("vos://bkt/dist/direct/a")));
    t->setDstPath(str(converted("vos://bkt/dist/direct/b")));
    t->setCopyPartSize(1 << 20);
    if (atomic) {
      auto info = std::make_shared<QvfsxAtomicRenameInfoProto>();
      info->setAtomicRename(*atomic);
      t->setAtomicRenameInfoData(info->encode());
    }
    return t;
  }
};

TEST_F(CacheFsRenameObjectCallTest, WithoutHeaderNothingIsSent) {
  // Paths and atomic info are filled in, so the missing header is the only reason to refuse. The
  // code read from the request keeps its five digits.
  auto request = run(table(false, false));
  EXPECT_EQ(request->getErrorCode(), 11002);
  ASSERT_NE(request->getErrorMessage(), nullptr);
  EXPECT_EQ(*request->getErrorMessage(), "Client RequestHeader is null");
  EXPECT_FALSE(_cluster->received(kRename));
}

TEST_F(CacheFsRenameObjectCallTest, MissingAtomicInfoIsSentAsFalseAfterAWarning) {
  ns().putFile(converted("vos://bkt/dist/direct/a"));
  qvo::testing::LogCapture log;
  auto without = run(table(true, std::nullopt));
  EXPECT_TRUE(log.contains("atomic rename info is missing, using default atomicRename: 0"));
  // Success: no code and no reply bytes.
  EXPECT_EQ(without->getErrorCode(), 0);
  EXPECT_EQ(without->getReplyBytes(), nullptr);
  // Taken before the second run, because run clears the recorded requests.
  const auto sentWithout = ns().requests(kRename);

  // The first run moved the file away, so the source is put back. Only the request bytes of the
  // second run are compared, not its outcome.
  ns().putFile(converted("vos://bkt/dist/direct/a"));
  // A second capture that starts after the first run, so the earlier warning cannot be found in
  // it.
  qvo::testing::LogCapture quiet;
  run(table(true, true));
  EXPECT_FALSE(quiet.contains("atomic rename info is missing"));
  const auto sentWith = ns().requests(kRename);
  ASSERT_EQ(sentWithout.size(), 1u);
  ASSERT_EQ(sentWith.size(), 1u);
  // One table had no atomic info and the other had true, yet the bytes are equal: the flag ends at
  // the client.
  EXPECT_EQ(sentWith[0].attachment, sentWithout[0].attachment);
}

}  // namespace cachefs_rename_calls_test
