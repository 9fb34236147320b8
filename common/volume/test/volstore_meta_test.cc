// Metadata of a volume through the C interface against the fake catalog: every refused operation
// with its text and nothing sent, file status and both listings converting the catalog's records,
// paged listings, missing paths and paths outside the volume grammar.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ccapi/marsk/marsk_volume_meta_operation.h"
#include "ccapi/marsk/marsk_volume_store_system.h"
#include "core/qvo_meta_options.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_store_config.h"
#include "core/qvo_store_handle_ctx.h"
#include "helpers/volume_fixture.h"
#include "testing/log_capture.h"

namespace {

using qvo::testing::CatalogFileEntry;
using qvo::testing::CatalogReply;
using volume_test::CStore;
using volume_test::VolumeWorld;

// Counts what the fake has logged since the last clearLog, so a test that expects zero depends on
// SetUp having cleared the log after the store was built.
size_t catalogRequests(VolumeWorld& w) { return w.catalog().log().size(); }

// Gives each test a freshly seeded world and a C store already open on it. Test bodies may assume
// that the store opened and that the catalog log is empty: a failed assertion in SetUp keeps the
// body from running.
class VolumeMetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seeded values differ from what a default would give, so a conversion that drops one
    // shows up. The size comes from the content: "hello" is reported as 5 bytes.
    world.seedFile("a.txt", "hello", {.owner = "alice", .group = "staff", .permission = "rw-------", .md5 = "abc"});
    world.seedDir("d");
    world.seedFile("d/x", "12", {.type = "FILE"});
    store = std::make_unique<CStore>(world.settings());
    ASSERT_EQ(store->code(), 0) << store->message();
    // Whatever opening the store sent is dropped here. Tests index the log from 0 and compare its
    // exact size, so a leftover entry would break them.
    world.catalog().clearLog();
  }
  std::string uri(const std::string& rel) { return VolumeWorld::uri(rel); }

  // Declared before the store so that it is destroyed after it: members go in reverse order, and
  // the store was built on this world's settings.
  VolumeWorld world;
  std::unique_ptr<CStore> store;
};

TEST_F(VolumeMetaTest, WritingCallsAreRefusedWithTheirTextAndNothingSent) {
  // A row's call answers whether the operation succeeded. Functions that return a handle are
  // mapped to "not null", so one EXPECT_FALSE covers both kinds.
  struct Row {
    std::string what;
    std::function<bool(qvo_handle_ctx_t)> call;
    std::string message;
  };
  // The lambdas capture this string by reference, so it has to stay in scope until the loop over
  // the rows has finished.
  const std::string a = uri("a.txt");
  const std::vector<Row> rows = {
      {"mkdir", [&](qvo_handle_ctx_t c) { return qvo_mkdir(c, uri("n").c_str(), false, 0755, nullptr); },
       "marsk volume not support mkdir yet"},
      {"remove", [&](qvo_handle_ctx_t c) { return qvo_remove(c, a.c_str(), false, nullptr); },
       "marsk volume not support remove yet"},
      {"rename", [&](qvo_handle_ctx_t c) { return qvo_rename(c, a.c_str(), uri("b").c_str(), nullptr); },
       "marsk volume not support rename yet"},
      {"setPermission", [&](qvo_handle_ctx_t c) { return qvo_setPermission(c, a.c_str(), 0600, nullptr); },
       "marsk volume not support set permission yet"},
      {"setOwner", [&](qvo_handle_ctx_t c) { return qvo_setOwner(c, a.c_str(), "u", "g", nullptr); },
       "marsk volume not support set owner yet"},
      {"setTimes", [&](qvo_handle_ctx_t c) { return qvo_setTimes(c, a.c_str(), 1, 1, nullptr); },
       "marsk volume not support set times yet"},
      {"truncate", [&](qvo_handle_ctx_t c) { return qvo_truncate(c, a.c_str(), 0, nullptr); },
       "marsk volume not support truncate yet"},
      {"createSymlink", [&](qvo_handle_ctx_t c) { return qvo_createSymlink(c, a.c_str(), uri("l").c_str(), false, nullptr); },
       "marsk volume not support create symlink yet"},
      {"getContentSummary",
       [&](qvo_handle_ctx_t c) {
         qvo_content_summary_t s = qvo_getContentSummary(c, a.c_str(), false, nullptr);
         qvo_freeContentSummary(s);
         return s != nullptr;
       },
       "marsk volume not support get content summary yet"},
      {"open for write",
       [&](qvo_handle_ctx_t c) {
         // The refusal is expected from the open itself, before there is a stream to write to. The
         // path is a new one, so a file created by mistake would show in the key listing at the
         // end of the test.
         qvo_io_context_t io = qvo_open(c, uri("new").c_str(), QVO_OPEN_CREATE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
         qvo_freeIOContext(io);
         return io != nullptr;
       },
       "marsk volume not support open for write yet"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(row.call(store->ctx()));
    EXPECT_EQ(store->code(), 4001) << store->message();
    // All rows share one store handle, so the exact comparison also shows that each refusal
    // replaces the text left by the one before.
    EXPECT_EQ(store->message(), row.message);
  }
  EXPECT_EQ(catalogRequests(world), 0u);
  // The keys are the two seeded files under the storage prefix "home/". The seeded directory "d"
  // has no object of its own, so a mkdir that slipped through, a removed file or a renamed one
  // would all change this list.
  EXPECT_EQ(world.objects().listKeys(volume_test::kBucket), (std::vector<std::string>{"home/a.txt", "home/d/x"}))
      << "nothing was written under the storage location";
}

// Every refusal of the group, including the ones no C function reaches.
TEST(VolumeMetaGroup, EveryOtherOperationIsRefused) {
  // The group is used alone, without a store, settings or a fake catalog. That works because a
  // refusal is decided while the call object is being made, and nothing is ever performed.
  MarskVolumeMetaOperation group;
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  struct Row {
    std::function<bool()> refused;
    std::string message;
  };
// Pastes the operation's name into both factory methods: mkdir becomes group.mkdirCall(ctx,
// group.mkdirOptions(ctx)). A refused operation yields a null call and leaves its code and text in
// ctx. The lambda captures group and ctx by reference, so both must outlive the rows.
#define VOLUME_REFUSAL(lower, text)                                                                       \
  Row{[&] { return group.lower##Call(ctx, group.lower##Options(ctx)) == nullptr; }, text}
  // The texts are compared whole, so their irregular wording counts: the last four rows start with
  // "current store" and end with a full stop, the others start with "marsk volume" and have none.
  const std::vector<Row> rows = {
      VOLUME_REFUSAL(mkdir, "marsk volume not support mkdir yet"),
      VOLUME_REFUSAL(remove, "marsk volume not support remove yet"),
      VOLUME_REFUSAL(rename, "marsk volume not support rename yet"),
      VOLUME_REFUSAL(getContentSummary, "marsk volume not support get content summary yet"),
      VOLUME_REFUSAL(concat, "marsk volume not support concat yet"),
      VOLUME_REFUSAL(getFileChecksum, "marsk volume not support get file checksum yet"),
      VOLUME_REFUSAL(getServerDefaults, "marsk volume not support get server defaults yet"),
      VOLUME_REFUSAL(recoverLease, "marsk volume not support recover lease yet"),
      VOLUME_REFUSAL(isFileClosed, "marsk volume not support is file closed yet"),
      VOLUME_REFUSAL(deleteSnapshot, "marsk volume not support delete snapshot yet"),
      VOLUME_REFUSAL(snapshotDiff, "marsk volume not support snapshot diff yet"),
      VOLUME_REFUSAL(setMeta, "marsk volume not support set meta yet"),
      VOLUME_REFUSAL(getAclStatus, "marsk volume not support get acl status yet"),
      VOLUME_REFUSAL(getXAttrs, "marsk volume not support get xattrs yet"),
      VOLUME_REFUSAL(getLinkTarget, "marsk volume not support link target yet"),
      VOLUME_REFUSAL(getFileLinkStatus, "marsk volume not support get file link status yet"),
      VOLUME_REFUSAL(mknod, "marsk volume not support mknod yet"),
      VOLUME_REFUSAL(getLock, "marsk volume not support get lock yet"),
      VOLUME_REFUSAL(restore, "marsk volume not support restore yet"),
      VOLUME_REFUSAL(putTagging, "marsk volume not support put tagging yet"),
      VOLUME_REFUSAL(checkStoragePolicy, "marsk volume not support check storage policy yet"),
      VOLUME_REFUSAL(getLocalStoragePolicy, "marsk volume not support get local storage policy yet"),
      VOLUME_REFUSAL(listDirBatch, "current store not support list dir batch yet."),
      VOLUME_REFUSAL(renameBatch, "current store not support rename batch yet."),
      VOLUME_REFUSAL(getBatchJobResult, "current store not support get batch job result yet."),
      VOLUME_REFUSAL(getListingCorruptFileBlocks, "current store not support list corrupt file blocks yet."),
  };
#undef VOLUME_REFUSAL
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    // The context is shared by all rows. Without clearing it, the 4001 of the previous row would
    // satisfy the code check even if this operation had set no error.
    ctx->clear();
    EXPECT_TRUE(row.refused());
    EXPECT_EQ(ctx->getErrCode(), 4001);
    EXPECT_EQ(QvoStrUtil::toPrint(ctx->getErrMsg()), row.message);
  }
}

TEST_F(VolumeMetaTest, FileStatusConvertsTheRecord) {
  qvo_file_status_t st = qvo_getFileStatus(store->ctx(), uri("a.txt").c_str(), nullptr);
  ASSERT_NE(st, nullptr) << store->message();
  // In these results 2 is a file and 1 a directory; the listing tests below use the same numbers,
  // with 3 for a symlink.
  EXPECT_EQ(qvo_getFileStatusType(st), 2);
  EXPECT_EQ(qvo_getFileStatusSize(st), 5);
  // The path comes back as the full URI the caller used, not as the catalog's name or a path
  // relative to the volume.
  EXPECT_STREQ(qvo_getFileStatusPath(st), uri("a.txt").c_str());
  EXPECT_STREQ(qvo_getFileStatusUser(st), "alice");
  EXPECT_STREQ(qvo_getFileStatusGroup(st), "staff");
  EXPECT_STREQ(qvo_getFileStatusEtag(st), "abc");
  // The seed names no time, so this is the value the fake fills in. Any scaling between seconds
  // and milliseconds would change it.
  EXPECT_EQ(qvo_getFileStatusMtime(st), 1700000000123) << "times pass unchanged";
  // The file was seeded with "rw-------", which would be 0600 if it were parsed. The fixed 0777 is
  // the expected answer.
  EXPECT_EQ(qvo_getFileStatusPerm(st), 0777) << "the record's permission is not read";
  qvo_freeFileStatus(st);

  st = qvo_getFileStatus(store->ctx(), uri("d").c_str(), nullptr);
  ASSERT_NE(st, nullptr) << store->message();
  EXPECT_EQ(qvo_getFileStatusType(st), 1);
  qvo_freeFileStatus(st);
  // Two status calls make two requests: the second path is asked for anew, and neither call needs
  // a further lookup.
  ASSERT_EQ(world.catalog().log().size(), 2u);
  EXPECT_EQ(world.catalog().log()[0].action, "GetVolumeFileInfo");
}

// The catalog's record as it comes: the type word in any case, members absent, JSON escapes.
TEST_F(VolumeMetaTest, TypeWordsAbsentMembersAndEscapesInBothListingsAndFileStatus) {
  const std::string record =
      R"({"Path":"wyke://clg-1/volume/vol/%s","Name":"n","Type":"%s","Owner":"caf\u00e9 \"q\" a\/b",)"
      R"("Group":"g\/h","Md5Hash":"e\u0074ag","Permission":"rw-r--r--"})";
  // Each replace takes the first %s still present. Filling in the name uses up the first one, so
  // the second search finds the type; the order of these two lines matters, and a name must not
  // itself contain %s.
  auto format = [&](const std::string& name, const std::string& type) {
    std::string r = record;
    r.replace(r.find("%s"), 2, name);
    r.replace(r.find("%s"), 2, type);
    return r;
  };
  // There are two expectations because the same word is read by two different rules, depending on
  // which call delivered the record.
  struct Row {
    std::string word;
    int8_t statusType;  // file status and paged listing
    int8_t listType;    // listing all at once
  };
  // File status and the paged listing ignore case and give 0 for a word they don't know. The
  // listing all at once matches only the upper-case words and takes everything else for a file. So
  // "directory" is 1 in the first two but 2 in the third, and "LINK" is 0 against 2.
  const std::vector<Row> rows = {{"FILE", 2, 2},      {"file", 2, 2},  {"DIRECTORY", 1, 1}, {"directory", 1, 2},
                                 {"SYMLINK", 3, 3},   {"Symlink", 3, 2}, {"LINK", 0, 2},    {"", 0, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    const std::string entry = format("e", row.word);
    // Each row queues one reply for each of the three actions and then makes one call of each
    // kind, so no reply is left over to answer the next row.
    world.catalog().script("GetVolumeFileInfo",
                           {CatalogReply::raw(200, R"({"Code":"200","Success":true,"FileStatus":)" + entry + "}")});
    world.catalog().script("ListVolumeFiles",
                           {CatalogReply::raw(200, R"({"Code":"200","Success":true,"FileStatuses":[)" + entry + "]}")});
    world.catalog().script("ListVolumeFilesBatch",
                           {CatalogReply::raw(200, R"({"Code":"200","Success":true,"FileStatuses":[)" + entry + "]}")});
    qvo_file_status_t st = qvo_getFileStatus(store->ctx(), uri("e").c_str(), nullptr);
    ASSERT_NE(st, nullptr) << store->message();
    EXPECT_EQ(qvo_getFileStatusType(st), row.statusType);
    EXPECT_STREQ(qvo_getFileStatusUser(st), "caf\xc3\xa9 \"q\" a/b");
    EXPECT_STREQ(qvo_getFileStatusGroup(st), "g/h");
    EXPECT_STREQ(qvo_getFileStatusEtag(st), "etag");
    EXPECT_EQ(qvo_getFileStatusSize(st), 0) << "no Length";
    EXPECT_EQ(qvo_getFileStatusMtime(st), 0) << "no ModificationTime";
    EXPECT_EQ(qvo_getFileStatusAtime(st), 0) << "no AccessTime";
    EXPECT_EQ(qvo_getFileStatusPerm(st), 0777);
    qvo_freeFileStatus(st);

    // Without the iterative key the listing goes to ListVolumeFiles, with it to
    // ListVolumeFilesBatch. The same record thus passes through both converters.
    for (bool paged : {false, true}) {
      qvo_options_t options = qvo_createOptions();
      if (paged) qvo_setOption(options, "QVO_LIST_OPTS_IS_ITERATIVE", "true");
      qvo_list_dir_result_t list = qvo_listDir(store->ctx(), uri("").c_str(), false, options);
      qvo_freeOptions(options);
      ASSERT_NE(list, nullptr) << store->message();
      // An assertion rather than an expectation, because the next line reads entry 0.
      ASSERT_EQ(qvo_getListDirResultSize(list), 1);
      // The entry is read while its listing is still held and is not freed separately; freeing the
      // listing ends its use.
      qvo_file_status_t e = qvo_getListDirFileStatus(list, 0);
      EXPECT_EQ(qvo_getFileStatusType(e), paged ? row.statusType : row.listType) << "paged " << paged;
      EXPECT_STREQ(qvo_getFileStatusPath(e), uri("e").c_str());
      EXPECT_STREQ(qvo_getFileStatusUser(e), "caf\xc3\xa9 \"q\" a/b");
      EXPECT_EQ(qvo_getFileStatusPerm(e), 0777);
      qvo_freeListDirResult(list);
    }
  }
}

TEST_F(VolumeMetaTest, ListingAllAtOnceNamesTheEntriesAndIsNeverTruncated) {
  // The recursive flag is set, yet the expected entries are only the direct children: "d/x" must
  // not appear.
  qvo_list_dir_result_t list = qvo_listDir(store->ctx(), uri("").c_str(), true, nullptr);
  ASSERT_NE(list, nullptr) << store->message();
  EXPECT_FALSE(qvo_isListDirResultTruncated(list));
  // Keyed by path, so the comparison doesn't depend on the order in which the catalog lists its
  // entries.
  std::map<std::string, std::pair<int, int64_t>> seen;
  for (int64_t i = 0; i < qvo_getListDirResultSize(list); ++i) {
    qvo_file_status_t e = qvo_getListDirFileStatus(list, static_cast<uint64_t>(i));
    seen[qvo_getFileStatusPath(e)] = {qvo_getFileStatusType(e), qvo_getFileStatusSize(e)};
  }
  qvo_freeListDirResult(list);
  const std::map<std::string, std::pair<int, int64_t>> want = {{uri("a.txt"), {2, 5}}, {uri("d"), {1, 0}}};
  EXPECT_EQ(seen, want);
  // The recursive flag sends the same one-directory request.
  ASSERT_EQ(world.catalog().log().size(), 1u);
  EXPECT_EQ(world.catalog().log()[0].action, "ListVolumeFiles");
}

TEST_F(VolumeMetaTest, IterativeKeyChoosesThePagedCall) {
  // "TRUE" and "1" count as true, so case is ignored. "yes" is not recognised and behaves like
  // "false": the listing falls back to the call that fetches everything at once, without an error.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"TRUE", "ListVolumeFilesBatch"}, {"1", "ListVolumeFilesBatch"}, {"yes", "ListVolumeFiles"},
      {"false", "ListVolumeFiles"}};
  for (const auto& [value, action] : rows) {
    SCOPED_TRACE(value);
    // Cleared for each row, so that entry 0 of the log is the request this row sent.
    world.catalog().clearLog();
    qvo_options_t options = qvo_createOptions();
    qvo_setOption(options, "QVO_LIST_OPTS_IS_ITERATIVE", value.c_str());
    qvo_list_dir_result_t list = qvo_listDir(store->ctx(), uri("d").c_str(), false, options);
    qvo_freeOptions(options);
    ASSERT_NE(list, nullptr) << store->message();
    qvo_freeListDirResult(list);
    ASSERT_EQ(world.catalog().log().size(), 1u);
    EXPECT_EQ(world.catalog().log()[0].action, action);
  }
}

// Returns the first parameter of that name. The "<absent>" marker keeps a parameter that was not
// sent apart from one sent with an empty value, which an empty return could not do.
std::string paramOf(const qvo::testing::CatalogLogEntry& e, const std::string& name) {
  for (const auto& [k, v] : e.params) {
    if (k == name) return v;
  }
  return "<absent>";
}

TEST_F(VolumeMetaTest, PagedListingSendsMarkerAndTokenAndReportsTruncation) {
  struct Row {
    std::string remaining;  // the member as the reply writes it; empty: absent
    bool truncated;
  };
  // Only a positive count of remaining entries means truncated: 5 does, while 0, -1 and a missing
  // member do not. Every reply carries the token "tok2", so the presence of a token is shown not
  // to decide it.
  const std::vector<Row> rows = {{"0", false}, {"5", true}, {"-1", false}, {"", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.remaining);
    // The object is left open here so that RemainingEntries can be appended before the closing
    // brace is added. For "5" the reply ends in "RemainingEntries":5}.
    std::string body = R"({"Code":"200","Success":true,"FileStatuses":[],"NextContinuationToken":"tok2")";
    if (!row.remaining.empty()) body += R"(,"RemainingEntries":)" + row.remaining;
    world.catalog().script("ListVolumeFilesBatch", {CatalogReply::raw(200, body + "}")});
    world.catalog().clearLog();
    qvo_options_t options = qvo_createOptions();
    qvo_setOption(options, "QVO_LIST_OPTS_IS_ITERATIVE", "true");
    qvo_setOption(options, "QVO_LIST_OPTS_MARKER", "m1");
    qvo_setOption(options, "QVO_LIST_OPTS_CONTINUATION_TOKEN", "tok1");
    qvo_list_dir_result_t list = qvo_listDir(store->ctx(), uri("d").c_str(), false, options);
    qvo_freeOptions(options);
    ASSERT_NE(list, nullptr) << store->message();
    EXPECT_EQ(qvo_isListDirResultTruncated(list), row.truncated);
    qvo_freeListDirResult(list);
    ASSERT_EQ(world.catalog().log().size(), 1u);
    EXPECT_EQ(paramOf(world.catalog().log()[0], "StartAfter"), "m1");
    EXPECT_EQ(paramOf(world.catalog().log()[0], "ContinuationToken"), "tok1");
  }
  // Empty marker and token are not sent.
  world.catalog().clearLog();
  // Neither the marker nor the token is set on these options, and no reply is scripted, so the
  // fake answers by itself.
  qvo_options_t options = qvo_createOptions();
  qvo_setOption(options, "QVO_LIST_OPTS_IS_ITERATIVE", "true");
  qvo_list_dir_result_t list = qvo_listDir(store->ctx(), uri("d").c_str(), false, options);
  qvo_freeOptions(options);
  ASSERT_NE(list, nullptr) << store->message();
  qvo_freeListDirResult(list);
  ASSERT_EQ(world.catalog().log().size(), 1u);
  EXPECT_EQ(paramOf(world.catalog().log()[0], "StartAfter"), "<absent>");
  EXPECT_EQ(paramOf(world.catalog().log()[0], "ContinuationToken"), "<absent>");
}

// The store system on the world's settings, initialised; null when init fails.
std::shared_ptr<MarskVolumeStoreSystem> initSystem(VolumeWorld& world) {
  // Copies the world's settings into the configuration object the store system takes, which
  // bypasses the C interface. Tests use this when they need results that the C functions don't
  // expose, such as the continuation token.
  auto source = std::make_shared<QvoStoreConfig>();
  for (const auto& [k, v] : world.settings()) source->setString(k, v);
  auto system = std::make_shared<MarskVolumeStoreSystem>(source, std::make_shared<std::string>(volume_test::kRoot));
  auto initCtx = system->createStoreHandleCtx(nullptr);
  system->init(initCtx, nullptr);
  // Reported as a non-fatal failure because a fatal assertion can't be used in a function that
  // returns a value. The caller has to check for null and stop there.
  EXPECT_TRUE(initCtx->isOk()) << QvoStrUtil::toPrint(initCtx->getErrMsg());
  return initCtx->isOk() ? system : nullptr;
}

// prefix followed by i in three digits: names that sort as their numbers.
std::string numbered(const std::string& prefix, int i) {
  // Large enough for any int. The padding gives 7 as "007", which keeps text order equal to number
  // order up to 999; from 1000 on the names would sort wrongly, and the callers here stay below
  // that.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", i);
  return prefix + digits;
}

// The page's token reaches the result (an empty text when the reply has none); the fake's own
// pages are walked to the end with it.
TEST(VolumeMetaPaging, TokensWalkEveryPage) {
  // Five files at two to a page give pages of 2, 2 and 1, which is where the expected three
  // requests come from.
  VolumeWorld world({.pageSize = 2});
  for (int i = 0; i < 5; ++i) world.seedFile("p/f" + std::to_string(i), "x");
  auto system = initSystem(world);
  ASSERT_NE(system, nullptr);
  auto group = std::dynamic_pointer_cast<QvoMetaOperation>(system->getStoreOperation(1));
  std::vector<std::string> names;
  std::string token;
  // The bound ends the walk if the token never advances. The checks on names and requests then
  // fail, where an open loop would hang.
  for (int page = 0; page < 10; ++page) {
    auto ctx = system->createStoreHandleCtx(nullptr);
    auto options = group->listDirOptions(ctx);
    options->setPath(std::make_shared<std::string>(VolumeWorld::uri("p")));
    options->setString("QVO_LIST_OPTS_IS_ITERATIVE", "true");
    // On the first page the token is still empty, which asks for the listing from its start.
    options->setString("QVO_LIST_OPTS_CONTINUATION_TOKEN", token);
    auto call = group->listDirCall(ctx, options);
    // listDirCall only prepares the request; perform carries it out. The result may be read from
    // the call only after the context has been found ok.
    system->perform(ctx, call);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    auto result = call->getResult();
    ASSERT_NE(result, nullptr);
    for (const auto& st : *result->getFileStatuses()) names.push_back(*st->path->getPath());
    // The last page must also hold a token object, with an empty text, because the next line
    // dereferences it without a further check.
    ASSERT_NE(result->getNextContinuationToken(), nullptr) << "never absent";
    token = *result->getNextContinuationToken();
    // Leaves before the token is required to be non-empty, since only a page that has a successor
    // must name one.
    if (!result->isTruncated()) break;
    EXPECT_FALSE(token.empty());
  }
  // A page fetched twice or skipped would change the number of names, and an extra request after
  // the last page would change the count below.
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(world.catalog().count("ListVolumeFilesBatch"), 3u);
}

// Listings of many entries, one after another: every entry keeps its own path, size and hash
// (absent for entries without one), whichever listing came before.
TEST(VolumeMetaListings, ManyEntriesOneListingAfterAnother) {
  // 700 entries at 300 to a page make three pages: 300, 300 and 100.
  VolumeWorld world({.pageSize = 300});
  constexpr int kEntries = 700;
  auto name = [](int i) { return numbered("f", i); };
  for (int i = 0; i < kEntries; ++i) {
    // Each attribute varies with its own rhythm: sizes cycle through 0 to 6, the owner changes at
    // entry 350 in the middle of the second page, and only even entries have a hash. A value
    // carried over from a neighbouring entry or an earlier page would therefore be noticed.
    world.seedFile("big/" + name(i), std::string(static_cast<size_t>(i % 7), 'x'),
                   {.owner = i < 350 ? "alice" : "bob", .md5 = i % 2 == 0 ? "h" + std::to_string(i) : ""});
  }
  world.seedFile("small/only", "abc");
  CStore store(world.settings());
  ASSERT_EQ(store.code(), 0) << store.message();
  // The small directory is listed between two large ones, so anything a long listing leaves behind
  // in the store would show in the short one, and the other way round.
  for (const char* dir : {"big", "small", "big"}) {
    for (bool paged : {false, true}) {
      SCOPED_TRACE(std::string(dir) + (paged ? " paged" : " at once"));
      const bool big = std::string(dir) == "big";
      std::string marker;
      // Runs on across pages and so is the number of the entry expected next, while k restarts at
      // 0 with each page.
      int seen = 0;
      for (int page = 0; page < 10; ++page) {
        qvo_options_t options = qvo_createOptions();
        if (paged) {
          qvo_setOption(options, "QVO_LIST_OPTS_IS_ITERATIVE", "true");
          qvo_setOption(options, "QVO_LIST_OPTS_MARKER", marker.c_str());
        }
        qvo_list_dir_result_t list = qvo_listDir(store.ctx(), VolumeWorld::uri(dir).c_str(), false, options);
        qvo_freeOptions(options);
        ASSERT_NE(list, nullptr) << store.message();
        const int64_t n = qvo_getListDirResultSize(list);
        for (int64_t k = 0; k < n; ++k, ++seen) {
          qvo_file_status_t e = qvo_getListDirFileStatus(list, static_cast<uint64_t>(k));
          if (!big) {
            EXPECT_STREQ(qvo_getFileStatusPath(e), VolumeWorld::uri("small/only").c_str());
            // An entry without a hash gives a null etag, not an empty string.
            EXPECT_EQ(qvo_getFileStatusEtag(e), nullptr);
            continue;
          }
          // Checks the order as well as the content. It is fatal, because once one entry is out of
          // place every later comparison would fail too.
          ASSERT_STREQ(qvo_getFileStatusPath(e), VolumeWorld::uri("big/" + name(seen)).c_str());
          EXPECT_EQ(qvo_getFileStatusSize(e), seen % 7);
          EXPECT_STREQ(qvo_getFileStatusUser(e), seen < 350 ? "alice" : "bob");
          if (seen % 2 == 0) {
            EXPECT_STREQ(qvo_getFileStatusEtag(e), ("h" + std::to_string(seen)).c_str());
          } else {
            EXPECT_EQ(qvo_getFileStatusEtag(e), nullptr);
          }
        }
        // A listing all at once is one round only. The test for n > 0 also guards the marker: with
        // an empty first page, seen would be 0 and the name would be built from -1.
        const bool more = paged && qvo_isListDirResultTruncated(list) && n > 0;
        // The marker is the bare name of the last entry seen, without its directory. After the
        // first page seen is 300, so the marker is "f299" and the next page begins with "f300".
        if (more) marker = name(seen - 1);
        qvo_freeListDirResult(list);
        if (!more) break;
      }
      EXPECT_EQ(seen, big ? kEntries : 1);
    }
  }
}

// A status, a path or a text taken from a listing stays whole after the listing is gone.
TEST(VolumeMetaListings, PartsOfAListingOutliveIt) {
  VolumeWorld world;
  // Paths are padded but hashes are not: entry 0 is "d/e000" with "m0", and entry 299 is "d/e299"
  // with "m299".
  for (int i = 0; i < 300; ++i) world.seedFile(numbered("d/e", i), "x", {.md5 = "m" + std::to_string(i)});
  auto system = initSystem(world);
  ASSERT_NE(system, nullptr);
  auto group = std::dynamic_pointer_cast<QvoMetaOperation>(system->getStoreOperation(1));
  // Declared outside the block below, so they survive the context, the options and the call that
  // produced them.
  std::shared_ptr<QvoFileStatus> status;
  std::shared_ptr<QvoPath> path;
  QvoSharedString etag;
  QvoSharedString host;
  {
    auto ctx = system->createStoreHandleCtx(nullptr);
    auto options = group->listDirOptions(ctx);
    options->setPath(std::make_shared<std::string>(VolumeWorld::uri("d")));
    auto call = group->listDirCall(ctx, options);
    system->perform(ctx, call);
    ASSERT_TRUE(ctx->isOk()) << QvoStrUtil::toPrint(ctx->getErrMsg());
    // This is a reference into the call's result and must not leave the block. The four lines that
    // follow copy out shared pointers instead.
    const auto& entries = *call->getResult()->getFileStatuses();
    ASSERT_EQ(entries.size(), 300u);
    // The parts come from four different entries and from different depths: a whole status, a
    // path, a text, and a text inside a path. Each must keep alive whatever it needs by itself,
    // without help from the others.
    status = entries[0];
    path = entries[250]->path;
    etag = entries[299]->etag;
    host = entries[120]->path->getHost();
  }
  // Another listing of the same size takes the place the first one had.
  qvo::testing::CatalogFileEntry other{.md5 = "zz"};
  // These entries have other paths and the hash "zz", so a kept part that pointed into reused
  // memory would read visibly wrong values.
  for (int i = 0; i < 300; ++i) world.seedFile(numbered("o/n", i), "y", other);
  CStore store(world.settings());
  // The second listing is freed only after the checks, so its memory stays occupied while the kept
  // parts are read.
  qvo_list_dir_result_t list = qvo_listDir(store.ctx(), VolumeWorld::uri("o").c_str(), false, nullptr);
  ASSERT_NE(list, nullptr) << store.message();
  EXPECT_EQ(qvo_getListDirResultSize(list), 300);

  EXPECT_EQ(*status->path->toString(), VolumeWorld::uri("d/e000"));
  EXPECT_EQ(*status->etag, "m0");
  EXPECT_EQ(*path->toString(), VolumeWorld::uri("d/e250"));
  EXPECT_EQ(*etag, "m299");
  EXPECT_EQ(*host, "clg-1");
  qvo_freeListDirResult(list);
}

TEST_F(VolumeMetaTest, MissingPathsAreNotFound) {
  struct Row {
    std::string what;
    std::vector<CatalogReply> script;  // for GetVolumeFileInfo; empty: the fake's own answer
    std::string message;               // empty: not checked
  };
  // The catalog can report a missing file in three ways: an HTTP 404, a 200 with an error code in
  // the body, and a success that simply lacks the record. All must end in the same code; only the
  // last has no text of its own to pass on, so the message is made from the path.
  const std::vector<Row> rows = {
      {"the fake's 404", {}, ""},
      {"a 200 whose Code names the missing file",
       {CatalogReply::raw(200, R"({"Code":"File Not Found","Message":"no such file","Success":false})")},
       "no such file"},
      {"a success without a record",
       {CatalogReply::raw(200, R"({"Code":"200","Success":true})")},
       "file not found: " + uri("nope")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (!row.script.empty()) world.catalog().script("GetVolumeFileInfo", row.script);
    qvo_file_status_t st = qvo_getFileStatus(store->ctx(), uri("nope").c_str(), nullptr);
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(store->code(), 3001) << store->message();
    if (!row.message.empty()) {
      EXPECT_EQ(store->message(), row.message);
    }
    qvo_freeFileStatus(st);
    // The status call has used up the scripted reply, so it is queued again for the request that
    // qvo_exists makes.
    if (!row.script.empty()) world.catalog().script("GetVolumeFileInfo", row.script);
    EXPECT_FALSE(qvo_exists(store->ctx(), uri("nope").c_str(), nullptr));
    // For qvo_exists a missing path is an answer and not an error: the 3001 that the status call
    // left on the handle must be gone.
    EXPECT_EQ(store->code(), 0) << store->message();
  }
  // Listing a missing directory must fail with a null result. An empty listing would tell the
  // caller that the directory exists.
  qvo_list_dir_result_t list = qvo_listDir(store->ctx(), uri("nope").c_str(), false, nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(store->code(), 3001) << store->message();
  EXPECT_TRUE(qvo_exists(store->ctx(), uri("a.txt").c_str(), nullptr)) << store->message();
}

// A reply the reader cannot read whole fails the call with 3005 and the reply's head, where it
// listed an empty directory or answered a missing file; a member the reader does not keep is
// skipped whatever JSON value it holds, numbers of any form included.
class MendVolumeReplyTest : public VolumeMetaTest {
 protected:
  // Names the three catalog requests a reply can arrive through; action() gives the name to script
  // and run() makes the matching C call.
  enum Call { kStatus, kList, kPaged };
  static const char* action(Call call) {
    return call == kStatus ? "GetVolumeFileInfo" : call == kList ? "ListVolumeFiles" : "ListVolumeFilesBatch";
  }
  // The call on `rel`: the file status's size, or the listing's entry count, or -1 on failure.
  int64_t run(Call call, const std::string& rel, bool* truncated = nullptr) {
    if (call == kStatus) {
      qvo_file_status_t st = qvo_getFileStatus(store->ctx(), uri(rel).c_str(), nullptr);
      // The size has to be read before the status is freed. A result of -1 can't be mistaken for a
      // real size, as even an empty file gives 0.
      const int64_t size = st != nullptr ? qvo_getFileStatusSize(st) : -1;
      qvo_freeFileStatus(st);
      return size;
    }
    qvo_options_t options = qvo_createOptions();
    if (call == kPaged) qvo_setOption(options, "QVO_LIST_OPTS_IS_ITERATIVE", "true");
    qvo_list_dir_result_t list = qvo_listDir(store->ctx(), uri(rel).c_str(), false, options);
    qvo_freeOptions(options);
    if (list == nullptr) return -1;
    const int64_t n = qvo_getListDirResultSize(list);
    // Written only for a listing that succeeded. A status call or a failed listing leaves the
    // caller's variable as it was, so callers should initialise it.
    if (truncated != nullptr) *truncated = qvo_isListDirResultTruncated(list);
    qvo_freeListDirResult(list);
    return n;
  }
};

TEST_F(MendVolumeReplyTest, UnreadableRepliesFailWithTheirHead) {
  // The 300 dots make the page longer than the limit set on the message below, so quoting the
  // whole reply would fail the test.
  const std::string page = "<html>\r\n<head><title>Maintenance</title></head>\r\n<body>" + std::string(300, '.') +
                           "</body></html>";
  struct Body {
    std::string what;
    std::string body;
    std::string head;  // what the message must hold
  };
  // Control characters must appear in the message as visible text, a line break as \x0D\x0A. The
  // cut JSON ends after a complete Length of 2, so a reader that accepted what it had would return
  // a plausible size. For the empty body the head is empty and matches any message, which leaves
  // only the code and the length to check.
  const std::vector<Body> bodies = {
      {"an HTML page", page, "<html>\\x0D\\x0A<head><title>Maintenance</title></head>\\x0D\\x0A<body>..."},
      {"JSON cut short", R"({"Code":"200","FileStatus":{"Path":"wyke://clg-1/volume/vol/d/x","Length":2)",
       R"({"Code":"200","FileStatus":{"Path":)"},
      {"an empty body", "", ""},
  };
  for (Call call : {kStatus, kList, kPaged}) {
    for (const auto& b : bodies) {
      SCOPED_TRACE(std::string(action(call)) + ": " + b.what);
      world.catalog().script(action(call), {CatalogReply::raw(200, b.body, "text/html")});
      EXPECT_EQ(run(call, "d"), -1) << "an unreadable reply is no result";
      EXPECT_EQ(store->code(), 3005) << store->message();
      EXPECT_NE(store->message().find(b.head), std::string::npos) << store->message();
      EXPECT_LT(store->message().size(), 300u) << "only the head of the reply";
    }
  }
  // The store itself answers as before.
  EXPECT_EQ(run(kStatus, "a.txt"), 5) << store->message();
}

TEST_F(MendVolumeReplyTest, UnknownMembersHoldingAnyNumberAreSkipped) {
  // Unknown members stand before and after Length, and Tags nests numbers in an array, an object
  // and an array again. Skipping has to end at exactly the right place, or Length or the next
  // entry is lost.
  const std::string entry = R"({"Path":"wyke://clg-1/volume/vol/d/x","Name":"x","Type":"FILE","Weight":%n,)"
                            R"("Length":2,"Tags":[%n,{"w":[%n,%n]}]})";
  // Besides fractions and exponents, two values exceed the usual types: 18446744073709551615 is
  // too large for a signed 64-bit integer and 1E+400 for a double. A skipped number must not be
  // rejected for its range.
  for (const std::string number : {"0.25", "1e3", "18446744073709551615", "-2.5E-3", "1E+400", "-0.0e0"}) {
    SCOPED_TRACE(number);
    // Works on its own copy and replaces until no %n remains. This ends because none of the
    // numbers contains %n itself.
    auto put = [&number](std::string text) {
      for (size_t at; (at = text.find("%n")) != std::string::npos;) text.replace(at, 2, number);
      return text;
    };
    world.catalog().script("GetVolumeFileInfo",
                           {CatalogReply::raw(200, put(R"({"Code":"200","Score":%n,"FileStatus":)" + entry + "}"))});
    EXPECT_EQ(run(kStatus, "d/x"), 2) << store->message();
    world.catalog().script("ListVolumeFiles",
                           {CatalogReply::raw(200, put(R"({"Code":"200","Score":%n,"FileStatuses":[)" + entry + "," +
                                                       entry + "]}"))});
    EXPECT_EQ(run(kList, "d"), 2) << store->message();
    // The pager goes on: the entries and the count of those remaining are kept.
    world.catalog().script("ListVolumeFilesBatch",
                           {CatalogReply::raw(200, put(R"({"Code":"200","Score":%n,"FileStatuses":[)" + entry +
                                                       R"(],"NextContinuationToken":"t2","Ratio":%n,)"
                                                       R"("RemainingEntries":3})"))});
    // Starts as false, so that the true expected below can only come from the reply's
    // RemainingEntries of 3, which stands behind the skipped Ratio.
    bool truncated = false;
    EXPECT_EQ(run(kPaged, "d", &truncated), 1) << store->message();
    EXPECT_TRUE(truncated);
  }
}

TEST_F(VolumeMetaTest, PathsOutsideTheGrammarSendNothing) {
  // Captures from before the first call, because the specific reason for a refusal is written only
  // to the log.
  qvo::testing::LogCapture log;
  // ("." and ".." never get here: the unified layer folds them before a store sees the path.)
  for (const std::string& path : {uri("d*/x"), uri("a*/b/c"), std::string("wyke://clg-1/vol/x")}) {
    SCOPED_TRACE(path);
    qvo_file_status_t st = qvo_getFileStatus(store->ctx(), path.c_str(), nullptr);
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(store->code(), 1001) << store->message();
    // The caller gets the same general text for a glob in a directory part and for a path that
    // lacks the volume prefix.
    EXPECT_EQ(store->message(), "url is not valid");
    qvo_freeFileStatus(st);
  }
  EXPECT_EQ(catalogRequests(world), 0u);
  // The log names the path without its scheme and host, and says which rule it broke.
  EXPECT_TRUE(log.contains("Glob component is not supported for the path /volume/vol/d*/x")) << log.text();
}

}  // namespace
