// Listing, content summary and file checksum of the file-system store through the C interface on
// wyke://, against the fake namespace service (and the fake object store for the block objects a
// checksum reads): what is sent, what comes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/common/qvfs_store_context.h"
#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/meta/call/qvfs_file_checksum_call.h"
#include "core/qvo_file_checksum.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/vev2_glog.h"
#include "front_meta_fixture.h"

namespace nsfront {

class NsMetaListing : public MetaFixture {
 protected:
  // The entries' paths joined by ",", then " next=<marker> truncated=<0|1>"; "null" for none.
  static std::string listingText(qvo_list_dir_result_t listing) {
    if (listing == nullptr) return "null";
    std::string out;
    for (int64_t i = 0; i < qvo_getListDirResultSize(listing); ++i) {
      if (i > 0) out += ",";
      out += qvo_getFileStatusPath(qvo_getListDirFileStatus(listing, static_cast<uint64_t>(i)));
    }
    const char* next = qvo_getListDirResultNextMarker(listing);
    out += std::string(" next=") + (next == nullptr ? "<null>" : next) +
           " truncated=" + (qvo_isListDirResultTruncated(listing) ? "1" : "0");
    qvo_freeListDirResult(listing);
    return out;
  }
};

// A listing: one page from a marker (iterative), every entry page after page, or the tree; the
// per-call keys replace the record's values; recursive with iterative is refused by the
// namespace call before anything is sent.
TEST_F(NsMetaListing, ListingAsTheKeysAndFlagsAsk) {
  ns.putDirectory(kBucket, "/d/sub");
  ns.putFile(kBucket, "/d/sub/g", 1);
  ns.putDirectory(kBucket, "/e");
  ns.putDirectory(kBucket, "/big");
  std::string bigEntries;
  for (int i = 0; i < 250; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/big/%03d", i);
    ns.putFile(kBucket, name, 0);
    bigEntries += (i == 0 ? "" : ",") + std::string("wyke://ns1") + name;
  }
  const std::string L = "getFileLinkInfo";
  const std::string dirEntries = "wyke://ns1/d/f,wyke://ns1/d/lf,wyke://ns1/d/sub";
  struct Row {
    std::string name;
    std::string path;
    bool recursive;
    std::vector<std::pair<const char*, const char*>> keys;
    std::size_t pageSize;  // the service's own page size
    int code;
    std::string result;
    Requests requests;
  } rows[] = {
      {"iterative page, malformed max keys ask for 100", "/d", false,
       {{"QVO_LIST_OPTS_IS_ITERATIVE", "true"}, {"QVO_LIST_OPTS_MAX_KEYS", "many"}}, 1000, 0,
       dirEntries + " next=/d/sub truncated=0", {"getListing /d maxkeys=100"}},
      {"iterative page from a marker", "/d", false,
       {{"QVO_LIST_OPTS_IS_ITERATIVE", "1"}, {"QVO_LIST_OPTS_MAX_KEYS", "1"}, {"QVO_LIST_OPTS_MARKER", "f"}}, 1000, 0,
       "wyke://ns1/d/lf next=/d/lf truncated=1", {"getListing /d maxkeys=1 marker=f"}},
      {"max keys beyond 32 bits is malformed", "/d", false,
       {{"QVO_LIST_OPTS_IS_ITERATIVE", "true"}, {"QVO_LIST_OPTS_MAX_KEYS", "4294967297"}}, 1000, 0,
       dirEntries + " next=/d/sub truncated=0", {"getListing /d maxkeys=100"}},
      {"recursive with iterative", "/d", true, {{"QVO_LIST_OPTS_IS_ITERATIVE", "1"}}, 1000, 4120, "null", {}},
      {"recursive", "/d", true, {}, 1000, 0,
       "wyke://ns1/d/f,wyke://ns1/d/lf,wyke://ns1/d/sub,wyke://ns1/d/sub/g next=<null> truncated=0",
       {"getListing /d maxkeys=-1", "getListing /d/sub maxkeys=-1"}},
      {"empty directory", "/e", false, {}, 1000, 0, " next=<null> truncated=0", {"getListing /e maxkeys=-1"}},
      {"linked directory", "/ln", false, {}, 1000, 0, dirEntries + " next=<null> truncated=0",
       {"getListing /ln maxkeys=-1", L + " /ln", L + " /d", "getListing /d maxkeys=-1"}},
      {"missing directory", "/none", false, {}, 1000, 3001, "null", {"getListing /none maxkeys=-1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = ns.settings();
    s.listingPageSize = row.pageSize;
    ns.setSettings(s);
    ns.clearLog();
    qvo_options_t call = qvo_createOptions();
    for (const auto& [k, v] : row.keys) qvo_setOption(call, k, v);
    const std::string uri = "wyke://ns1" + row.path;
    EXPECT_EQ(listingText(qvo_listDir(ctx, uri.c_str(), row.recursive, call)), row.result);
    qvo_freeOptions(call);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), row.code) << message();
    EXPECT_EQ(sentWith({"maxkeys", "marker"}), row.requests);
  }

  // Every entry of a directory in one call without the iterative flag, however many pages.
  auto s = ns.settings();
  s.listingPageSize = 7;
  ns.setSettings(s);
  ns.clearLog();
  EXPECT_EQ(listingText(qvo_listDir(ctx, "wyke://ns1/big", false, nullptr)), bigEntries + " next=<null> truncated=0");
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << message();
  EXPECT_EQ(ns.logOfType(0, "getListing").size(), 36u);
}

// Entries across pages keep their own names, whatever characters they hold, under the caller's
// scheme and namespace; a link entry is of type 3 and names its target as a full URI.
TEST_F(NsMetaListing, EntriesKeepTheirNamesAndLinkTargets) {
  // In listing order; "l k" is the link.
  const std::vector<std::string> names = {"a b", "c:d", "h#1", "l k", "p%41", "q?x", "u@v", "\xc3\xbc"};
  ns.putDirectory(kBucket, "/odd");
  for (const auto& name : names) {
    if (name == "l k") {
      ns.putSymlink(kBucket, "/odd/" + name, "/t a?b");
    } else {
      ns.putFile(kBucket, "/odd/" + name, 3);
    }
  }
  auto s = ns.settings();
  s.listingPageSize = 3;
  ns.setSettings(s);

  qvo_list_dir_result_t listing = qvo_listDir(ctx, "wyke://ns1/odd", false, nullptr);
  ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << message();
  ASSERT_EQ(qvo_getListDirResultSize(listing), static_cast<int64_t>(names.size()));
  const auto entries = held<QvoListDirResult>(listing)->getFileStatuses();
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const bool isLink = names[i] == "l k";
    qvo_file_status_t entry = qvo_getListDirFileStatus(listing, i);
    EXPECT_EQ(qvo_getFileStatusPath(entry), "wyke://ns1/odd/" + names[i]);
    EXPECT_EQ(qvo_getFileStatusType(entry), isLink ? 3 : 2);
    if (isLink) {
      ASSERT_TRUE((*entries)[i]->symlink);
      EXPECT_EQ(*(*entries)[i]->symlink->toString(), "wyke://ns1/t a?b");
    } else {
      EXPECT_EQ(qvo_getFileStatusSize(entry), 3);
      EXPECT_FALSE((*entries)[i]->symlink);
    }
  }
  qvo_freeListDirResult(listing);
  EXPECT_EQ(ns.logOfType(0, "getListing").size(), 3u);
}

// A key the listing does not know changes nothing and is traced at level 99 only.
TEST_F(NsMetaListing, OtherKeysAreTracedAtLevel99Only) {
  for (int v : {98, 99}) {
    SCOPED_TRACE(v);
    LogCapture capture;
    FLAGS_v.store(v);
    CallOptions call{{"QVO_OTHER_KEY", "x1"}, {"QVO_LIST_OPTS_IS_ITERATIVE", "true"}};
    ns.clearLog();
    EXPECT_EQ(listingText(qvo_listDir(ctx, "wyke://ns1/d", false, call)),
              "wyke://ns1/d/f,wyke://ns1/d/lf next=/d/lf truncated=0");
    EXPECT_EQ(capture.contains("unknown options QVO_OTHER_KEY:x1"), v == 99) << capture.text();
    EXPECT_FALSE(capture.contains("unknown options QVO_LIST_OPTS"));
    EXPECT_EQ(sentWith({"maxkeys"}), Requests{"getListing /d maxkeys=100"});
  }
  FLAGS_v.store(0);
}

// The summary is the service's or walked on the client as the store's setting says, whatever the
// per-call server mode and the recursive flag; a linked path is retried once resolved.
TEST_F(NsMetaListing, SummaryServerModeFollowsTheStoreSetting) {
  ns.putDirectory(kBucket, "/d/sub");
  ns.putFile(kBucket, "/d/sub/g", 7);
  ns.setQuota(kBucket, "/d", 100, 5000);
  const std::string L = "getFileLinkInfo";
  struct Row {
    std::string name;
    std::string setting;  // content.summary.servermode.enable; empty: default
    const char* perCall;  // QVO_GET_CONTENT_SUMMARY_OPTS_SERVER_MODE; null: unset
    bool recursive;
    std::string path;
    Requests requests;
    int64_t quota;
  } rows[] = {
      {"server mode by default", "", nullptr, true, "/d", {"getContentSummary /d"}, 100},
      {"per-call mode does not override", "true", "false", false, "/d", {"getContentSummary /d"}, 100},
      {"client mode", "false", "true", true, "/d", {"getFileInfo /d", "getListing /d", "getListing /d/sub"}, -1},
      {"linked path", "", nullptr, true, "/ln",
       {"getContentSummary /ln", L + " /ln", L + " /d", "getContentSummary /d"}, 100},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Settings extra;
    if (!row.setting.empty()) extra["content.summary.servermode.enable"] = row.setting;
    auto own = storeWith(extra);
    LogCapture capture;
    FLAGS_v.store(99);
    qvo_options_t call = qvo_createOptions();
    if (row.perCall != nullptr) qvo_setOption(call, "QVO_GET_CONTENT_SUMMARY_OPTS_SERVER_MODE", row.perCall);
    const std::string uri = "wyke://ns1" + row.path;
    qvo_content_summary_t summary = qvo_getContentSummary(own->ctx, uri.c_str(), row.recursive, call);
    FLAGS_v.store(0);
    qvo_freeOptions(call);
    ASSERT_NE(summary, nullptr) << own->message();
    EXPECT_EQ(qvo_getContentSummaryFileSize(summary), 12);
    EXPECT_EQ(qvo_getContentSummaryFileCount(summary), 3);  // f, lf and g
    EXPECT_EQ(qvo_getContentSummaryDirectoryCount(summary), 2);
    EXPECT_EQ(held<QvoContentSummary>(summary)->getQuota(), row.quota);
    qvo_freeContentSummary(summary);
    EXPECT_EQ(sentWith({}), row.requests);
    EXPECT_FALSE(capture.contains("unknown options QVO_GET_CONTENT_SUMMARY_OPTS_SERVER_MODE")) << capture.text();
  }
}

// Checksum types against the store's combine mode: the caller's type names the kind it accepts;
// the store computes the kind its setting names. The result equals the checksum call's own
// (block size 134217728 unless the per-call key sets it); the other kind is an OK status with no
// result; an unknown type warns and asks for the composite kind.
TEST_F(NsMetaListing, ChecksumKindByTypeAndCombineMode) {
  putFileWithObjects("/c", {1024, 1024, 700});
  // The checksum call's own answer on a store of that mode.
  auto expected = [&](const std::string& mode, int64_t blockSize) {
    auto config = std::make_shared<QvoStoreConfig>();
    config->setUri(str("wyke://ns1/"));
    for (const auto& [k, v] : settings()) config->setString(k, v);
    config->setString("fs.wyke.checksum.combine.mode", mode);
    auto direct = std::make_shared<QvfsStoreSystem>(config, str("wyke://ns1/"));
    auto c = std::dynamic_pointer_cast<QvfsStoreHandleCtx>(direct->createStoreHandleCtx(nullptr));
    direct->init(c, std::make_shared<QvoLoginUser>(str("alice")));
    QvfsGetFileChecksumInnerCall call(direct->getQvfsStoreContext()->getQvfsHttpOptions(nullptr));
    call.setPath(str("/c"));
    call.setBlockSize(blockSize);
    call.execute(c);
    EXPECT_TRUE(c->isOk()) << QvoStrUtil::toPrint(c->getErrMsg());
    return call.getFileChecksum() == nullptr ? "none" : QvoStrUtil::toStrAllowingEmtpy(call.getFileChecksum()->toString());
  };
  const std::string composite = expected("COMPOSITE_CRC", 134217728);
  const std::string md5 = expected("MD5MD5CRC", 134217728);
  const std::string md5At1024 = expected("MD5MD5CRC", 1024);
  ASSERT_NE(md5, md5At1024);
  struct Row {
    std::string mode;
    int type;
    const char* blockSize;  // QVO_CHECKSUM_OPTS_BLOCK_SIZE; null: unset
    std::string result;     // "null": none
    bool warned;
  } rows[] = {
      {"COMPOSITE_CRC", 0, nullptr, composite, false},
      {"COMPOSITE_CRC", 1, nullptr, "null", false},
      {"COMPOSITE_CRC", 7, nullptr, composite, true},
      {"MD5MD5CRC", 1, nullptr, md5, false},
      {"MD5MD5CRC", 1, "1024", md5At1024, false},
      {"MD5MD5CRC", 1, "no number", md5, false},
      {"MD5MD5CRC", 0, nullptr, "null", false},
      {"MD5MD5CRC", 7, nullptr, "null", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode + " type " + std::to_string(row.type) + " block size " +
                 (row.blockSize == nullptr ? "unset" : row.blockSize));
    auto own = storeWith({{"checksum.combine.mode", row.mode}});
    LogCapture capture;
    qvo_options_t call = qvo_createOptions();
    if (row.blockSize != nullptr) qvo_setOption(call, "QVO_CHECKSUM_OPTS_BLOCK_SIZE", row.blockSize);
    qvo_file_checksum_t checksum = qvo_getFileChecksum(own->ctx, "wyke://ns1/c", static_cast<signed char>(row.type), call);
    qvo_freeOptions(call);
    EXPECT_EQ(own->code(), 0) << own->message();
    std::string text = "null";
    if (checksum != nullptr) {
      char* t = qvo_getFileChecksumToString(checksum);
      text = t;
      qvo_free(t);
      qvo_freeFileChecksum(checksum);
    }
    EXPECT_EQ(text, row.result);
    EXPECT_EQ(capture.contains("warning Unknown checksum type 7, will use default COMPOSITE_CRC"), row.warned)
        << capture.text();
  }
}

// The checksum of a file under a linked directory is retried once resolved, in the same kind; a
// missing file leaves the service's not-found status and no result.
TEST_F(NsMetaListing, ChecksumThroughALinkAndOfAMissingFile) {
  putFileWithObjects("/d/c", {600});
  qvo_file_checksum_t checksum = qvo_getFileChecksum(ctx, "wyke://ns1/ln/c", 0, nullptr);
  ASSERT_NE(checksum, nullptr) << message();
  EXPECT_EQ(qvo_getFileChecksumMode(checksum), 0);
  qvo_freeFileChecksum(checksum);
  // The checksum call's first request on the given path meets the link; after the client's
  // look-ups (every component, the last included) it starts over on the resolved path.
  const Requests requests = sentWith({});
  const Requests prefix = {"getFileInfo /ln/c", "getFileLinkInfo /ln", "getFileLinkInfo /d", "getFileLinkInfo /d/c",
                           "getFileInfo /d/c"};
  ASSERT_GE(requests.size(), prefix.size());
  EXPECT_EQ(Requests(requests.begin(), requests.begin() + prefix.size()), prefix);

  EXPECT_EQ(qvo_getFileChecksum(ctx, "wyke://ns1/d/none", 1, nullptr), nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3001) << message();
}

}  // namespace nsfront
