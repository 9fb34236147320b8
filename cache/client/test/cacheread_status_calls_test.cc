// The status client calls and the four status calls against the fake cache cluster: what each
// sends (the client table's bytes unchanged, the converted path, the extended flag), the
// get-attribute metrics, a request without a header, and the exported results: status, link
// status, link target and file length, each name mapped back to the caller's form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cacheread_status_fixture.h"
#include "call/qvfsx_status_calls.h"
#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_cache_set_info.h"
#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "core/qvo_permission.h"
#include "corecall/fs/qvfsx_client_status_calls.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "format/qvfsx_path.h"
#include "testing/log_capture.h"

namespace cacheread_status_calls_test {

using cacheread_status::kNamespaceSize;
using cacheread_status::kRingSize;
using cacheread_status::roadSet;
using cacheread_status::str;
using qvtest::CacheService;

// Fixture with two ways into the code under test. Its helpers build client calls that a test may
// still alter before execute, while other tests run the outer status calls on a handle context.
// All of them work on the shared world, so tests that count requests clear its logs or compare
// with an earlier count.
class CacheReadStatusCallsTest : public cacheread_status::StatusWorldTest {
 protected:
  // Builds the cache set that a client call is given in place of looking one up. Its name comes
  // from roadSet, as do the key prefixes, so the numbers must agree with the key:
  // road-s0-p1/no-header goes with strategy 0 and policy 1.
  static std::shared_ptr<QvfsxCacheSetInfo> setOf(int strategy, int policy) {
    auto set = std::make_shared<QvfsxCacheSetInfo>();
    set->setName(str(roadSet(strategy, policy)));
    set->setCacheStrategy(static_cast<QvfsxCacheStrategy>(strategy));
    set->setMetaPolicy(static_cast<QvfsxMetaPolicy>(policy));
    return set;
  }

  // A client call on the cache URL of `key`, set up as the status calls set it up, not executed.
  template <typename Call, typename Table>
  static std::shared_ptr<Call> clientCall(const std::string& key, int strategy, int policy, bool withHeader = true,
                                          bool lsExtended = false) {
    auto table = std::make_shared<Table>();
    table->setPath(str(world->cacheUrl(key)));
    table->setLsExtended(lsExtended);
    // The header is left out only for the test of its absence; without it execute ends with code
    // 11002.
    if (withHeader) table->setRequestHeaderData(QvfsxClientCallBase::make_request_header_data("alice"));
    auto call = std::make_shared<Call>(world->runtime);
    call->setRequestObject(std::make_shared<QvfsxSimpleRequest>(table));
    call->setCacheSet(setOf(strategy, policy));
    // The path is set on the table and on the call separately. The table is what travels to a
    // peer, while the backend road looks up its file store by the call's path, so a test can
    // change one without the other.
    call->setPath(std::make_shared<QvfsxPath>(str(world->cacheUrl(key))));
    return call;
  }

  // The object-status (link false) or link-status client call.
  static std::shared_ptr<QvfsxClientStatusCallBase> clientCall(bool link, const std::string& key, int strategy,
                                                               int policy, bool withHeader = true,
                                                               bool lsExtended = false) {
    // Both kinds are returned as their common base, so a test can loop over link. The template
    // above cannot deduce Call and Table from its arguments, so a plain clientCall with a leading
    // bool always lands here.
    if (link) {
      return clientCall<QvfsxClientGetLinkStatusCall, QvfsxCltLinkStatusRequestProto>(key, strategy, policy,
                                                                                      withHeader, lsExtended);
    }
    return clientCall<QvfsxClientGetObjectStatusCall, QvfsxCltStatusRequestProto>(key, strategy, policy, withHeader,
                                                                                  lsExtended);
  }
};

// Both calls are otherwise complete, with path, cache set and a stored file, so the missing header
// is the only reason left for the refusal.
TEST_F(CacheReadStatusCallsTest, RequestWithoutHeaderIsRefusedBeforeAnything) {
  qvo::testing::LogCapture log;
  world->putFile("road-s0-p1/no-header");
  for (bool link : {false, true}) {
    auto call = clientCall(link, "road-s0-p1/no-header", 0, 1, false);
    call->execute();
    call->waitFinish();
    EXPECT_EQ(call->getRequestObject()->getErrorCode(), 11002);
    EXPECT_EQ(*call->getRequestObject()->getErrorMessage(), "Client RequestHeader is null");
  }
  // The line logged on receiving a call is missing as well, which places the refusal ahead of that
  // log line and of any question to the namespace.
  EXPECT_FALSE(log.contains("Receive get status call"));
  EXPECT_TRUE(world->fs.ns.requests().empty());
}

// The namespace and the storage node receive the client table as the caller encoded it; only a
// successful namespace question counts as one get-attribute operation.
TEST_F(CacheReadStatusCallsTest, QuestionsTravelUnchangedAndCountGetAttributes) {
  // The metrics system is a single instance whose counters outlive a case, so the test compares
  // differences and not totals.
  auto metrics = QvfsxClientMetricsSystem::getInstance();
  metrics->initMetrics(true);
  // service and method name the peer and the question expected there; counted is the growth of the
  // get-attribute counter, not its value.
  struct Case {
    const char* name;
    bool link;
    int strategy;
    CacheService service;
    int method;
    bool known;  // the peer knows the file
    int32_t code;
    int64_t counted;
  };
  // Strategy 0 asks the namespace and strategy 1 the storage node on the ring. The ring cases
  // succeed and still count 0, and the refused one counts 0 because its question failed with
  // 13001.
  const Case cases[] = {
      {"status at the namespace", false, 0, CacheService::kNamespace, 3009, true, 0, 1},
      {"link status at the namespace", true, 0, CacheService::kNamespace, 3045, true, 0, 1},
      {"refused at the namespace", false, 0, CacheService::kNamespace, 3009, false, 13001, 0},
      {"status on the ring", false, 1, CacheService::kStorage, 2016, true, 0, 0},
      {"link status on the ring", true, 1, CacheService::kStorage, 2017, true, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The running number gives every case a key of its own, so the refused case cannot find a file
    // stored by an earlier one.
    const std::string key = roadSet(c.strategy, 1) + "/travel-" + std::to_string(n++);
    world->putFile(key, c.known, c.known, false);
    world->clearLogs();
    // Keeping must be switched on before execute, or there would be no request bytes to compare
    // afterwards.
    world->fs.cluster.keepRequests(c.service, c.method);
    const auto before = world->fs.cluster.requests(c.service, c.method).size();
    const int64_t counted = metrics->counterValue(QvfsxClientMetricsSystem::kDistGetAttrOpNum);
    auto call = clientCall(c.link, key, c.strategy, 1, true, true);
    call->execute();
    call->waitFinish();
    EXPECT_EQ(call->getRequestObject()->getErrorCode(), c.code);
    EXPECT_TRUE(call->isLsExtended());
    const auto sent = world->fs.cluster.requests(c.service, c.method);
    // Exactly one new request is required before sent.back() is taken, so the bytes compared below
    // are those of this call.
    ASSERT_EQ(sent.size(), before + 1);
    // The table is encoded again after the call has run. Equal bytes show both that the peer got
    // the table as it stands and that execute did not alter it.
    EXPECT_EQ(sent.back(), *call->getRequestObject()->prepareRequest());
    EXPECT_EQ(metrics->counterValue(QvfsxClientMetricsSystem::kDistGetAttrOpNum) - counted, c.counted);
    if (c.code == 0) {
      ASSERT_NE(call->getResult(), nullptr);
      // The expected size follows the peer that was asked, so an answer taken from the wrong one
      // shows up here.
      EXPECT_EQ(call->getResult()->getInode()->getFileSize(), c.strategy == 0 ? kNamespaceSize : kRingSize);
    } else {
      EXPECT_EQ(call->getResult(), nullptr);
    }
  }
}

// A backend road to a scheme no file store serves fails with the lookup's code, after a WARNING.
TEST_F(CacheReadStatusCallsTest, BackendRoadWithoutFileStoreFailsWithTheLookupsCode) {
  qvo::testing::LogCapture log;
  for (bool link : {false, true}) {
    auto call = clientCall(link, "road-s0-p0/nowhere", 0, 0);
    // Only the call's path is replaced; the table still names the cache URL. The scheme ftp has no
    // file store, so the lookup itself fails.
    call->setPath(std::make_shared<QvfsxPath>(str("ftp://host/x")));
    call->execute();
    call->waitFinish();
    EXPECT_EQ(call->getRequestObject()->getErrorCode(), 13006);
    EXPECT_EQ(call->getResult(), nullptr);
  }
  EXPECT_TRUE(log.contains("Failed to get filestore for ftp://host/x"));
  // No object operation was recorded, so both calls ended at the lookup and never reached a store.
  EXPECT_TRUE(world->objects.operations().empty());
}

// Each call's table carries the converted path; the two status calls carry the caller's
// extended flag, link target and file length never do.
TEST_F(CacheReadStatusCallsTest, TablesCarryConvertedPathAndTheirExtendedFlag) {
  const std::string key = roadSet(0, 1) + "/flags";
  world->putFile(key);
  const std::string asked = "vos://alpha/" + key;
  // run hides the call's type, because the link target and file length calls are given no extended
  // flag to set. The functions capture asked by reference, which is sound as long as they run
  // within this test.
  struct Case {
    const char* name;
    int method;
    std::function<void(const std::shared_ptr<QvfsxStoreHandleCtx>&)> run;
    const char* extended;  // the field as the namespace read it; "" when not written
  };
  // Link status and link target share method 3045, file status and file length share 3009. Within
  // each pair only the flag tells the two requests apart.
  const Case cases[] = {
      {"file status", 3009,
       [&](const auto& ctx) {
         auto c = cacheread_status::statusCall(false, asked);
         c->setLsExtended(true);
         c->execute(ctx);
       },
       "1"},
      {"link status", 3045,
       [&](const auto& ctx) {
         auto c = cacheread_status::statusCall(true, asked);
         c->setLsExtended(true);
         c->execute(ctx);
       },
       "1"},
      {"link target", 3045,
       [&](const auto& ctx) {
         auto c = std::make_shared<QvfsxGetLinkTargetCall>();
         c->setPath(str(asked));
         c->execute(ctx);
       },
       ""},
      {"file length", 3009,
       [&](const auto& ctx) {
         auto c = std::make_shared<QvfsxGetFileLengthCall>();
         c->setPath(str(asked));
         c->execute(ctx);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing before each case is what allows exactly one request to be expected below.
    world->clearLogs();
    auto ctx = world->handle();
    c.run(ctx);
    // The message may be null on success, so it is tested before it is printed.
    EXPECT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    const auto sent = world->fs.ns.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method_id, c.method);
    EXPECT_EQ(sent[0].path, world->cacheUrl(key));
    const auto it = sent[0].fields.find("lsExtended");
    // A field that was not written compares as the empty text, which keeps an absent flag apart
    // from one written as false.
    EXPECT_EQ(it == sent[0].fields.end() ? "" : it->second, c.extended);
  }
}

// One link is asked in three ways: its own status, its target, and the status of what it points
// to. Each call gets a new handle, so a result code belongs to that call alone.
TEST_F(CacheReadStatusCallsTest, SymbolicLinkStatusTargetAndFollowedStatus) {
  const std::string dir = roadSet(0, 1);
  world->fs.ns.putFile(world->cacheUrl(dir + "/target"), 5);
  world->fs.ns.putSymlink(world->cacheUrl(dir + "/link"), "/" + dir + "/target");
  const std::string link = "vos://alpha/" + dir + "/link";

  auto linkStatus = std::make_shared<QvfsxGetFileLinkStatusCall>();
  linkStatus->setPath(str(link));
  auto ctx = world->handle();
  linkStatus->execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  ASSERT_NE(linkStatus->getResult(), nullptr);
  EXPECT_EQ(linkStatus->getResult()->type, QVO_FILE_TYPE_SYMLINK);
  // The status names the link itself, as the caller wrote it; only the symlink field names the
  // target.
  EXPECT_EQ(*linkStatus->getResult()->path->toString(), link);
  EXPECT_EQ(*linkStatus->getResult()->symlink->toString(), "vos://alpha/" + dir + "/target");

  auto target = std::make_shared<QvfsxGetLinkTargetCall>();
  target->setPath(str(link));
  ctx = world->handle();
  target->execute(ctx);
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(target->getResult(), nullptr);
  EXPECT_EQ(*target->getResult(), "vos://alpha/" + dir + "/target");

  // The followed status is the target's, under the name the caller asked.
  auto followed = std::make_shared<QvfsxGetFileStatusCall>();
  followed->setPath(str(link));
  ctx = world->handle();
  followed->execute(ctx);
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(followed->getResult(), nullptr);
  EXPECT_EQ(followed->getResult()->type, QVO_FILE_TYPE_FILE);
  // The length 5 was given to the target alone, so it proves that the link was followed although
  // the path still shows the link's name.
  EXPECT_EQ(followed->getResult()->length, 5);
  EXPECT_EQ(*followed->getResult()->path->toString(), link);

  // The link target of a plain file is the root of its status path.
  auto plain = std::make_shared<QvfsxGetLinkTargetCall>();
  plain->setPath(str("vos://alpha/" + dir + "/target"));
  ctx = world->handle();
  plain->execute(ctx);
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(plain->getResult(), nullptr);
  // No link text exists here, so only scheme, authority and a slash remain. A caller cannot tell a
  // plain file from a link by checking for a null result.
  EXPECT_EQ(*plain->getResult(), "vos://alpha/");

  // A dangling link has a link status and a target, but no followed status.
  world->fs.ns.putSymlink(world->cacheUrl(dir + "/dangling"), "/" + dir + "/gone");
  auto dangling = std::make_shared<QvfsxGetFileStatusCall>();
  dangling->setPath(str("vos://alpha/" + dir + "/dangling"));
  ctx = world->handle();
  dangling->execute(ctx);
  // This is the code a missing file gives in the file length test as well: the link exists, but
  // following it ends at nothing.
  EXPECT_EQ(ctx->getErrCode(), 3001);
  EXPECT_EQ(dangling->getResult(), nullptr);
}

// The directory is stored under its cache URL, and its status must come back marked as a directory
// and under the caller's name.
TEST_F(CacheReadStatusCallsTest, DirectoryStatusFromTheNamespace) {
  world->fs.ns.putDirectory(world->cacheUrl(roadSet(0, 1) + "/dir"));
  auto call = std::make_shared<QvfsxGetFileStatusCall>();
  call->setPath(str("vos://alpha/" + roadSet(0, 1) + "/dir"));
  auto ctx = world->handle();
  call->execute(ctx);
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(call->getResult(), nullptr);
  EXPECT_TRUE(call->getResult()->isDir());
  EXPECT_EQ(*call->getResult()->path->toString(), "vos://alpha/" + roadSet(0, 1) + "/dir");
}

// A status from the hash ring whose inode names neither type nor permission.
TEST_F(CacheReadStatusCallsTest, RingStatusWithoutTypeOrPermissionExportsTheDefaults) {
  const std::string key = roadSet(1, 0) + "/bare";
  // Only name and size are set. The name has to be the cache URL, since the export maps that form
  // back to the one the caller used.
  auto inode = std::make_shared<QvfsxInodeStatusProto>();
  inode->setFileName(str(world->cacheUrl(key)));
  inode->setFileSize(9);
  auto record = std::make_shared<QvfsxFileletStatusProto>();
  // The record is nested: the inode is encoded first, its bytes become a field of the filelet
  // status, and that is encoded again before it is stored under the URL on the ring.
  record->setInodeData(inode->encode());
  world->fs.cluster.putFileletStatus(world->cacheUrl(key), *record->encode());
  auto call = std::make_shared<QvfsxGetFileStatusCall>();
  call->setPath(str("vos://alpha/" + key));
  auto ctx = world->handle();
  call->execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
  ASSERT_NE(call->getResult(), nullptr);
  EXPECT_EQ(call->getResult()->type, QVO_FILE_TYPE_FILE);
  // 775 is a decimal number here, not the octal mode 0775. It is 512 + 256 + 7, octal 1407, so
  // writing 0775 in this check would make it fail.
  EXPECT_EQ(call->getResult()->permission->toShort(), 775);
  EXPECT_EQ(call->getResult()->length, 9);
  EXPECT_EQ(*call->getResult()->path->toString(), "vos://alpha/" + key);
}

// Runs the file length call over both peers, with the file present and absent, and over a policy
// that serves no status at all.
TEST_F(CacheReadStatusCallsTest, FileLengthOfEachOutcome) {
  struct Case {
    const char* name;
    std::string key;
    bool known;
    int32_t code;
    int64_t length;
  };
  // The last case stores the file and still gets 1007, the same code as a ring without a record,
  // so that code alone does not say whether a file exists.
  const Case cases[] = {
      {"namespace knows the file", roadSet(0, 1) + "/len", true, 0, kNamespaceSize},
      {"ring knows the file", roadSet(1, 1) + "/len", true, 0, kRingSize},
      {"namespace does not know it", roadSet(0, 1) + "/len-missing", false, 3001, 0},
      {"ring holds no record", roadSet(1, 1) + "/len-missing", false, 1007, 0},
      {"policy serves no status", roadSet(0, 2) + "/len", true, 1007, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world->putFile(c.key, c.known, c.known, c.known);
    auto call = std::make_shared<QvfsxGetFileLengthCall>();
    call->setPath(str("vos://alpha/" + c.key));
    auto ctx = world->handle();
    call->execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), c.code);
    // In every failing case the length stays 0, which is also the length of an empty file, so
    // callers have to look at the context's code first.
    EXPECT_EQ(call->getFileLength(), c.length);
    // The converted path is there in the failing cases too, so conversion does not depend on the
    // peer's answer.
    EXPECT_EQ(*call->getConvertedPath(), world->cacheUrl(c.key));
  }
}

// A path the check refuses reaches no peer and leaves every result as it was.
TEST_F(CacheReadStatusCallsTest, RefusedPathAsksNobody) {
  // One path is empty and the other has no scheme; both are refused with 4112 by each of the three
  // calls.
  for (const char* path : {"", "not a url"}) {
    SCOPED_TRACE(path);
    auto ctx = world->handle();
    auto status = std::make_shared<QvfsxGetFileStatusCall>();
    status->setPath(str(path));
    status->execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 4112);
    EXPECT_EQ(status->getResult(), nullptr);
    // A new handle is taken for every call, otherwise the 4112 left by the call before would
    // satisfy the next check by itself.
    ctx = world->handle();
    auto length = std::make_shared<QvfsxGetFileLengthCall>();
    length->setPath(str(path));
    length->execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 4112);
    // 0 is the value the call reports without an answer, so the refusal is visible only in the
    // context's code.
    EXPECT_EQ(length->getFileLength(), 0);
    ctx = world->handle();
    auto target = std::make_shared<QvfsxGetLinkTargetCall>();
    target->setPath(str(path));
    target->execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), 4112);
    EXPECT_EQ(target->getResult(), nullptr);
  }
  // Checked once after both paths and all three calls: namespace, ring and object store must all
  // have stayed untouched.
  EXPECT_TRUE(world->fs.ns.requests().empty());
  EXPECT_TRUE(world->ringRequests().empty());
  EXPECT_TRUE(world->objects.operations().empty());
}

}  // namespace cacheread_status_calls_test
