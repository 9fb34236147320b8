// Queries of the file-system store's attribute, policy, lock and access-policy calls: what each
// makes of the service's reply, and what each sends for the caller's values.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ccapi/meta/qvfs_get_lock_call.h"
#include "ccapi/meta/qvfs_list_access_policy_call.h"
#include "core/qvo_acl.h"
#include "core/qvo_lock.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_storage_policy.h"
#include "core/qvo_xattr.h"
#include "core/vev2_glog.h"
#include "front_attr_fixture.h"

namespace nsfront {

namespace {

qvo::testing::NamespaceScriptedReply scripted(const std::string& body) {
  return {200, "<?xml version=\"1.0\"?><response>" + body + "</response>", {}};
}

}  // namespace

// The service's storage-policy id as the SDK's: a known id kept, any other id and a reply
// without one 0, all with an OK status; a failed query is 0 too, told apart by its status.
TEST_F(NsAttrFixture, StoragePolicyQueriesKeepOnlyKnownIds) {
  struct Row {
    std::string name;
    std::optional<std::string> replyId;  // none: the element left out
    int code;
    int result;
  } rows[] = {{"67 kept", "67", 0, 67},    {"70", "70", 0, 0}, {"79", "79", 0, 0},
              {"83", "83", 0, 0},          {"none", std::nullopt, 0, 0}};
  for (const char* request : {"getStoragePolicy", "getLocalStoragePolicy"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(request) + " " + row.name);
      ns.clearLog();
      ns.addReplyFaults(request, {row.replyId ? NamespaceReplyFault::replaceElement("storagePolicy", *row.replyId)
                                              : NamespaceReplyFault::dropElement("storagePolicy")});
      const signed char id = std::string(request) == "getStoragePolicy"
                                 ? qvo_getStoragePolicy(ctx, "wyke://ns1/d/s", nullptr)
                                 : qvo_getLocalStoragePolicy(ctx, "wyke://ns1/d/s", nullptr);
      EXPECT_EQ(id, row.result);
      EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), row.code) << message();
      EXPECT_EQ(sentAll(), Requests{std::string(request) + " /d/s"});
    }
  }
  ns.addReplyFaults("getStoragePolicy", {NamespaceReplyFault::errCode(30001, "missing")});
  EXPECT_EQ(qvo_getStoragePolicy(ctx, "wyke://ns1/d/s", nullptr), 0);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3001);
}

// The converted id is what the success line prints, as its letter.
TEST_F(NsAttrFixture, StoragePolicySuccessLinePrintsTheConvertedId) {
  LogCapture capture;
  FLAGS_v.store(3);
  ns.addReplyFaults("getStoragePolicy", {NamespaceReplyFault::replaceElement("storagePolicy", "67")});
  EXPECT_EQ(qvo_getStoragePolicy(ctx, "wyke://ns1/d/s", nullptr), 67);
  ns.addReplyFaults("getLocalStoragePolicy", {NamespaceReplyFault::replaceElement("storagePolicy", "83")});
  EXPECT_EQ(qvo_getLocalStoragePolicy(ctx, "wyke://ns1/d/s", nullptr), 0);
  FLAGS_v.store(0);
  EXPECT_TRUE(capture.contains("Successfully GetStoragePolicy wyke://ns1/d/s storagePolicyId C dur ")) << capture.text();
  EXPECT_TRUE(capture.contains("Successfully GetLocalStoragePolicy wyke://ns1/d/s localStoragePolicyId 0 dur "))
      << capture.text();
}

// Lines of a path-taking call by verbosity: at 2 only failure lines (the path sent and its
// namespace; a link on the way shows as the first attempt's failure); at 3 also the start and
// success lines, with the path as the caller wrote it.
TEST_F(NsAttrFixture, LinesFollowTheVerbosity) {
  const std::string linkFailure = "Failed to AllowSnapshot /ln/s from bucket ns1, errorCode: 4133, errorMessage: ";
  struct Row {
    int v;
    bool fail;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } rows[] = {
      {2, true, {"Failed to AllowSnapshot /d/s from bucket ns1, errorCode: 3001, errorMessage: "}, {"info AllowSnapshot"}},
      {2, false, {linkFailure}, {"info AllowSnapshot", "Successfully AllowSnapshot"}},
      {3, false, {linkFailure, "info AllowSnapshot wyke://ns1/ln/s", "Successfully AllowSnapshot wyke://ns1/ln/s dur "},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.v) + (row.fail ? " failing" : " succeeding"));
    seedAttr();
    if (row.fail) ns.addReplyFaults("allowSnapshot", {NamespaceReplyFault::errCode(30001, "x")});
    LogCapture capture;
    FLAGS_v.store(row.v);
    EXPECT_EQ(qvo_allowSnapshot(ctx, row.fail ? "wyke://ns1/d/s" : "wyke://ns1/ln/s", nullptr), !row.fail);
    FLAGS_v.store(0);
    for (const auto& text : row.present) EXPECT_TRUE(capture.contains(text)) << text << "\n" << capture.text();
    for (const auto& text : row.absent) EXPECT_FALSE(capture.contains(text)) << text << "\n" << capture.text();
  }
}

// A check reply without a message succeeds with no message; a failed check has none either.
TEST_F(NsAttrFixture, CheckStoragePolicyWithoutAMessage) {
  ns.addReplyFaults("checkStoragePolicy", {NamespaceReplyFault::dropElement("message")});
  EXPECT_EQ(ownedText(qvo_checkStoragePolicy(ctx, "wyke://ns1/d/s", nullptr)), "null");
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << message();
  ns.addReplyFaults("checkStoragePolicy", {NamespaceReplyFault::errCode(30001, "missing")});
  EXPECT_EQ(ownedText(qvo_checkStoragePolicy(ctx, "wyke://ns1/d/s", nullptr)), "null");
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3001);
  EXPECT_EQ(sentTypes(), (Requests{"checkStoragePolicy", "checkStoragePolicy"}));
}

// The default flag chooses the request: removeDefaultAcl takes the default entries only,
// removeAcl every entry.
TEST_F(NsAttrFixture, RemoveAclOrItsDefaultByTheFlag) {
  const auto entriesAfter = [&](bool onlyDefault) {
    seedAttr();
    qvo_acl_entry_list_t list = qvo_createAclEntryList();
    std::vector<qvo_acl_entry_t> made;
    for (int scope : {0, 1}) {
      qvo_acl_entry_t e = qvo_createAclEntry();
      qvo_setAclEntryType(e, 0);
      qvo_setAclEntryScope(e, scope);
      qvo_setAclEntryName(e, "bob");
      qvo_setAclEntryPermission(e, 7);
      qvo_appendAclEntryList(list, e);
      made.push_back(e);
    }
    EXPECT_TRUE(qvo_modifyAclEntries(ctx, "wyke://ns1/d/s", list, nullptr)) << message();
    qvo_freeAclEntryList(list);
    for (auto e : made) qvo_freeAclEntry(e);
    ns.clearLog();
    const bool removed = onlyDefault ? qvo_removeDefaultAcl(ctx, "wyke://ns1/d/s", nullptr)
                                     : qvo_removeAcl(ctx, "wyke://ns1/d/s", nullptr);
    EXPECT_TRUE(removed) << message();
    const Requests sentNow = sentTypes();
    std::string status = aclText(qvo_getAclStatus(ctx, "wyke://ns1/d/s", nullptr));
    return sentNow.front() + ": " + status.substr(status.rfind("entries"));
  };
  EXPECT_EQ(entriesAfter(true), "removeDefaultAcl: entries 1");
  EXPECT_EQ(entriesAfter(false), "removeAcl: entries 0");
}

// A missing entry list warns "aclEntries is null" and sends none; an empty one is sent the same,
// without the warning. The record keeps its null.
TEST_F(NsAttrFixture, ModifyAclEntriesWithoutAList) {
  auto direct = directStore();
  auto meta = metaOf(direct);
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "empty list" : "no list");
    LogCapture capture;
    FLAGS_v.store(3);
    auto c = freshCtx(direct);
    auto o = meta->modifyAclEntriesOptions(c);
    o->setPath(str("/d/s"));
    if (present) o->setAclSpec(std::make_shared<QvoAclEntryList>());
    auto call = meta->modifyAclEntriesCall(c, o);
    direct->perform(c, call);
    FLAGS_v.store(0);
    EXPECT_TRUE(c->isOk()) << QvoStrUtil::toPrint(c->getErrMsg());
    EXPECT_TRUE(call->getResult());
    EXPECT_EQ(present, o->getAclSpec() != nullptr);
    EXPECT_EQ(capture.contains("warning aclEntries is null"), !present) << capture.text();
    EXPECT_TRUE(capture.contains("ModifyAclEntries /d/s entries count 0")) << capture.text();
    EXPECT_EQ(sentAll(), Requests{"modifyAclEntries /d/s"});
    ns.clearLog();
  }
}

// Attributes: without a name list every listed attribute ("listXAttrs"); with a list the named
// ones ("getXAttrs", an empty list naming none); values passed on as the reply gives them.
TEST_F(NsAttrFixture, XAttrQueriesChooseTheirRequestByTheNameList) {
  const std::string two =
      "<xAttrs><xAttr><namespace>0</namespace><name>a</name><value>1</value></xAttr>"
      "<xAttr><namespace>0</namespace><name>b</name><value>x%2Fy</value></xAttr></xAttrs>";
  ns.setHandler("listXAttrs", [&](const auto&) { return std::optional(scripted(two)); });
  ns.setHandler("getXAttrs", [&](const qvo::testing::NamespaceRequestView& r) {
    std::string named;
    for (const auto& [k, v] : r.parameters) {
      if (k == "xAttrs") named = v;
    }
    return std::optional(scripted(named.empty() ? two : "<xAttrs><xAttr><namespace>0</namespace><name>a</name><value>1"
                                                        "</value></xAttr></xAttrs>"));
  });
  EXPECT_EQ(xattrsText(qvo_getXAttrs(ctx, "wyke://ns1/d/s", nullptr)), "xattrs 2 a=1 b=x%2Fy");
  EXPECT_EQ(xattrsText(qvo_listXAttrs(ctx, "wyke://ns1/d/s", nullptr)), "xattrs 2 a=1 b=x%2Fy");
  qvo_xattr_list_t names = qvo_createXAttrList();
  EXPECT_EQ(xattrsText(qvo_getXAttrs2(ctx, "wyke://ns1/d/s", names, nullptr)), "xattrs 2 a=1 b=x%2Fy");
  qvo_xattr_t a = qvo_createXAttr();
  qvo_setXAttrNamespace(a, 0);
  qvo_setXAttrName(a, "a");
  qvo_appendXAttrList(names, a);
  EXPECT_EQ(xattrsText(qvo_getXAttrs2(ctx, "wyke://ns1/d/s", names, nullptr)), "xattrs 1 a=1");
  qvo_freeXAttr(a);
  qvo_freeXAttrList(names);
  EXPECT_EQ(sentTypes(), (Requests{"listXAttrs", "listXAttrs", "getXAttrs", "getXAttrs"}));
  const auto log = ns.log(0);
  ASSERT_EQ(log.size(), 4u);
  std::string asked;
  for (const auto& [k, v] : log[3].parameters) {
    if (k == "xAttrs") asked = v;
  }
  EXPECT_NE(asked.find("<name>a</name>"), std::string::npos) << asked;
  ns.setHandler("listXAttrs", {});
  ns.setHandler("getXAttrs", {});
}

// A value set through the C interface reads back through every query: the get of every
// attribute (sent as the list request), the get by name and the list.
TEST_F(NsAttrFixture, XAttrValueSetReadsBackThroughEveryQuery) {
  const char* path = "wyke://ns1/d/s";
  qvo_xattr_t colour = qvo_createXAttr();
  qvo_setXAttrName(colour, "colour");
  qvo_setXAttrValue(colour, "blue");
  ASSERT_TRUE(qvo_setXAttr(ctx, path, colour, 1, nullptr)) << qvo_getHandleCtxErrorMsg(ctx);
  qvo_xattr_list_t names = qvo_createXAttrList();
  qvo_appendXAttrList(names, colour);
  EXPECT_EQ(xattrsText(qvo_getXAttrs(ctx, path, nullptr)), "xattrs 1 colour=blue");
  EXPECT_EQ(xattrsText(qvo_getXAttrs2(ctx, path, names, nullptr)), "xattrs 1 colour=blue");
  EXPECT_EQ(xattrsText(qvo_listXAttrs(ctx, path, nullptr)), "xattrs 1 colour=blue");
  EXPECT_EQ(sentTypes(), (Requests{"setXAttr", "listXAttrs", "getXAttrs", "listXAttrs"}));
  qvo_freeXAttrList(names);
  qvo_freeXAttr(colour);
}

// Get lock: the options' description is sent as it is (the default one all 0, an owner of 2^63
// unsigned), the result is a new description read from the reply.
TEST_F(NsAttrFixture, GetLockSendsTheDescriptionAndReturnsTheReplysOwn) {
  ns.setHandler("getLock", [](const auto&) {
    return std::optional(scripted("<offset>10</offset><length>20</length><pid>7</pid><type>1</type>"
                                  "<owner>9223372036854775809</owner>"));
  });
  LogCapture capture;
  FLAGS_v.store(3);
  qvo_lock_info_t lock = qvo_createLockInfo();
  qvo_setLockInfoOwner(lock, 9223372036854775808ull);
  qvo_setLockInfoPid(lock, -3);
  EXPECT_EQ(lockText(qvo_getLock(ctx, "wyke://ns1/d/f", lock, nullptr)), "lock 10 20 1 7 9223372036854775809");
  EXPECT_EQ(qvo_getLockInfoOwner(lock), 9223372036854775808ull) << "the caller's description stays as it was";
  qvo_freeLockInfo(lock);
  FLAGS_v.store(0);
  EXPECT_EQ(sentAll(), Requests{"getLock /d/f offset=0 length=0 pid=-3 owner=9223372036854775808 type=0"});
  EXPECT_TRUE(capture.contains("GetLock wyke://ns1/d/f offset 0 length 0 type 0 pid -3 owner 9223372036854775808"))
      << capture.text();
  EXPECT_TRUE(capture.contains("Successfully GetLock wyke://ns1/d/f offset 10 length 20 type 1 pid 7 owner "
                               "9223372036854775809 dur "))
      << capture.text();
  ns.setHandler("getLock", {});
}

// A lock call whose record lost its description is refused before anything is sent.
TEST_F(NsAttrFixture, GetLockWithoutADescriptionIsRefused) {
  auto direct = directStore();
  auto meta = metaOf(direct);
  auto c = freshCtx(direct);
  auto o = meta->getLockOptions(c);
  o->setPath(str("/d/f"));
  o->setLockInfo(nullptr);
  auto call = meta->getLockCall(c, o);
  ASSERT_NE(std::dynamic_pointer_cast<QvfsGetLockCall>(call), nullptr);
  direct->perform(c, call);
  EXPECT_EQ(c->getErrCode(), 4120);
  EXPECT_NE(QvoStrUtil::toStrAllowingEmtpy(c->getErrMsg()).find("lockInfo is null"), std::string::npos);
  EXPECT_EQ(call->getResult(), nullptr);
  EXPECT_TRUE(sentAll().empty());
}

// Archive: class 3 is sent as policy 67 and gives a result that only says the work goes on in the
// background; class 5 has no policy and is refused by the namespace call (4120), nothing sent.
TEST_F(NsAttrFixture, ArchiveMapsTheClassAndRefusesAnUnmappedOne) {
  auto direct = directStore();
  auto meta = metaOf(direct);
  struct Row {
    int8_t storageClass;
    int code;
    Requests sent;
  } rows[] = {{3, 0, {"archive /d/f storagePolicy=67"}}, {5, 4120, {}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.storageClass));
    auto c = freshCtx(direct);
    auto o = meta->archiveOptions(c);
    o->setPath(str("/d/f"));
    o->setStorageClass(row.storageClass);
    auto call = meta->archiveCall(c, o);
    direct->perform(c, call);
    EXPECT_EQ(c->getErrCode(), row.code) << QvoStrUtil::toPrint(c->getErrMsg());
    EXPECT_EQ(sentAll(), row.sent);
    auto result = call->getResult();
    if (row.code == 0) {
      ASSERT_NE(result, nullptr);
      EXPECT_TRUE(result->isAsync());
      EXPECT_TRUE(result->getSuccessPaths()->empty());
      EXPECT_TRUE(result->getErrorPaths()->empty());
    } else {
      EXPECT_EQ(result, nullptr);
    }
    ns.clearLog();
  }
}

// The access policies of the namespace: an empty listing is an empty list, not none; a failure
// none; no path, no retry.
TEST_F(NsAttrFixture, ListAccessPolicies) {
  auto direct = directStore();
  auto meta = metaOf(direct);
  const auto list = [&]() -> std::string {
    auto c = freshCtx(direct);
    auto call = meta->listAccessPolicyCall(c, meta->listAccessPolicyOptions(c));
    EXPECT_NE(std::dynamic_pointer_cast<QvfsListAccessPolicyCall>(call), nullptr);
    direct->perform(c, call);
    auto result = call->getResult();
    if (result == nullptr) return "null " + std::to_string(c->getErrCode());
    std::string out = "policies";
    for (const auto& p : *result->getAccessPolicys()) {
      out += " " + std::to_string(p->getPolicyType()) + ":" + QvoStrUtil::toStrAllowingEmtpy(p->getPolicyText());
    }
    return out;
  };
  EXPECT_EQ(list(), "policies");
  NamespaceAccessInfo info;
  info.dataEndpoint = "127.0.0.1:1";
  info.dataUri = "vos://data-bucket/";
  info.uid = "";
  info.policies = {{1, "wyke://ns1/"}, {2, "doc"}};
  ns.setAccessInfo(info);
  EXPECT_EQ(list(), "policies 1:wyke://ns1/ 2:doc");
  ns.addReplyFaults("listAccessPolicies", {NamespaceReplyFault::errCode(30019, "x")});
  EXPECT_EQ(list(), "null 4133");
  EXPECT_EQ(sentTypes(), (Requests{"listAccessPolicies", "listAccessPolicies", "listAccessPolicies"}));
}

// Snapshot names go out as given: an absent one is sent absent and printed "<null>".
TEST_F(NsAttrFixture, SnapshotNamesArePassedOnAsGiven) {
  auto direct = directStore();
  auto meta = metaOf(direct);
  EXPECT_TRUE(qvo_allowSnapshot(ctx, "wyke://ns1/d/s", nullptr)) << message();
  ns.clearLog();
  LogCapture capture;
  FLAGS_v.store(3);
  auto c = freshCtx(direct);
  auto create = meta->createSnapshotOptions(c);
  create->setPath(str("/d/s"));
  auto createCall = meta->createSnapshotCall(c, create);
  direct->perform(c, createCall);
  EXPECT_FALSE(createCall->getResult());
  EXPECT_NE(c->getErrCode(), 0);
  auto d = freshCtx(direct);
  auto remove = meta->deleteSnapshotOptions(d);
  remove->setPath(str("/d/s"));
  auto removeCall = meta->deleteSnapshotCall(d, remove);
  direct->perform(d, removeCall);
  FLAGS_v.store(0);
  EXPECT_FALSE(removeCall->getResult());
  EXPECT_EQ(sentAll(), (Requests{"createSnapshot /d/s", "deleteSnapshot /d/s"}));
  EXPECT_TRUE(capture.contains("CreateSnapshot /d/s snapshotName <null>")) << capture.text();
  EXPECT_TRUE(capture.contains("DeleteSnapshot /d/s snapshotName <null>")) << capture.text();
  EXPECT_TRUE(capture.contains("Failed to CreateSnapshot /d/s from bucket ns1, errorCode: ")) << capture.text();

  // A named snapshot is made and removed; nothing else comes back.
  EXPECT_TRUE(qvo_createSnapshot(ctx, "wyke://ns1/ln/s", "s1", nullptr)) << message();
  EXPECT_FALSE(qvo_createSnapshot(ctx, "wyke://ns1/d/s", "s1", nullptr));
  EXPECT_TRUE(qvo_deleteSnapshot(ctx, "wyke://ns1/d/s", "s1", nullptr)) << message();
  EXPECT_TRUE(qvo_disallowSnapshot(ctx, "wyke://ns1/d/s", nullptr)) << message();
}

// Through the store's unified start-up: a discovery root on this service lists its access
// policies; a failed listing fails the start-up.
TEST_F(NsAttrFixture, AccessPoliciesThroughTheCInterfaceStartUp) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "listing fails" : "listing answers");
    ns.clearLog();
    if (fail) ns.addReplyFaults("listAccessPolicies", {NamespaceReplyFault::errCode(30018, "denied")});
    qvo_options_t o = qvo_createOptions();
    for (const auto& [k, v] : settings()) qvo_setOption(o, k.c_str(), v.c_str());
    qvo_setOption(o, "fs.accessPolicies.discovery", "wyke://ns1/");
    qvo_store_t s = qvo_createStore(o, "wyke://ns1/");
    ASSERT_NE(s, nullptr);
    qvo_handle_ctx_t c = qvo_createHandleCtx1(s);
    qvo_init(c, "alice");
    const Requests types = sentTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), "listAccessPolicies"), types.end());
    if (fail) {
      EXPECT_NE(qvo_getHandleCtxErrorCode(c), 0);
      EXPECT_NE(std::string(qvo_getHandleCtxErrorMsg(c)).find("Failed to fetch access policy from"), std::string::npos)
          << qvo_getHandleCtxErrorMsg(c);
    } else {
      EXPECT_EQ(qvo_getHandleCtxErrorCode(c), 0) << qvo_getHandleCtxErrorMsg(c);
    }
    qvo_freeHandleCtx(c);
    qvo_destroyStore(s);
    qvo_freeStore(s);
    qvo_freeOptions(o);
  }
}

}  // namespace nsfront
