// Directory listings of the object store through the C interface, in both dialects: entries and
// their paths, recursion, paging with the per-call keys, and failures.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "helpers/objfs_test_support.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::Options;
using Entries = std::vector<std::string>;

class ObjfsListingTest : public ObjfsTest {
 protected:
  void SetUp() override {
    ObjfsTest::SetUp();
    put("top", "123");
    put("d/");
    put("d/a", "1");
    put("d/b", "22");
    put("d/sub/c", "333");
    put("d//odd", "x");
  }

  struct Listing {
    int32_t code = 0;
    Entries entries;  // "<type> <path> <size>"
    bool truncated = false;
    std::string nextMarker;
  };
  Listing list(const std::string& key, bool recursive, const std::map<std::string, std::string>& opts = {}) {
    Options options(opts);
    Listing out;
    qvo_list_dir_result_t r = qvo_listDir(ctx_, path(key).c_str(), recursive, options.get());
    out.code = status().code;
    if (r == nullptr) return out;
    for (int64_t i = 0; i < qvo_getListDirResultSize(r); ++i) {
      qvo_file_status_t st = qvo_getListDirFileStatus(r, i);
      const char* p = qvo_getFileStatusPath(st);
      out.entries.push_back(std::to_string(qvo_getFileStatusType(st)) + " " + (p ? p : "<null>") + " " +
                            std::to_string(qvo_getFileStatusSize(st)));
    }
    out.truncated = qvo_isListDirResultTruncated(r);
    const char* m = qvo_getListDirResultNextMarker(r);
    out.nextMarker = m ? m : "<null>";
    qvo_freeListDirResult(r);
    return out;
  }
};

TEST_P(ObjfsListingTest, EntriesCarryTheirTypesPathsAndSizes) {
  const std::string r = root();
  struct Case {
    std::string key;
    bool recursive;
    int32_t code;
    Entries entries;
  } cases[] = {
      // At the root and below d: the directory's own marker and keys holding "//" are left out.
      {"", false, 0, {"2 " + r + "top 3", "1 " + r + "d/ 0"}},
      {"d", false, 0, {"2 " + r + "d/a 1", "2 " + r + "d/b 2", "1 " + r + "d/sub/ 0"}},
      {"d", true, 0, {"2 " + r + "d/a 1", "2 " + r + "d/b 2", "2 " + r + "d/sub/c 3"}},
      // A file lists as itself.
      {"top", false, 0, {"2 " + r + "top 3"}},
      {"none", false, 3001, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + (c.recursive ? " recursive" : ""));
    Listing l = list(c.key, c.recursive);
    EXPECT_EQ(l.code, c.code) << status().message;
    EXPECT_EQ(l.entries, c.entries);
    EXPECT_FALSE(l.truncated);
  }
}

TEST_P(ObjfsListingTest, PagesContinueFromTheirMarker) {
  const std::string r = root();
  std::map<std::string, std::string> opts = {{"QVO_LIST_OPTS_MAX_KEYS", "2"}, {"QVO_LIST_OPTS_IS_ITERATIVE", "true"}};
  // The first page holds only the marker of d and the "//" key: empty, but it goes on.
  Listing first = list("d", true, opts);
  ASSERT_EQ(first.code, 0) << status().message;
  EXPECT_TRUE(first.entries.empty());
  ASSERT_TRUE(first.truncated);
  Entries all;
  std::string marker = first.nextMarker;
  for (int page = 0; page < 5 && !marker.empty(); ++page) {
    opts["QVO_LIST_OPTS_MARKER"] = marker;
    Listing l = list("d", true, opts);
    ASSERT_EQ(l.code, 0) << status().message;
    all.insert(all.end(), l.entries.begin(), l.entries.end());
    marker = l.truncated ? l.nextMarker : "";
  }
  EXPECT_TRUE(marker.empty());
  EXPECT_EQ(all, (Entries{"2 " + r + "d/a 1", "2 " + r + "d/b 2", "2 " + r + "d/sub/c 3"}));

  // A page size that is no number is the default page of 100.
  Listing whole = list("d", true, {{"QVO_LIST_OPTS_MAX_KEYS", "many"}, {"QVO_LIST_OPTS_IS_ITERATIVE", "true"}});
  EXPECT_EQ(whole.code, 0) << status().message;
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.entries, all);
}

// What the listing callback was handed; the callback owns the handle context and the result.
struct GotListing {
  int calls = 0;
  int32_t code = -1;
  int64_t size = -1;
  static void onListing(qvo_handle_ctx_t ctx, qvo_list_dir_result_t result, void* context) {
    auto* got = static_cast<GotListing*>(context);
    ++got->calls;
    got->code = qvo_getHandleCtxErrorCode(ctx);
    got->size = result == nullptr ? -1 : qvo_getListDirResultSize(result);
    if (result != nullptr) qvo_freeListDirResult(result);
    qvo_freeHandleCtx(ctx);
  }
};

TEST_P(ObjfsListingTest, TheAsynchronousListingCallsBackWithTheSameResult) {
  GotListing got;
  Options options;
  qvo_setCallbackContext(options.get(), &got);
  qvo_setListDirResultCallback(options.get(), &GotListing::onListing);
  struct Case {
    const char* key;
    bool recursive;
    int32_t code;
    int64_t size;
  } cases[] = {{"d", true, 0, 3}, {"d", false, 0, 3}, {"", false, 0, 2}, {"none", false, 3001, -1}};
  int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    qvo_operation_call_t call = qvo_listDirAsync(ctx_, path(c.key).c_str(), c.recursive, options.get());
    ASSERT_NE(call, nullptr) << status().message;
    qvo_perform(ctx_, call);
    qvo_wait(ctx_, call);
    qvo_freeOperationCall(call);
    EXPECT_EQ(got.calls, ++calls);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.size, c.size);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsListingTest, OBJFS_SCHEMES);

}  // namespace
