// Extended attributes and ACL status of the object store through the C interface, in both
// dialects: read from the file-metadata record of an object or of a directory's marker, chosen
// by name, refused without a record, and the asynchronous forms.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "helpers/objfs_record_support.h"
#include "helpers/objfs_test_support.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::Options;
using objfs_test::recordHeaders;
using objfs_test::takeText;

// Owner, group, permission 01750 (sticky), two ACL entries and three attributes, the last with
// an empty name.
constexpr const char* kFullRecord =
    R"({"owner":"dora","group":"ops","permission":1000,"acls":"user:bob:r-x,group::r--",)"
    R"("xattrs":[{"xattrname":"user.b","xattrns":1,"xattrvalue":"vb"},)"
    R"({"xattrname":"user.a","xattrns":1,"xattrvalue":"va"},)"
    R"({"xattrname":"","xattrns":1,"xattrvalue":"nameless"}]})";

// "name=value" of each attribute of a list, freed here; "<null>" for a null list.
std::string xattrsText(qvo_xattr_list_t list) {
  if (list == nullptr) return "<null>";
  std::string out;
  for (int64_t i = 0; i < qvo_getXAttrListSize(list); ++i) {
    qvo_xattr_t x = qvo_getXAttrsListIterator(list, i);
    if (!out.empty()) out += ",";
    out += takeText(qvo_getXAttrName(x)) + "=" + takeText(qvo_getXAttrValue(x));
  }
  qvo_freeXAttrList(list);
  return out;
}

std::string aclText(qvo_acl_status_t acl) {
  if (acl == nullptr) return "<null>";
  std::string out = takeText(qvo_getAclStatusOwner(acl)) + ":" + takeText(qvo_getAclStatusGroup(acl)) + " " +
                    std::to_string(qvo_getAclStatusPermission(acl)) + (qvo_isAclStatusStickyBit(acl) ? " t" : " -");
  for (int64_t i = 0;; ++i) {
    qvo_acl_entry_t e = qvo_getAclStatusAclEntry(acl, i);
    if (e == nullptr) break;
    out += " " + std::to_string(qvo_getAclEntryType(e)) + "/" + takeText(qvo_getAclEntryName(e)) + "/" +
           std::to_string(qvo_getAclEntryPermission(e));
  }
  qvo_freeAclStatus(acl);
  return out;
}

class ObjfsXAttrTest : public ObjfsTest {
 protected:
  void SetUp() override {
    ObjfsTest::SetUp();
    fake().putObject("alpha", "f", "data", recordHeaders(vos(), kFullRecord));
    fake().putObject("alpha", "d/", "", recordHeaders(vos(), R"({"owner":"eve","xattrs":[]})"));
    fake().putObject("alpha", "bare", "x", recordHeaders(vos(), R"({"owner":"fay","acls":""})"));
    put("plain", "x");
    put("implied/x", "1");
  }
  qvo_xattr_list_t namesList(const std::vector<std::string>& names) {
    qvo_xattr_list_t list = qvo_createXAttrList();
    for (const auto& n : names) {
      qvo_xattr_t x = qvo_createXAttr();
      qvo_setXAttrNamespace(x, 1);
      qvo_setXAttrName(x, n.c_str());
      qvo_appendXAttrList(list, x);
      qvo_freeXAttr(x);
    }
    return list;
  }
  // One of the three calls on a path, its result as text.
  std::string run(int which, const std::string& key, const std::map<std::string, std::string>& opts = {}) {
    Options options(opts);
    switch (which) {
      case 0:
        return xattrsText(qvo_getXAttrs(ctx_, path(key).c_str(), options.get()));
      case 1:
        return xattrsText(qvo_listXAttrs(ctx_, path(key).c_str(), options.get()));
      default:
        return aclText(qvo_getAclStatus(ctx_, path(key).c_str(), options.get()));
    }
  }
};

TEST_P(ObjfsXAttrTest, TheRecordOfAnObjectOrAMarker) {
  struct Case {
    int which;  // 0 getXAttrs, 1 listXAttrs, 2 getAclStatus
    std::string key;
    std::string want;
  } cases[] = {
      {0, "f", "user.b=vb,user.a=va,=nameless"},
      {1, "f", "user.b=vb,user.a=va,=nameless"},
      // 01750: the mode 0750 with the sticky bit; entries USER bob r-x (5), GROUP (no name) r-- (4).
      {2, "f", "dora:ops 1000 t 0/bob/5 1/<null>/4"},
      // A directory's record is its marker's.
      {0, "d", ""},
      {1, "d", ""},
      {2, "d", "eve:<null> 0 -"},
      // A record without attributes lists none (null), an empty ACL text gives no entries.
      {1, "bare", "<null>"},
      {2, "bare", "fay:<null> 0 -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.which) + " " + c.key);
    const std::string got = run(c.which, c.key);
    if (!vos() && c.key == "d") {
      // The S3 status of a directory probes its "_$folder$" marker, never the "d/" record.
      EXPECT_EQ(got, "<null>");
      EXPECT_EQ(status().code, 4120);
      EXPECT_EQ(status().message, "metaInfo or xAttr is null");
      continue;
    }
    EXPECT_EQ(status().code, 0) << status().message;
    EXPECT_EQ(got, c.want);
  }
}

TEST_P(ObjfsXAttrTest, AttributesAreChosenByName) {
  struct Case {
    std::vector<std::string> names;
    std::string want;
  } cases[] = {
      {{"user.a", "user.b", "user.a", "missing"}, "user.b=vb,user.a=va"},
      {{"user.a"}, "user.a=va"},
      {{""}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    qvo_xattr_list_t names = namesList(c.names);
    const std::string got = xattrsText(qvo_getXAttrs2(ctx_, path("f").c_str(), names, nullptr));
    qvo_freeXAttrList(names);
    EXPECT_EQ(status().code, 0) << status().message;
    EXPECT_EQ(got, c.want);
  }
}

TEST_P(ObjfsXAttrTest, WithoutARecordEveryCallFails) {
  struct Case {
    std::string key;
    std::map<std::string, std::string> opts;
    int32_t code;
  } cases[] = {
      {"plain", {}, 4120},
      {"implied", {}, 4120},
      // The vendor's short status never carries the record (the S3 head always does).
      {"f", {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "false"}}, 4120},
      {"f", {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "no"}}, 4120},
      {"none", {}, 3001},
  };
  for (const Case& c : cases) {
    if (!vos() && c.key == "f") continue;
    for (int which : {0, 1, 2}) {
      SCOPED_TRACE(c.key + " " + std::to_string(which));
      EXPECT_EQ(run(which, c.key, c.opts), "<null>");
      EXPECT_EQ(status().code, c.code) << status().message;
      if (c.code == 4120) {
        EXPECT_EQ(status().message, "metaInfo or xAttr is null");
      }
    }
  }
  if (vos()) {
    // A record without an attribute list: listed as none, but no attribute can be got.
    EXPECT_EQ(run(0, "bare"), "<null>");
    EXPECT_EQ(status().code, 4120);
    qvo_xattr_list_t names = namesList({"user.a"});
    EXPECT_EQ(qvo_getXAttrs2(ctx_, path("bare").c_str(), names, nullptr), nullptr);
    EXPECT_EQ(status().code, 4120);
    qvo_freeXAttrList(names);
  }
}

TEST_P(ObjfsXAttrTest, TheAsynchronousFormsCallBackWithTheSameResults) {
  using ListGot = objfs_test::Got<qvo_xattr_list_t>;
  using AclGot = objfs_test::Got<qvo_acl_status_t>;
  for (const std::string key : {"f", "plain", "none"}) {
    for (int which : {0, 1, 2}) {
      SCOPED_TRACE(key + " " + std::to_string(which));
      const std::string want = run(which, key);
      const objfs_test::Status wantStatus = status();
      // The callbacks describe and free the result themselves.
      ListGot list{.describe = xattrsText};
      AclGot acl{.describe = aclText};
      Options options;
      if (which == 2) {
        qvo_setCallbackContext(options.get(), &acl);
        qvo_setAclStatusCallback(options.get(), &AclGot::callback);
        objfs_test::runToEnd(ctx_, qvo_getAclStatusAsync(ctx_, path(key).c_str(), options.get()));
      } else {
        qvo_setCallbackContext(options.get(), &list);
        qvo_setXAttrListCallback(options.get(), &ListGot::callback);
        objfs_test::runToEnd(ctx_, which == 0 ? qvo_getXAttrsAsync(ctx_, path(key).c_str(), options.get())
                                              : qvo_listXAttrsAsync(ctx_, path(key).c_str(), options.get()));
      }
      const int calls = which == 2 ? acl.calls : list.calls;
      const int32_t code = which == 2 ? acl.code : list.code;
      const std::string result = which == 2 ? acl.result : list.result;
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(code, wantStatus.code);
      EXPECT_EQ(result, want);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsXAttrTest, OBJFS_SCHEMES);

}  // namespace
