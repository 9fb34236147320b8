// File status, link status and link target of the object store through the C interface, in both
// dialects: the fields each lookup gives, the file-metadata record shown as stored, the per-call
// keys, symbolic links followed once or shown as links, refusals, and the asynchronous forms.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_meta_operation.h"
#include "helpers/objfs_record_support.h"
#include "helpers/objfs_test_support.h"
#include "runtime/coro/sync_await.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::Options;
using objfs_test::recordHeaders;
using objfs_test::recordOf;

constexpr const char* kAliceRecord =
    R"({"owner":"alice","group":"staff","permission":416,"atime":1600000000000,"mtime":1700000000000,)"
    R"("replication":3,"blockSize":1048576,"acls":"user:bob:r--",)"
    R"("xattrs":[{"xattrname":"user.a","xattrns":1,"xattrvalue":"va"}]})";
// CRC-64/XZ (ECMA-182 polynomial, reflected) and MD5 of "123456789".
constexpr const char* kCheckCrc64 = "11051210869376104954";
constexpr const char* kCheckMd5Hex = "25f9e794323b453885f5181f1b624d0b";

class ObjfsStatusTest : public ObjfsTest {
 protected:
  // The status record of a path (null when the call failed), with the call's status in status().
  std::shared_ptr<QvoFileStatus> statusOf(const std::string& key, const std::map<std::string, std::string>& opts = {},
                                          bool link = false) {
    Options options(opts);
    qvo_file_status_t st = link ? qvo_getFileLinkStatus(ctx_, path(key).c_str(), options.get())
                                : qvo_getFileStatus(ctx_, path(key).c_str(), options.get());
    if (st == nullptr) return nullptr;
    std::shared_ptr<QvoFileStatus> record = recordOf<QvoFileStatus>(st);
    qvo_freeFileStatus(st);
    return record;
  }
  std::string linkTarget(const std::string& key) {
    return objfs_test::takeText(qvo_getLinkTarget(ctx_, path(key).c_str(), nullptr));
  }
  std::vector<std::string> operationNames() {
    std::vector<std::string> out;
    for (const auto& op : fake().operations()) out.push_back(op.describe());
    return out;
  }
};

TEST_P(ObjfsStatusTest, FieldsComeFromTheObjectAndItsRecordAsStored) {
  fake().putObject("alpha", "f", "123456789", recordHeaders(vos(), kAliceRecord));
  put("plain", "123456789");
  put("d/");
  put("implied/x", "1");
  struct Case {
    std::string key;
    std::map<std::string, std::string> opts;
    int8_t type;
    int64_t size;
    bool record;       // owner, group, permission... from the record
    bool checksum;     // the CRC-64 text of the object
  };
  const std::map<std::string, std::string> extended = {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "true"}};
  const std::vector<Case> cases = {
      // The extended status reads the record in both dialects, the short one on S3 only (its one
      // head always carries it); only the vendor's head tells the CRC-64.
      {"f", extended, 2, 9, true, vos()},
      {"f", {}, 2, 9, !vos(), false},
      {"plain", extended, 2, 9, false, vos()},
      {"d", extended, 1, 0, false, false},
      {"d", {}, 1, 0, false, false},
      {"implied", extended, 1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + (c.opts.empty() ? "" : " extended"));
    auto st = statusOf(c.key, c.opts);
    ASSERT_NE(st, nullptr) << status().message;
    EXPECT_EQ(status().code, 0);
    EXPECT_EQ(st->type, c.type);
    EXPECT_EQ(st->length, c.size);
    EXPECT_EQ(objfs_test::pathText(st->path), path(c.key));
    EXPECT_EQ(st->storageState, 2);
    ASSERT_NE(st->etag, nullptr) << "the etag is never absent";
    if (c.type == 2) {
      EXPECT_NE(st->etag->find(kCheckMd5Hex), std::string::npos) << *st->etag;
    }
    // No CRC-64 to tell: empty or absent.
    EXPECT_EQ(st->checksumCrc64 ? *st->checksumCrc64 : "", c.checksum ? kCheckCrc64 : "");
    if (c.record) {
      EXPECT_EQ(st->owner ? *st->owner : "<null>", "alice");
      EXPECT_EQ(st->group ? *st->group : "<null>", "staff");
      ASSERT_NE(st->permission, nullptr);
      EXPECT_EQ(st->permission->toShort(), 0640);
      EXPECT_EQ(st->mtime, 1700000000000);
      EXPECT_EQ(st->atime, 1600000000000);
      EXPECT_EQ(st->replication, 3);
      EXPECT_EQ(st->blockSize, 1048576);
      EXPECT_EQ(st->aclSpec ? *st->aclSpec : "<null>", "user:bob:r--");
      ASSERT_NE(st->xattrs, nullptr);
      ASSERT_EQ(st->xattrs->size(), 1u);
      EXPECT_EQ(*st->xattrs->at(0)->getValue(), "va");
    } else {
      EXPECT_EQ(st->owner, nullptr);
      EXPECT_EQ(st->permission, nullptr);
      EXPECT_EQ(st->xattrs, nullptr);
      // The object's own modification time.
      if (c.type == 2) {
        EXPECT_GT(st->mtime, 1500000000000);
      }
    }
  }
}

// The record's owner and permission are shown, never used to decide: a file whose record says
// "root, no access for anyone" still reads.
TEST_P(ObjfsStatusTest, TheStoredPermissionDecidesNothing) {
  fake().putObject("alpha", "locked", "secret",
                   recordHeaders(vos(), R"({"owner":"root","group":"root","permission":0})"));
  auto st = statusOf("locked", {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "true"}});
  ASSERT_NE(st, nullptr) << status().message;
  if (vos()) {
    ASSERT_NE(st->permission, nullptr);
    EXPECT_EQ(st->permission->toShort(), 0);
    EXPECT_EQ(*st->owner, "root");
  }
  auto r = open("locked", QVO_OPEN_READ_ONLY);
  ASSERT_TRUE(*r) << status().message;
  char buf[6];
  EXPECT_EQ(qvo_readFully(r->ctx(), buf, 6, nullptr), 6) << r->status().message;
  EXPECT_EQ(std::string(buf, 6), "secret");
}

TEST_P(ObjfsStatusTest, TheRootIsADirectoryWithoutAnyRequest) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "link status" : "status");
    fake().clearOperations();
    auto st = statusOf("", {}, link);
    if (link && !vos()) {
      // The link call refuses the S3 dialect before it looks at the path.
      EXPECT_EQ(st, nullptr);
      EXPECT_EQ(status().code, 4001);
      EXPECT_EQ(status().message, "The path scheme should be vos, only vos support GetFileLinkStatus.");
    } else {
      ASSERT_NE(st, nullptr) << status().message;
      EXPECT_EQ(st->type, 1);
      EXPECT_EQ(st->length, 0);
      EXPECT_EQ(st->mtime, 0);
      EXPECT_EQ(st->storageState, 2);
    }
    EXPECT_EQ(fake().countOperations("*"), 0u);
  }
}

TEST_P(ObjfsStatusTest, MissingPathsAndBadUrlsFail) {
  put("implied/x", "1");
  struct Case {
    std::string key;
    std::map<std::string, std::string> opts;
    int32_t code;
    std::string message;  // empty: not compared
  } cases[] = {
      {"none", {}, 3001, "File not found: none in bucket alpha"},
      // Without the listing check a prefix alone is no directory.
      {"implied", {{"QVO_GET_FILE_STATUS_OPTS_SKIP_LIST_CHECK", "true"}}, 3001,
       "File not found: implied in bucket alpha"},
      {"implied", {{"QVO_GET_FILE_STATUS_OPTS_SKIP_LIST_CHECK", "no"}}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    fake().clearOperations();
    auto st = statusOf(c.key, c.opts);
    EXPECT_EQ(status().code, c.code) << status().message;
    EXPECT_EQ(st == nullptr, c.code != 0);
    if (!c.message.empty()) {
      EXPECT_NE(status().message.find(c.message), std::string::npos) << status().message;
    }
    const bool listed = fake().countOperations("ListObjects") + fake().countOperations("ListObjectsV2") > 0;
    EXPECT_EQ(listed, c.opts.count("QVO_GET_FILE_STATUS_OPTS_SKIP_LIST_CHECK") == 0 ||
                          c.opts.at("QVO_GET_FILE_STATUS_OPTS_SKIP_LIST_CHECK") != "true");
  }
  fake().clearOperations();
  EXPECT_EQ(qvo_getFileStatus(ctx_, "://bad", nullptr), nullptr);
  EXPECT_NE(status().code, 0);
  EXPECT_EQ(fake().countOperations("*"), 0u);
}

// The store lists with ListObjectsV2; the per-call key overrides it, an invalid text meaning 1.
class ObjfsStatusV2Test : public ObjfsStatusTest {
 protected:
  std::map<std::string, std::string> storeSettings() const override { return {{"list.type", "2"}}; }
};

TEST_P(ObjfsStatusV2Test, PerCallKeysChooseTheLookup) {
  put("implied/x", "1");
  put("f", "1");
  struct Case {
    std::string key;
    std::map<std::string, std::string> opts;
    std::string probe;  // the request that decided
  } cases[] = {
      {"implied", {}, "ListObjectsV2"},
      {"implied", {{"QVO_LIST_OPTS_TYPE", "1"}}, "ListObjects"},
      {"implied", {{"QVO_LIST_OPTS_TYPE", "two"}}, "ListObjects"},
      {"implied", {{"QVO_LIST_OPTS_VERSIONS", "true"}}, "ListObjectVersions"},
      {"f", {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "true"}}, vos() ? "HeadObject" : "HeadObject"},
      {"f", {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "yes"}}, vos() ? "GetObjectMeta" : "HeadObject"},
      // Unknown keys change nothing.
      {"f", {{"QVO_SOMETHING_ELSE", "1"}}, vos() ? "GetObjectMeta" : "HeadObject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + (c.opts.empty() ? "" : c.opts.begin()->first + "=" + c.opts.begin()->second));
    fake().clearOperations();
    ASSERT_NE(statusOf(c.key, c.opts), nullptr) << status().message;
    const auto ops = fake().operations();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().name, c.probe);
  }
}

TEST_P(ObjfsStatusTest, LinksAreFollowedOnceOrShownAsLinks) {
  fake().putObject("alpha", "data/file", "0123456789", recordHeaders(vos(), R"({"owner":"carol"})"));
  put("d/");
  if (!vos()) {
    // Neither link call exists on S3: refused before any request.
    fake().clearOperations();
    EXPECT_EQ(linkTarget("data/file"), "<null>");
    EXPECT_EQ(status().code, 4001);
    EXPECT_EQ(status().message, "The path scheme should be vos, only vos support GetLinkTarget.");
    EXPECT_EQ(statusOf("data/file", {}, true), nullptr);
    EXPECT_EQ(status().message, "The path scheme should be vos, only vos support GetFileLinkStatus.");
    EXPECT_EQ(fake().countOperations("*"), 0u);
    return;
  }
  ASSERT_TRUE(qvo_createSymlink(ctx_, path("data/file").c_str(), path("ln").c_str(), false, nullptr))
      << status().message;
  ASSERT_TRUE(qvo_createSymlink(ctx_, path("d/").c_str(), path("dirln").c_str(), false, nullptr))
      << status().message;
  const std::map<std::string, std::string> extended = {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "true"}};

  // Followed: the target's status under the target's path.
  auto st = statusOf("ln", extended);
  ASSERT_NE(st, nullptr) << status().message;
  EXPECT_EQ(st->type, 2);
  EXPECT_EQ(st->length, 10);
  EXPECT_EQ(objfs_test::pathText(st->path), path("data/file"));
  EXPECT_EQ(st->owner ? *st->owner : "<null>", "carol");
  EXPECT_EQ(st->symlink, nullptr);
  // A link to a directory shows the directory.
  st = statusOf("dirln", extended);
  ASSERT_NE(st, nullptr) << status().message;
  EXPECT_EQ(st->type, 1);
  EXPECT_EQ(objfs_test::pathText(st->path), path("d/"));
  // The short status cannot tell a link: the link's own path, with what its object answered.
  st = statusOf("ln");
  ASSERT_NE(st, nullptr) << status().message;
  EXPECT_EQ(st->type, 2);
  EXPECT_EQ(objfs_test::pathText(st->path), path("ln"));

  // Shown as a link, whatever the extended setting: the target is not looked up.
  for (const auto& opts : {std::map<std::string, std::string>{}, {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "false"}}}) {
    fake().clearOperations();
    st = statusOf("ln", opts, true);
    ASSERT_NE(st, nullptr) << status().message;
    EXPECT_EQ(st->type, 3);
    EXPECT_EQ(st->objectType, 3);
    EXPECT_EQ(objfs_test::pathText(st->path), path("ln"));
    EXPECT_EQ(objfs_test::pathText(st->symlink), path("data/file"));
    EXPECT_EQ(probesOf("data/file"), 0u);
  }
  struct Plain {
    const char* key;
    int8_t type;
  } plain[] = {{"data/file", 2}, {"d", 1}, {"data", 1}};
  for (const Plain& p : plain) {
    SCOPED_TRACE(p.key);
    st = statusOf(p.key, {}, true);
    ASSERT_NE(st, nullptr) << status().message;
    EXPECT_EQ(st->type, p.type);
    EXPECT_EQ(st->symlink, nullptr);
  }

  // The target of a link, as a URI of the link's scheme and bucket.
  EXPECT_EQ(linkTarget("ln"), path("data/file"));
  EXPECT_EQ(status().code, 0);
  struct Refused {
    const char* key;
    int32_t code;
    const char* prefix;
  } refused[] = {{"data/file", 6400, "Original ErrorCode is 400, Not Symlink."},
                 {"none", 3001, "NoSuchKey. The specified key does not exist."}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(linkTarget(r.key), "<null>");
    EXPECT_EQ(status().code, r.code) << status().message;
    EXPECT_EQ(status().message.rfind(r.prefix, 0), 0u) << status().message;
  }
}

// A request the store refuses fails the read call with the store's status; nothing reports a
// missing path or an empty result instead.
TEST_P(ObjfsStatusTest, AFailedRequestIsTheCallsFailure) {
  fake().putObject("alpha", "f", "123456789", recordHeaders(vos(), R"({"owner":"gus"})"));
  put("d/");
  put("d/a", "1");
  if (vos()) {
    ASSERT_TRUE(qvo_createSymlink(ctx_, path("f").c_str(), path("ln").c_str(), false, nullptr)) << status().message;
  }
  const char* head = vos() ? "GetObjectMeta" : "HeadObject";
  struct Case {
    std::string what;
    std::string operation;  // the request that fails
    std::string key;
    std::function<bool()> run;  // true when a result came back
    int32_t after = 0;          // the code once the fault is used up
  };
  std::vector<Case> cases = {
      {"status", head, "f", [&] { return statusOf("f") != nullptr; }},
      {"summary", "ListObjects", "d/",
       [&] {
         qvo_content_summary_t s = qvo_getContentSummary(ctx_, path("d").c_str(), true, nullptr);
         qvo_freeContentSummary(s);
         return s != nullptr;
       }},
      {"checksum", "HeadObject", "f",
       [&] {
         qvo_file_checksum_t c = qvo_getFileChecksum(ctx_, path("f").c_str(), 1, nullptr);
         qvo_freeFileChecksum(c);
         return c != nullptr;
       }},
      {"acl", "HeadObject", "f",
       [&] {
         qvo_acl_status_t a = qvo_getAclStatus(ctx_, path("f").c_str(), nullptr);
         qvo_freeAclStatus(a);
         return a != nullptr;
       }},
  };
  if (vos()) {
    // The link's target cannot be read.
    cases.push_back({"followed link", "Other", "ln", [&] {
                       return statusOf("ln", {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "true"}}) != nullptr;
                     }});
    cases.push_back({"link status", "Other", "ln", [&] { return statusOf("ln", {}, true) != nullptr; }});
    cases.push_back({"link target", "Other", "ln", [&] { return linkTarget("ln") != "<null>"; }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake().failOperation(c.operation, "alpha", c.key, 503, "ServiceUnavailable");
    EXPECT_FALSE(c.run());
    EXPECT_EQ(status().code, 6503) << status().message;
    // An S3 HEAD reply has no body to name the error.
    if (vos() || c.operation != "HeadObject") {
      EXPECT_NE(status().message.find("ServiceUnavailable"), std::string::npos) << status().message;
    }
    // The fault is used up: the same call now gives its ordinary answer.
    EXPECT_EQ(c.run(), c.after == 0) << status().message;
    EXPECT_EQ(status().code, c.after) << status().message;
  }
}

// Callbacks of the asynchronous forms: the same results as the synchronous calls.
std::string describeStatus(qvo_file_status_t st) {
  const char* p = qvo_getFileStatusPath(st);
  return std::to_string(qvo_getFileStatusType(st)) + " " + (p ? p : "<null>") + " " +
         std::to_string(qvo_getFileStatusSize(st));
}
std::string describeText(char* s) { return s; }

TEST_P(ObjfsStatusTest, TheAsynchronousFormsCallBackWithTheSameResults) {
  put("f", "12345");
  put("d/");
  if (vos()) {
    ASSERT_TRUE(qvo_createSymlink(ctx_, path("f").c_str(), path("ln").c_str(), false, nullptr));
  }
  using StatusGot = objfs_test::Got<qvo_file_status_t>;
  using TextGot = objfs_test::Got<char*>;
  struct Case {
    std::string key;
    int which;  // 0 status, 1 link status, 2 link target
  };
  std::vector<Case> cases = {{"f", 0}, {"d", 0}, {"", 0}, {"none", 0}, {"f", 1}, {"ln", 1}, {"ln", 2}, {"f", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.which));
    // Synchronous first.
    std::string want;
    if (c.which == 2) {
      want = linkTarget(c.key);
    } else {
      qvo_file_status_t st = c.which == 0 ? qvo_getFileStatus(ctx_, path(c.key).c_str(), nullptr)
                                          : qvo_getFileLinkStatus(ctx_, path(c.key).c_str(), nullptr);
      want = st == nullptr ? "<null>" : describeStatus(st);
      qvo_freeFileStatus(st);
    }
    const objfs_test::Status wantStatus = status();
    Options options;
    StatusGot gotStatus{.describe = describeStatus, .release = qvo_freeFileStatus};
    TextGot gotText{.describe = describeText, .release = [](char* s) { qvo_free(s); }};
    int calls = 0;
    int32_t code = -1;
    std::string message, result;
    if (c.which == 2) {
      qvo_setCallbackContext(options.get(), &gotText);
      qvo_setStringCallback(options.get(), &TextGot::callback);
      objfs_test::runToEnd(ctx_, qvo_getLinkTargetAsync(ctx_, path(c.key).c_str(), options.get()));
      calls = gotText.calls, code = gotText.code, message = gotText.message, result = gotText.result;
    } else {
      qvo_setCallbackContext(options.get(), &gotStatus);
      qvo_setFileStatusCallback(options.get(), &StatusGot::callback);
      objfs_test::runToEnd(ctx_, c.which == 0 ? qvo_getFileStatusAsync(ctx_, path(c.key).c_str(), options.get())
                                              : qvo_getFileLinkStatusAsync(ctx_, path(c.key).c_str(), options.get()));
      calls = gotStatus.calls, code = gotStatus.code, message = gotStatus.message, result = gotStatus.result;
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, wantStatus.code);
    // The same failure, up to the request id the store gave each request.
    EXPECT_EQ(message.substr(0, message.find("RequestId")),
              wantStatus.message.substr(0, wantStatus.message.find("RequestId")));
    EXPECT_EQ(result, want);
  }
}

class ObjfsReadFactoryTest : public ObjfsTest {};

// Every read call is a new call of the object store; run as a coroutine it is refused.
TEST_P(ObjfsReadFactoryTest, ReadCallsAreMadeAndLazyRunsRefused) {
  put("f", "x");
  auto r = open("f", QVO_OPEN_READ_ONLY);
  ASSERT_TRUE(*r) << status().message;
  auto store = r->realStore();
  auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
  ASSERT_NE(meta, nullptr);
  auto ctx = store->createStoreHandleCtx(nullptr);
  std::vector<std::shared_ptr<QvoOperationCall>> calls = {
      meta->getFileStatusCall(ctx, meta->getFileStatusOptions(ctx)),
      meta->getFileLinkStatusCall(ctx, meta->getFileLinkStatusOptions(ctx)),
      meta->getLinkTargetCall(ctx, meta->getLinkTargetOptions(ctx)),
      meta->getContentSummaryCall(ctx, meta->getContentSummaryOptions(ctx)),
      meta->getFileChecksumCall(ctx, meta->getFileChecksumOptions(ctx)),
      meta->getXAttrsCall(ctx, meta->getXAttrsOptions(ctx)),
      meta->listXAttrsCall(ctx, meta->listXAttrsOptions(ctx)),
      meta->getAclStatusCall(ctx, meta->getAclStatusOptions(ctx)),
  };
  EXPECT_EQ(objfs_test::textOf(ctx), "0 <null>");
  fake().clearOperations();
  for (const auto& call : calls) {
    ASSERT_NE(call, nullptr);
    ctx->clear();
    qvrt::coro::syncAwait(call->lazyExecute(ctx));
    EXPECT_EQ(objfs_test::textOf(ctx), "4001 operation not support lazyExecute");
  }
  EXPECT_EQ(fake().countOperations("*"), 0u);
  EXPECT_NE(calls[0], meta->getFileStatusCall(ctx, meta->getFileStatusOptions(ctx)));
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsStatusTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsStatusV2Test, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsReadFactoryTest, OBJFS_SCHEMES);

}  // namespace
