// Owner, permission, times, extended attributes, ACL changes and the metadata setter against the
// fake service: what each call sends, the state the service ends in, and the metadata setter's
// request sequence per record shape with the stop after a failure at each step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ccapi/qvfs_file_status.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"
#include "core/meta/call/qvfs_owner_permission_meta_calls.h"
#include "core/meta/call/qvfs_snapshot_acl_calls.h"
#include "core/meta/call/qvfs_xattr_acl_calls.h"
#include "core/qvo_acl.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_permission.h"
#include "core/qvo_xattr.h"
#include "namespace_calls.h"
#include "testing/log_capture.h"

namespace nsattr {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::Params;
using nscalls::str;
using nscalls::Verbosity;
using qvo::testing::LogCapture;
using qvo::testing::NamespaceReplyFault;
using qvo::testing::NamespaceRequestView;
using qvo::testing::NamespaceScriptedReply;

// The value keeps its full length through std::string, so a value with an embedded NUL byte
// arrives here whole; SetXAttrRefusalsSendNothing relies on that.
std::shared_ptr<QvoXAttr> xattr(const std::string& name, const std::string& value, int32_t space = 0) {
  auto x = std::make_shared<QvoXAttr>();
  x->setNameSpace(space);
  x->setName(str(name));
  x->setValue(str(value));
  return x;
}

// Each test starts with directory /d and file /d/f in bucket "bucket". The context c is shared by
// the calls of one test, also after a call that failed, so a call has to leave its own outcome in
// it and not an earlier one. The helpers below that send requests use a context of their own,
// which keeps the outcome of the call under test in c.
struct AttrFixture : CallFixture {
  std::shared_ptr<QvfsStoreHandleCtx> c = ctx();
  void SetUp() override {
    ns.putDirectory("bucket", "/d");
    ns.putFile("bucket", "/d/f");
  }
  // Reads the state back through a real getFileInfo call. That request lands in the service's log
  // as well, so checks on last(), types() or sent() have to come before it.
  std::shared_ptr<QvfsFileStatus> status(const std::string& path) {
    auto local = ctx();
    QvfsGetFileInfoCall call(options());
    call.setPath(str(path));
    call.execute(local);
    EXPECT_TRUE(local->isOk()) << msg(local);
    return call.getResponse()->getFileStatus();
  }
  // Request types in the order the first server logged them. Tests call ns.clearLog() first so
  // that only the requests of one call are listed.
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (const auto& e : ns.log(0)) out.push_back(e.requestType);
    return out;
  }
  // Names and values (list replies carry names only).
  std::vector<std::string> xattrNames(const std::string& path) {
    // No attribute filter is set, so all attributes of the path come back, each as "name=value". A
    // null result gives an empty list, the same as a path without attributes.
    auto local = ctx();
    QvfsGetXAttrsInnerCall call(options());
    call.setPath(str(path));
    call.execute(local);
    EXPECT_TRUE(local->isOk()) << msg(local);
    std::vector<std::string> out;
    if (call.getResult()) {
      for (const auto& x : *call.getResult()) out.push_back(*x->getName() + "=" + *x->getValue());
    }
    return out;
  }
};

// ---- owner, permission, times

TEST_F(AttrFixture, OwnerPermissionAndTimesReachTheService) {
  LogCapture capture;
  Verbosity v(3);
  QvfsSetOwnerInnerCall owner(options());
  // The doubled slash is removed before sending: the request carries /d/f, with each slash
  // percent-encoded as %2F.
  owner.setPath(str("/d//f"));
  owner.setUser(str("bob"));
  owner.setGroup(str("staff"));
  owner.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(owner.getResponse()->getResult());
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}, {"user", "bob"}, {"group", "staff"}}));
  EXPECT_TRUE(capture.contains("set set owner bob for path /d/f from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("Successfully set owner  path /d/f from bucket bucket dur "));

  // With no user set, the parameter is left out instead of being sent empty. The owner therefore
  // stays "bob" while the group changes, which the status check at the end confirms.
  QvfsSetOwnerInnerCall groupOnly(options());
  groupOnly.setPath(str("/d/f"));
  groupOnly.setGroup(str("wheel"));
  groupOnly.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}, {"group", "wheel"}}));

  QvfsSetPermissionInnerCall permission(options());
  permission.setPath(str("/d/f"));
  // The mode travels and is logged in decimal: octal 01755 is 512 + 448 + 40 + 5 = 1005. The
  // leading 1 is the sticky bit, so this also shows that it is not cut off.
  permission.setPermission(01755);
  permission.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}, {"permission", "1005"}}));
  EXPECT_TRUE(capture.contains("Successfully set permission path /d/f 1005 from bucket bucket dur "));

  QvfsSetTimesInnerCall times(options());
  times.setPath(str("/d/f"));
  // Only the modification time is set; the access time that was not set goes out as -1.
  times.setMtime(5000);
  times.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"path", "%2Fd%2Ff"}, {"atime", "-1"}, {"mtime", "5000"}}));
  EXPECT_TRUE(capture.contains("Successfully set times path /d/f -1/5000 from bucket bucket dur "));

  // The end state combines all four calls: the owner from the first, the group from the second,
  // then the mode and the modification time.
  const auto s = status("/d/f");
  EXPECT_EQ(*s->getOwner(), "bob");
  EXPECT_EQ(*s->getGroup(), "wheel");
  EXPECT_EQ(s->getPermission()->toShort(), 01755);
  EXPECT_EQ(s->getModificationTime(), 5000);
}

// ---- the metadata setter

struct MetaRow {
  // One record shape: fill changes a default record, and sent lists the request types the setter
  // must produce for it, in order.
  std::string name;
  std::function<void(QvoFileMetaInfo&)> fill;
  std::vector<std::string> sent;
};

// A record with every part filled, so the setter has to send each kind of request. It holds two
// attributes, which need one request each and make six requests in total.
std::shared_ptr<QvoFileMetaInfo> fullRecord() {
  auto m = std::make_shared<QvoFileMetaInfo>();
  m->setAclSpec(str("user:bob:rwx"));
  m->setXAttrs(std::make_shared<std::vector<std::shared_ptr<QvoXAttr>>>(
      std::vector<std::shared_ptr<QvoXAttr>>{xattr("a", "1"), xattr("b", "2")}));
  m->setOwner(str("bob"));
  m->setGroup(str("staff"));
  auto p = std::make_shared<QvoFilePermission>(int16_t{0755});
  // Sets the same rwxr-xr-x bits again, now with the sticky bit, so the mode becomes 01755 and is
  // sent as decimal 1005.
  p->set(7, 5, 5, true);
  m->setPermission(p);
  m->setAtime(100);
  m->setMtime(200);
  return m;
}

// The expected lists show the setter's rules. The order is fixed: ACL, attributes, owner,
// permission, times. Owner and group share one setOwner request. Parts that are not set are
// skipped, except the times, which are sent for every record here. ACL text that cannot be parsed
// is dropped without failing the call.
TEST_F(AttrFixture, SetMetaSendsOneRequestPerPartOfTheRecord) {
  const MetaRow rows[] = {
      {"times only",
       [](QvoFileMetaInfo& m) {
         m.setAtime(1);
         m.setMtime(2);
       },
       {"setTimes"}},
      {"group only", [](QvoFileMetaInfo& m) { m.setGroup(str("staff")); }, {"setOwner", "setTimes"}},
      {"unparsable ACL text", [](QvoFileMetaInfo& m) { m.setAclSpec(str("nobody knows")); }, {"setTimes"}},
      {"two xattrs",
       [](QvoFileMetaInfo& m) {
         m.setXAttrs(std::make_shared<std::vector<std::shared_ptr<QvoXAttr>>>(
             std::vector<std::shared_ptr<QvoXAttr>>{xattr("a", "1"), xattr("b", "2")}));
       },
       {"setXAttr", "setXAttr", "setTimes"}},
      {"everything", [](QvoFileMetaInfo& m) { m = *fullRecord(); },
       {"setAcl", "setXAttr", "setXAttr", "setOwner", "setPermission", "setTimes"}},
  };
  // The rows run against the same file, so its state builds up. The "everything" row must stay
  // last, because the checks after the loop expect its values.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns.clearLog();
    auto meta = std::make_shared<QvoFileMetaInfo>();
    row.fill(*meta);
    QvfsSetMetaInnerCall call(options());
    // The "." segment must be gone from each request of the sequence, not just the first, hence
    // the path check on every log entry below.
    call.setPath(str("/d/./f"));
    call.setMetaInfo(meta);
    call.execute(c);
    ASSERT_TRUE(c->isOk()) << msg(c);
    EXPECT_EQ(types(), row.sent);
    for (const auto& e : ns.log(0)) {
      const auto& first = e.parameters.front();
      EXPECT_EQ(first.second, "%2Fd%2Ff") << e.requestType;
      // Flag 3 lets an attribute be set whether or not it exists: the "everything" row sets a and
      // b again after the "two xattrs" row created them. With flag 1 the service refuses an
      // existing name, as ExtendedAttributesSetGetListRemove shows.
      if (e.requestType == "setXAttr") {
        EXPECT_EQ(e.parameters[1], (std::pair<std::string, std::string>{"flag", "3"}));
      }
      if (e.requestType == "setOwner" && row.name == "group only") {
        EXPECT_EQ(e.parameters, (Params{{"path", "%2Fd%2Ff"}, {"group", "staff"}}));
      }
      if (e.requestType == "setPermission") {
        EXPECT_EQ(e.parameters.back().second, "1005");
      }
    }
  }
  // Reading back sends requests too, which is why it happens after the last look at the log.
  EXPECT_EQ(xattrNames("/d/f"), (std::vector<std::string>{"a=1", "b=2"}));
  const auto s = status("/d/f");
  EXPECT_EQ(*s->getOwner(), "bob");
  EXPECT_EQ(s->getModificationTime(), 200);
  EXPECT_EQ(s->getAccessTime(), 100);
}

// A failure at any step ends the sequence there, also at the first of two attributes.
TEST_F(AttrFixture, SetMetaStopsAtTheFirstFailure) {
  // The same sequence as the "everything" row above. It must match what fullRecord() produces,
  // since both the failing request and the expected prefix are taken from it.
  const std::vector<std::string> all = {"setAcl", "setXAttr", "setXAttr", "setOwner", "setPermission", "setTimes"};
  for (size_t step = 0; step < all.size(); ++step) {
    SCOPED_TRACE(step);
    // Fails the step-th request of the sequence.
    size_t nth = 0;
    // Counts earlier requests of the same type, because a handler is set per type and not per
    // position. For step 2, the second setXAttr, the entry at index 1 matches and nth is 1; for
    // every other step nth is 0.
    for (size_t i = 0; i < step; ++i) nth += all[i] == all[step] ? 1 : 0;
    // The counter is shared so that it stays alive with the handler and keeps one count even if
    // the handler is copied.
    auto seen = std::make_shared<size_t>(0);
    ns.setHandler(all[step], [seen, nth](const NamespaceRequestView&) -> std::optional<NamespaceScriptedReply> {
      // Returning nothing leaves the request to the service's normal handling. At step 2 the first
      // setXAttr sees 0 and passes, the second sees 1 and gets the error reply.
      if ((*seen)++ != nth) return std::nullopt;
      NamespaceScriptedReply reply;
      reply.body = "<?xml version=\"1.0\"?><response><errCode>30018</errCode><errMsg>denied</errMsg></response>";
      return reply;
    });
    ns.clearLog();
    auto local = ctx();
    QvfsSetMetaInnerCall call(options());
    call.setPath(str("/d/f"));
    call.setMetaInfo(fullRecord());
    call.execute(local);
    EXPECT_FALSE(local->isOk());
    EXPECT_NE(msg(local).find("Caused by error 30018"), std::string::npos) << msg(local);
    // The failing request is logged too, so step + 1 types are expected. For step 3 these are
    // setAcl, setXAttr, setXAttr and setOwner, with no setPermission or setTimes after them.
    EXPECT_EQ(types(), std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(step) + 1));
    ns.setHandler(all[step], nullptr);
  }
}

// A missing record counts as nothing to do: the call succeeds and only logs. A relative path is an
// error found before the first step, so a full record sends nothing either.
TEST_F(AttrFixture, SetMetaWithoutARecordOrWithABadPath) {
  LogCapture capture;
  ns.clearLog();
  QvfsSetMetaInnerCall none(options());
  none.setPath(str("/d/f"));
  none.execute(c);
  EXPECT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(capture.contains("The meta is null"));
  EXPECT_EQ(sent(), 0u);

  QvfsSetMetaInnerCall relative(options());
  relative.setPath(str("d/f"));
  relative.setMetaInfo(fullRecord());
  relative.execute(c);
  EXPECT_EQ(c->getErrCode(), 4120);
  EXPECT_TRUE(capture.contains("Failed to checkPath"));
  EXPECT_EQ(sent(), 0u);
}

// ---- extended attributes

TEST_F(AttrFixture, ExtendedAttributesSetGetListRemove) {
  // Flag 1 creates, and both names are new on this file, so both calls succeed.
  for (const auto& [name, flag] : std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 1}}) {
    QvfsSetXAttrInnerCall set(options());
    set.setPath(str("/d/f"));
    set.setXAttr(xattr(name, "v" + name));
    set.setFlag(flag);
    set.execute(c);
    ASSERT_TRUE(c->isOk()) << msg(c);
  }
  EXPECT_EQ(last().parameters[1], (std::pair<std::string, std::string>{"flag", "1"}));
  // Create again: the service refuses it.
  QvfsSetXAttrInnerCall again(options());
  again.setPath(str("/d/f"));
  again.setXAttr(xattr("a", "x"));
  again.setFlag(1);
  again.execute(c);
  EXPECT_FALSE(c->isOk());

  QvfsGetXAttrsInnerCall get(options());
  EXPECT_EQ(get.getResult(), nullptr);
  get.setPath(str("/d/f"));
  // The given attribute selects by name only. Its empty value plays no part, and the stored "vb"
  // comes back.
  get.setXAttrs(std::make_shared<std::vector<std::shared_ptr<QvoXAttr>>>(
      std::vector<std::shared_ptr<QvoXAttr>>{xattr("b", "")}));
  get.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ASSERT_EQ(get.getResult()->size(), 1u);
  EXPECT_EQ(*get.getResult()->front()->getValue(), "vb");

  QvfsGetXAttrsInnerCall getAll(options());
  getAll.setPath(str("/d/f"));
  // An empty list means no filter: the request carries just the path, here under the name "src",
  // and both attributes are returned.
  getAll.setXAttrs(std::make_shared<std::vector<std::shared_ptr<QvoXAttr>>>());
  getAll.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"src", "%2Fd%2Ff"}}));
  EXPECT_EQ(getAll.getResult()->size(), 2u);

  QvfsRemoveXAttrInnerCall remove(options());
  remove.setPath(str("/d/f"));
  // Removal goes by name as well: a is stored as "va" and is removed although the value given here
  // is empty.
  remove.setXAttr(xattr("a", ""));
  remove.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(xattrNames("/d/f"), (std::vector<std::string>{"b=vb"}));

  // Cuts the xAttrs element out of the reply. The call has to report this as an error, since an
  // empty list would look like a file without attributes.
  ns.addReplyFaults("listXAttrs", {NamespaceReplyFault::dropElement("xAttrs")});
  QvfsListXAttrsInnerCall list(options());
  list.setPath(str("/d/f"));
  list.execute(c);
  EXPECT_FALSE(c->isOk());
  EXPECT_NE(msg(c).find("Missing xAttrs"), std::string::npos) << msg(c);
  EXPECT_EQ(list.getResult(), nullptr);
}

// Values XML 1.0 cannot carry, and a flag never set, are refused before anything is sent.
TEST_F(AttrFixture, SetXAttrRefusalsSendNothing) {
  struct Row {
    std::string name;
    std::shared_ptr<QvoXAttr> attr;
    // False leaves the flag unset on the call, which is different from any value passed to
    // setFlag.
    bool setFlag;
  };
  // The NUL row gives the length 3 explicitly, as a plain literal would end at the "x". The byte
  // 0xff cannot occur anywhere in UTF-8.
  const Row rows[] = {
      {"NUL in the value", xattr("a", std::string("x\0y", 3)), true},
      {"control byte in the value", xattr("a", "x\x01y"), true},
      {"invalid UTF-8 in the name", xattr("a\xff", "x"), true},
      {"flag never set", xattr("a", "x"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns.clearLog();
    auto local = ctx();
    QvfsSetXAttrInnerCall call(options());
    call.setPath(str("/d/f"));
    call.setXAttr(row.attr);
    if (row.setFlag) call.setFlag(3);
    call.execute(local);
    EXPECT_EQ(local->getErrCode(), 4120) << msg(local);
    // Checked before xattrNames below, whose own request would be counted.
    EXPECT_EQ(sent(), 0u);
  }
  EXPECT_TRUE(xattrNames("/d/f").empty());
}

// ---- ACL changes

TEST_F(AttrFixture, AclChangesReachTheService) {
  // Specs for removal name an entry without its permission, as in "user:bob", so they are parsed
  // with withPermission false.
  auto entries = [](const std::string& text, bool withPermission = true) {
    return QvoAclEntry::parseAclSpec(str(text), withPermission);
  };
  // Reads the ACL of /d back as text after each change. The text has entry types in upper case, so
  // "user:bob:rwx" returns as "USER:bob:rwx", and an ACL without entries gives an empty string.
  auto aclOf = [&]() {
    auto local = ctx();
    QvfsGetAclStatusInnerCall call(options());
    call.setPath(str("/d"));
    call.execute(local);
    EXPECT_TRUE(local->isOk()) << msg(local);
    auto list = call.getResult() ? call.getResult()->getEntries() : nullptr;
    return QvoStrUtil::toStrAllowingEmtpy(QvoAclEntry::aclSpecToString(list));
  };
  // Each change below starts from the ACL the previous one left, so the order of the blocks
  // matters.
  QvfsSetAclInnerCall set(options());
  set.setPath(str("/d"));
  set.setAclSpec(entries("user:bob:rwx,default:group:staff:r-x"));
  set.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(aclOf(), "USER:bob:rwx,default:GROUP:staff:r-x");

  QvfsModifyAclEntriesInnerCall modify(options());
  modify.setPath(str("/d"));
  // Modify adds the entry for eve and keeps the two that were there, where a set would have
  // replaced them.
  modify.setAclSpec(entries("user:eve:r--"));
  modify.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(aclOf(), "USER:bob:rwx,default:GROUP:staff:r-x,USER:eve:r--");

  QvfsRemoveAclEntriesInnerCall removeEntries(options());
  removeEntries.setPath(str("/d"));
  removeEntries.setAclSpec(entries("user:bob", false));
  removeEntries.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(aclOf(), "default:GROUP:staff:r-x,USER:eve:r--");

  // Only the entry with default scope goes; the one for eve stays.
  QvfsRemoveDefaultAclInnerCall removeDefault(options());
  removeDefault.setPath(str("/d"));
  removeDefault.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(last().parameters, (Params{{"src", "%2Fd"}}));
  EXPECT_EQ(aclOf(), "USER:eve:r--");

  QvfsRemoveAclInnerCall removeAll(options());
  removeAll.setPath(str("/d"));
  removeAll.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(aclOf(), "");

  // No entries: "src" alone.
  QvfsSetAclInnerCall empty(options());
  empty.setPath(str("/d"));
  empty.setAclSpec(std::make_shared<std::vector<std::shared_ptr<QvoAclEntry>>>());
  empty.execute(c);
  EXPECT_EQ(last().requestType, "setAcl");
  EXPECT_EQ(last().parameters, (Params{{"src", "%2Fd"}}));
}

}  // namespace nsattr
