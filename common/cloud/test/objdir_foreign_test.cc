// Directory-wide work on a listing that names keys it was not asked for: the fake store answers
// the walk's listing of "dir/" with a stray entry (an unrelated existing key, the prefix without
// its slash, a key shorter than the prefix, a key that shares the prefix's first letters, a
// common prefix elsewhere). Rename, copy, recursive remove, both content summaries, archive,
// restore and tagging all fail with 3005 naming the entry, and nothing in the store changes.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/meta/call/qvdc_archive_dir_inner_call.h"
#include "core/meta/call/qvdc_copy_path_call.h"
#include "core/meta/call/qvdc_delete_path_inner_call.h"
#include "core/meta/call/qvdc_get_content_summary_inner_call.h"
#include "core/meta/call/qvdc_put_dir_tagging_inner_call.h"
#include "core/meta/call/qvdc_restore_dir_inner_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using rest_test::newCtx;
using rest_test::s;

namespace {

struct Stray {
  const char* entry;
  bool asPrefix;
};

const Stray kStrays[] = {
    {"other/keep", false},  // an unrelated object: a rename would move it, a remove delete it
    {"dir", false},         // the prefix without its slash
    {"d", false},           // shorter than the prefix
    {"dirx", false},        // shares the prefix's first letters
    {"other/", true},       // a common prefix elsewhere
};

struct DirWork {
  const char* name;
  bool vosOnly;
  std::function<void(DirStoreTest&, std::shared_ptr<QvdcStoreHandleCtx>&)> run;
};

std::vector<DirWork> dirWorks() {
  auto copy = [](bool cleanSrc) {
    return [cleanSrc](DirStoreTest& t, std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
      QvdcCopyPathInnerCall call(t.rs().options());
      call.setBucket(s("bkt"));
      call.setSrcPath(s("dir"));
      call.setDstPath(s("moved"));
      call.setCleanSrc(cleanSrc);
      call.execute(ctx);
    };
  };
  return {
      {"rename", false, copy(true)},
      {"copy", false, copy(false)},
      {"recursive remove", false,
       [](DirStoreTest& t, std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
         QvdcDeletePathInnerCall call(t.rs().options());
         call.setBucket(s("bkt"));
         call.setPath(s("dir"));
         call.setRecursive(true);
         call.setDeleteWithVersions(false);
         call.execute(ctx);
       }},
      {"content summary", false,
       [](DirStoreTest& t, std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
         QvdcGetContentSummaryInnerCall call(t.rs().options());
         call.setBucket(s("bkt"));
         call.setPath(s("dir"));
         call.setBatchSize(1000);
         call.execute(ctx);
       }},
      {"parallel content summary", false,
       [](DirStoreTest& t, std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
         QvdcGetContentSummaryParallelCall call(t.rs().options());
         call.setBucket(s("bkt"));
         call.setPath(s("dir"));
         call.setBatchSize(1000);
         call.setRecursive(true);
         call.execute(ctx);
       }},
      {"archive", false,
       [](DirStoreTest& t, std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
         QvdcArchiveDirInnerCall call(t.rs().options());
         call.setBucket(s("bkt"));
         call.setPath(s("dir"));
         call.setStorageClass(s("DeepColdArchive"));
         call.execute(ctx);
       }},
      {"restore", false,
       [](DirStoreTest& t, std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
         QvdcRestoreDirInnerCall call(t.rs().options());
         call.setBucket(s("bkt"));
         call.setPath(s("dir"));
         call.setDays(1);
         call.execute(ctx);
       }},
      {"tagging", true,
       [](DirStoreTest& t, std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
         QvdcPutDirTaggingInnerCall call(t.rs().options());
         call.setBucket(s("bkt"));
         call.setObject(s("dir"));
         auto tags = std::make_shared<QvoStringPairMap>();
         tags->emplace(s("k"), s("v"));
         call.setTagPair(tags);
         call.execute(ctx);
       }},
  };
}

using MendDirForeignKeyTest = DirStoreTest;

TEST_P(MendDirForeignKeyTest, EveryDirectoryWalkRefusesAKeyOutsideItsPrefixAndChangesNothing) {
  put("dir/");
  put("dir/a", "1");
  put("dir/sub/b", "22");
  put("dir/old", "333");
  fake().setStorageClass("bkt", "dir/old", "Archive");
  put("other/keep", "keep");
  put("dirx", "x");
  put("d", "short");
  const std::vector<std::string> before = keysLeft();
  const std::set<std::string> mutating = {"PutObject", "CopyObject",       "DeleteObject", "DeleteMultipleObjects",
                                          "UploadPart", "Multipart",       "RestoreObject", "PutObjectTagging"};
  for (const DirWork& work : dirWorks()) {
    if (work.vosOnly && !vos()) continue;
    for (const Stray& stray : kStrays) {
      SCOPED_TRACE(std::string(work.name) + " with stray " + (stray.asPrefix ? "common prefix " : "key ") +
                   stray.entry);
      clearOps();
      fake().addStrayListingEntry("bkt", "dir/", stray.entry, stray.asPrefix);
      auto ctx = newCtx();
      work.run(*this, ctx);
      EXPECT_EQ(ctx->getErrCode(), 3005) << errText(ctx);
      const std::string message = ctx->getErrMsg() ? *ctx->getErrMsg() : "";
      EXPECT_NE(message.find(std::string("\"") + stray.entry + "\" is not under prefix \"dir/\""), std::string::npos)
          << message;
      // The stray reached the walk's own listing, and nothing was written or removed.
      std::vector<std::string> listings;
      for (const auto& op : fake().operations()) {
        EXPECT_EQ(mutating.count(op.name), 0u) << op.describe();
        if (op.name.rfind("List", 0) == 0 && op.params.count("prefix") && op.params.at("prefix") == "dir/")
          listings.push_back(op.describe());
      }
      EXPECT_EQ(listings.size(), 1u) << ::testing::PrintToString(listings);
      EXPECT_EQ(keysLeft(), before);
      EXPECT_EQ(fake().objectData("bkt", "other/keep"), std::optional<std::string>("keep"));
      EXPECT_EQ(fake().storageClassOf("bkt", "dir/old"), "Archive");
      EXPECT_EQ(fake().restoreRequestOf("bkt", "dir/old"), "");
      EXPECT_EQ(fake().taggingOf("bkt", "dir/a"), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, MendDirForeignKeyTest, allDirParams(), dirParamName);

}  // namespace
