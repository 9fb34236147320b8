// Tagging, file metadata, owner and permission on the object store through the C interface, in
// both dialects: what each writes into the store, what it keeps, its refusals and the
// asynchronous forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capi/qvo_capi_frame.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_permission.h"
#include "helpers/objfs_test_support.h"

namespace objfs_attributes {

using objfs_test::ObjfsTest;
using objfs_test::Options;
using Keys = std::vector<std::string>;

// Each test seeds objects straight into the fake store's bucket alpha, acts through the C
// interface, and then reads the stored headers, tags and data back from the fake. What is checked
// is therefore what the store holds, not what the library reports about it. vos() tells which
// dialect the running instance uses, and the helpers below hide the difference.
class ObjfsAttributesTest : public ObjfsTest {
 protected:
  // The two dialects differ only in the prefix of user metadata headers; the name after the prefix
  // is the same, so one expectation serves both.
  std::string metaHeader() const { return vos() ? "x-vos-meta-tarvo" : "x-amz-meta-tarvo"; }
  std::string crcHeader() const { return vos() ? "x-vos-meta-hash-crc32ecma" : "x-amz-meta-hash-crc32ecma"; }

  // The record stored with the key, as "owner group mode" ("-" for an absent part), or "none".
  std::string record(const std::string& key) {
    auto meta = fake().objectMetadata("alpha", key);
    auto it = meta.find(metaHeader());
    // "none" stands for an object without the header as well as for a key that does not exist,
    // which lets SetMeta check its missing path with the same helper.
    if (it == meta.end()) return "none";
    auto ctx = std::make_shared<QvdcStoreHandleCtx>();
    auto info = QvdcVosUtils::fileMetaInfoFromJsonString(ctx, std::make_shared<std::string>(it->second));
    // An unreadable record comes back with its raw text, so a failed comparison prints what was
    // stored.
    if (!ctx->isOk() || info == nullptr) return "bad " + it->second;
    // A null part prints as "-" while an empty string prints as nothing, so an absent owner cannot
    // be mistaken for an empty one.
    auto part = [](const QvoSharedString& s) { return s ? *s : std::string("-"); };
    std::string text = part(info->getOwner()) + " " + part(info->getGroup()) + " ";
    // The mode is printed in decimal: 0640 is 6*64 + 4*8 = 416, the number the expectations use.
    text += info->getPermission() ? std::to_string(info->getPermission()->toShort()) : "-";
    // An mtime of -1 counts as not set and adds nothing, so tests that never set one compare only
    // the three parts.
    if (info->getMtime() != -1) text += " mtime=" + std::to_string(info->getMtime());
    return text;
  }

  // Puts a file carrying a record (owner, group, mode) and a CRC-32 text, as a writer leaves it.
  void putWithRecord(const std::string& key, const std::string& data, const char* owner, const char* group,
                     int16_t mode) {
    // A null owner or group stays out of the record; the mode is always written, even when it is
    // 0.
    auto info = std::make_shared<QvoFileMetaInfo>();
    if (owner) info->setOwner(std::make_shared<std::string>(owner));
    if (group) info->setGroup(std::make_shared<std::string>(group));
    info->setPermission(std::make_shared<QvoFilePermission>(mode));
    // The checksum text is a fixed marker, not computed from the data. Tests only compare it
    // afterwards, to see that a rewrite of the record carried the other header along.
    fake().putObject("alpha", key, data,
                     {{metaHeader(), *QvdcVosUtils::fileMetaInfoToJsonString(nullptr, info)}, {crcHeader(), "1234"}});
  }

  std::string data(const std::string& key) { return fake().objectData("alpha", key).value_or("<none>"); }
  std::string crc(const std::string& key) {
    auto meta = fake().objectMetadata("alpha", key);
    auto it = meta.find(crcHeader());
    return it == meta.end() ? "none" : it->second;
  }
  // The key's tags as the store keeps them ("k=v", each side percent-encoded), sorted.
  std::vector<std::string> tagsOf(const std::string& key) {
    std::vector<std::string> out;
    std::string all = fake().taggingOf("alpha", key);
    // Splitting on a bare '&' is enough because an '&' inside a tag is stored as %26. For
    // "a=1&b=2" (size 7) the first pass takes 0 to 3 and goes on at 4; the second finds no '&',
    // takes the rest up to 7 and sets from to 8, which ends the loop. An empty text gives an empty
    // list.
    for (size_t from = 0; from < all.size();) {
      size_t amp = all.find('&', from);
      if (amp == std::string::npos) amp = all.size();
      out.push_back(all.substr(from, amp - from));
      from = amp + 1;
    }
    // Sorted, so that expectations do not depend on the order in which the store keeps the pairs.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Counts since the last clearOperations, so a test has to clear first for the number to mean its
  // own calls.
  size_t writes() { return fake().countOperations("CopyObject") + fake().countOperations("PutObject"); }

  // A tag-set handle (no export builds one; a host linking the library makes it from the map).
  struct Tags {
    explicit Tags(const std::map<std::string, std::string>& pairs) {
      auto map = std::make_shared<QvoStringPairMap>();
      for (const auto& [k, v] : pairs) (*map)[std::make_shared<std::string>(k)] = std::make_shared<std::string>(v);
      handle = qvocapi::newHandle<qvo_tag_set_t>(map);
    }
    // Freeing in the destructor also covers a test that an ASSERT leaves early. The handle must
    // outlive every call it is passed to.
    ~Tags() { qvo_freeTagSet(handle); }
    qvo_tag_set_t handle;
  };
};

// Tags a single object, a directory with a marker and a directory that exists only through its
// children. The nested d/sub/b shows that tagging goes down the whole tree.
TEST_P(ObjfsAttributesTest, PutTaggingTagsAFileOrEveryObjectUnderADirectory) {
  put("f", "x");
  put("d/");
  put("d/a", "1");
  put("d/sub/b", "2");
  put("implied/c", "3");
  put("other", "4");
  Tags tags({{"team", "storage"}, {"a b", "c&d"}});
  if (!vos()) {
    // Tags travel in the vendor's own request: the S3 dialect refuses before any request.
    fake().clearOperations();
    // The missing key gets the same 4001 as the existing ones, not 3001: the scheme is checked
    // before the path is looked up.
    for (const char* key : {"f", "d", "missing"}) {
      SCOPED_TRACE(key);
      EXPECT_FALSE(qvo_putTagging(ctx_, path(key).c_str(), tags.handle, nullptr));
      EXPECT_EQ(status().code, 4001);
      EXPECT_EQ(status().message, "The path scheme should be vos, only vos support PutTagging.");
    }
    EXPECT_EQ(fake().countOperations("*"), 0u);
    return;
  }
  struct Case {
    const char* key;
    int32_t code;
    std::string message;
  } cases[] = {
      {"f", 0, ""},
      {"d", 0, ""},
      {"implied/", 0, ""},
      {"missing", 3001, "File not found: missing in bucket alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(qvo_putTagging(ctx_, path(c.key).c_str(), tags.handle, nullptr), c.code == 0);
    EXPECT_EQ(status().code, c.code) << status().message;
    if (c.code != 0) {
      EXPECT_EQ(status().message, c.message);
    }
  }
  // Both sides are percent-encoded in the store: the space of "a b" becomes %20 and the '&' of
  // "c&d" becomes %26.
  const Keys expected = {"a%20b=c%26d", "team=storage"};
  for (const char* key : {"f", "d/a", "d/sub/b", "implied/c"}) EXPECT_EQ(tagsOf(key), expected) << key;
  // Markers and objects outside the directory keep no tags.
  EXPECT_EQ(tagsOf("d/"), Keys{});
  EXPECT_EQ(tagsOf("other"), Keys{});
}

// The list type given in the options picks the listing request; a value that is not a number
// behaves like an absent one.
TEST_P(ObjfsAttributesTest, DirectoryTaggingListsWithTheSettledListType) {
  if (!vos()) return;  // refused, see above
  put("d/");
  put("d/a", "1");
  Tags tags(std::map<std::string, std::string>{{"k", "v"}});
  struct Case {
    const char* listType;  // null: the store's list.type (1)
    const char* listing;
  } cases[] = {{nullptr, "ListObjects"}, {"2", "ListObjectsV2"}, {"not a number", "ListObjects"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listType ? c.listType : "<absent>");
    std::map<std::string, std::string> opts;
    if (c.listType) opts["QVO_LIST_OPTS_TYPE"] = c.listType;
    Options options(opts);
    fake().clearOperations();
    ASSERT_TRUE(qvo_putTagging(ctx_, path("d").c_str(), tags.handle, options.get())) << status().message;
    EXPECT_EQ(fake().countOperations(c.listing), 1u);
    // The other listing must stay at zero, which shows that the call does not try one kind and
    // then fall back to the other.
    EXPECT_EQ(fake().countOperations(std::string(c.listing) == "ListObjects" ? "ListObjectsV2" : "ListObjects"), 0u);
  }
}

// A directory is tagged object by object without rollback, so after a failure part of it may carry
// the new tags.
TEST_P(ObjfsAttributesTest, TaggingFailuresKeepTheStoresStatus) {
  if (!vos()) return;  // refused, see above
  put("d/a", "1");
  put("d/b", "2");
  Tags tags(std::map<std::string, std::string>{{"k", "v"}});
  // One object of the directory refuses its tags; the other is tagged and the call fails.
  fake().failOperation("PutObjectTagging", "alpha", "d/b", 403, "AccessDenied");
  EXPECT_FALSE(qvo_putTagging(ctx_, path("d").c_str(), tags.handle, nullptr));
  // The fault's HTTP status 403 shows in the code as 6403, which keeps a refusal by the store
  // distinct from the 3001 of a missing path.
  EXPECT_EQ(status().code, 6403) << status().message;
  EXPECT_EQ(fake().taggingOf("alpha", "d/a"), "k=v");
  EXPECT_EQ(fake().taggingOf("alpha", "d/b"), "");
  ASSERT_TRUE(qvo_createSymlink(ctx_, path("d/a").c_str(), path("ln").c_str(), false, nullptr)) << status().message;
  // The directory call above has already sent tagging requests, and d/a already carries k=v. Only
  // a fresh count can show that the symlink was refused before a request went out.
  fake().clearOperations();
  EXPECT_FALSE(qvo_putTagging(ctx_, path("ln").c_str(), tags.handle, nullptr));
  EXPECT_EQ(status().code, 4001);
  EXPECT_EQ(status().message, "not support archive symlink");
  EXPECT_EQ(fake().countOperations("PutObjectTagging"), 0u);
}

// setMeta replaces the whole record, unlike setOwner and setPermission, which merge into it:
// nothing of "alice staff 416" is left on f.
TEST_P(ObjfsAttributesTest, SetMetaReplacesTheRecordAndKeepsDataAndChecksum) {
  putWithRecord("f", "payload", "alice", "staff", 0640);
  put("plain", "p");
  put("implied/c", "3");
  qvo_file_meta_info_t info = qvo_createFileMetaInfo();
  qvo_setFileMetaInfoOwner(info, "bob");
  qvo_setFileMetaInfoGroup(info, "ops");
  qvo_setFileMetaInfoPermission(info, 0600);
  qvo_setFileMetaInfoMtime(info, 1700000000000);
  struct Case {
    const char* key;
    // The path "implied" has no object of its own, so its record lands on the marker key
    // "implied/".
    const char* stored;  // key whose record is checked
    int32_t code;
  } cases[] = {{"f", "f", 0}, {"plain", "plain", 0}, {"implied", "implied/", 0}, {"missing", "missing", 3001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(qvo_setMeta(ctx_, path(c.key).c_str(), info, nullptr), c.code == 0);
    EXPECT_EQ(status().code, c.code) << status().message;
    EXPECT_EQ(record(c.stored), c.code == 0 ? "bob ops 384 mtime=1700000000000" : "none");
  }
  // The same info serves all four calls, which leave it with the caller, so it is freed once after
  // the loop.
  qvo_freeFileMetaInfo(info);
  EXPECT_EQ(data("f"), "payload");
  EXPECT_EQ(crc("f"), "1234");
  EXPECT_EQ(crc("plain"), "none");
  EXPECT_EQ(data("plain"), "p");
  // The implied directory got its own marker, no parent and nothing else.
  EXPECT_EQ(fake().listKeys("alpha"), (Keys{"f", "implied/", "implied/c", "plain"}));
}

// The cases on f build on each other: the second expects the "bob" the first one stored, so their
// order matters. A null and an empty name both leave the stored one alone.
TEST_P(ObjfsAttributesTest, SetOwnerChangesOnlyTheGivenNames) {
  putWithRecord("f", "payload", "alice", "staff", 0640);
  put("bare", "b");
  struct Case {
    const char* key;
    const char* user;
    const char* group;
    std::string stored;
  } cases[] = {
      {"f", "bob", nullptr, "bob staff 416"},
      {"f", nullptr, "ops", "bob ops 416"},
      {"f", "", "", "bob ops 416"},  // nothing changes, the object is still rewritten
      {"bare", "carol", nullptr, "carol - -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + (c.user ? c.user : "<null>") + " " + (c.group ? c.group : "<null>"));
    fake().clearOperations();
    EXPECT_TRUE(qvo_setOwner(ctx_, path(c.key).c_str(), c.user, c.group, nullptr)) << status().message;
    EXPECT_EQ(status().code, 0) << status().message;
    EXPECT_EQ(record(c.key), c.stored);
    // One CopyObject per change, also when the names are empty; the count is exact because the
    // operations are cleared for each case.
    EXPECT_EQ(fake().countOperations("CopyObject"), 1u);
  }
  EXPECT_EQ(data("f"), "payload");
  EXPECT_EQ(crc("f"), "1234");
  EXPECT_EQ(data("bare"), "b");
}

// 01755 is 512 + 448 + 40 + 5 = 1005, so the bit above the nine permission bits is kept too. An
// object without a record gets one holding the mode alone.
TEST_P(ObjfsAttributesTest, SetPermissionKeepsOwnerAndGroup) {
  putWithRecord("f", "payload", "alice", "staff", 0640);
  put("bare", "b");
  struct Case {
    const char* key;
    int16_t mode;
    std::string stored;
  } cases[] = {{"f", 0600, "alice staff 384"}, {"f", 01755, "alice staff 1005"}, {"bare", 0755, "- - 493"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.mode));
    EXPECT_TRUE(qvo_setPermission(ctx_, path(c.key).c_str(), c.mode, nullptr)) << status().message;
    EXPECT_EQ(record(c.key), c.stored);
  }
  EXPECT_EQ(data("f"), "payload");
  EXPECT_EQ(crc("f"), "1234");
}

// The directory starts without a marker: setOwner creates "d/" with no mode, and setPermission
// then finds that record and adds 448 (0700) to it.
TEST_P(ObjfsAttributesTest, OwnerAndPermissionOfADirectoryRewriteOnlyItsMarker) {
  put("d/a", "1");
  putWithRecord("d/b", "2", "alice", "staff", 0640);
  ASSERT_TRUE(qvo_setOwner(ctx_, path("d").c_str(), "bob", "ops", nullptr)) << status().message;
  EXPECT_EQ(record("d/"), "bob ops -");
  ASSERT_TRUE(qvo_setPermission(ctx_, path("d").c_str(), 0700, nullptr)) << status().message;
  EXPECT_EQ(record("d/"), "bob ops 448");
  // Never recursive.
  EXPECT_EQ(record("d/a"), "none");
  EXPECT_EQ(record("d/b"), "alice staff 416");
  EXPECT_EQ(fake().listKeys("alpha"), (Keys{"d/", "d/a", "d/b"}));
}

TEST_P(ObjfsAttributesTest, ChangesOfAMissingPathFailAndWriteNothing) {
  fake().clearOperations();
  qvo_file_meta_info_t info = qvo_createFileMetaInfo();
  // The lambdas capture info by reference, so it may be freed only after the loop has run them
  // all.
  struct Case {
    const char* name;
    std::function<bool()> run;
  } cases[] = {
      {"setOwner", [&] { return qvo_setOwner(ctx_, path("missing").c_str(), "u", "g", nullptr); }},
      {"setPermission", [&] { return qvo_setPermission(ctx_, path("missing").c_str(), 0700, nullptr); }},
      {"setMeta", [&] { return qvo_setMeta(ctx_, path("missing").c_str(), info, nullptr); }},
      {"setOwner, bad url", [&] { return qvo_setOwner(ctx_, "://bad", "u", "g", nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.run());
    // Only a non-zero code is asked for here because the malformed URL need not fail like a
    // missing path; the exact code and message of the latter are checked after the loop.
    EXPECT_NE(status().code, 0);
  }
  qvo_freeFileMetaInfo(info);
  EXPECT_EQ(qvo_setPermission(ctx_, path("missing").c_str(), 0700, nullptr), false);
  EXPECT_EQ(status().code, 3001);
  EXPECT_EQ(status().message, "File not found: missing in bucket alpha");
  EXPECT_EQ(writes(), 0u);
  EXPECT_TRUE(fake().listKeys("alpha").empty());
}

// The stored owner and mode are shown, never used to decide access: a file whose record denies
// everyone is still read, and its record changed again, by any caller the store admits.
TEST_P(ObjfsAttributesTest, StoredOwnerAndModeDecideNoAccess) {
  putWithRecord("f", "payload", "nobody", "nogroup", 0);
  ASSERT_TRUE(qvo_setOwner(ctx_, path("f").c_str(), "root", "root", nullptr)) << status().message;
  ASSERT_TRUE(qvo_setPermission(ctx_, path("f").c_str(), 0, nullptr)) << status().message;
  // A stored mode of 0 prints as "0", not "-": it is a mode that was set, not an absent one.
  EXPECT_EQ(record("f"), "root root 0");
  auto stream = open("f", QVO_OPEN_READ_ONLY);
  ASSERT_TRUE(*stream) << status().message;
  char buf[16] = {};
  EXPECT_EQ(qvo_readFully(stream->ctx(), buf, 7, nullptr), 7) << stream->status().message;
  EXPECT_EQ(std::string(buf, 7), "payload");
  EXPECT_TRUE(qvo_close(stream->ctx(), nullptr)) << stream->status().message;
}

// What a completion callback was handed (the callback owns the handle context it gets).
struct BoolGot {
  // Counting the calls reveals a callback that runs twice, and the initial code of -1 cannot be
  // taken for the 0 of a success.
  int calls = 0;
  int32_t code = -1;
  bool value = false;
  static void onBool(qvo_handle_ctx_t ctx, bool value, void* context) {
    auto* got = static_cast<BoolGot*>(context);
    ++got->calls;
    // The code must be read before the context is freed below.
    got->code = qvo_getHandleCtxErrorCode(ctx);
    got->value = value;
    qvo_freeHandleCtx(ctx);
  }
};

// The cases run in order against the same object, each starting from the record the previous one
// left. setMeta passes only an owner, so group and mode are gone afterwards ("meta - -").
TEST_P(ObjfsAttributesTest, AsynchronousFormsCallBackWithTheSameResults) {
  putWithRecord("f", "payload", "alice", "staff", 0640);
  BoolGot got;
  Options options;
  // All the calls share this context and callback, so got and options have to live until the last
  // call has been waited for.
  qvo_setCallbackContext(options.get(), &got);
  qvo_setBoolCallback(options.get(), &BoolGot::onBool);
  qvo_file_meta_info_t info = qvo_createFileMetaInfo();
  qvo_setFileMetaInfoOwner(info, "meta");
  struct Case {
    const char* name;
    std::function<qvo_operation_call_t()> make;
    int32_t code;
    std::string stored;
  } cases[] = {
      {"setOwner", [&] { return qvo_setOwnerAsync(ctx_, path("f").c_str(), "bob", nullptr, options.get()); }, 0,
       "bob staff 416"},
      {"setPermission", [&] { return qvo_setPermissionAsync(ctx_, path("f").c_str(), 0600, options.get()); }, 0,
       "bob staff 384"},
      {"setOwner of a missing path",
       [&] { return qvo_setOwnerAsync(ctx_, path("none").c_str(), "x", "y", options.get()); }, 3001,
       "bob staff 384"},
      {"setMeta", [&] { return qvo_setMetaAsync(ctx_, path("f").c_str(), info, options.get()); }, 0, "meta - -"},
      {"setPermission of a missing path",
       [&] { return qvo_setPermissionAsync(ctx_, path("none").c_str(), 0600, options.get()); }, 3001, "meta - -"},
  };
  int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvo_operation_call_t call = c.make();
    // A missing path still yields an operation; its 3001 arrives through the callback, not from
    // the creating call.
    ASSERT_NE(call, nullptr) << status().message;
    qvo_perform(ctx_, call);
    // Waiting comes before both the free and the checks, since the callback fills got while the
    // operation runs.
    qvo_wait(ctx_, call);
    qvo_freeOperationCall(call);
    EXPECT_EQ(got.calls, ++calls);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.value, c.code == 0);
    // After a failed case this is the record from before it, which shows that the failure changed
    // nothing on f.
    EXPECT_EQ(record("f"), c.stored);
  }
  qvo_freeFileMetaInfo(info);
  EXPECT_EQ(data("f"), "payload");
}

// Each test above runs once for every scheme in this list, so an expectation that holds in one
// dialect only needs a branch on vos().
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsAttributesTest, OBJFS_SCHEMES_PARALLEL);

}  // namespace objfs_attributes
