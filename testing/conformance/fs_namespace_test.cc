// Namespace rules as a table: each case builds a small tree, runs one call and states the call's
// status code, its result and what the tree looks like afterwards.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fs_conformance.h"
#include "qvo_api.h"

namespace conformance {
namespace {

// An operation picks both the API call and its flag: the mkdir pair and the remove pair each share
// one function and differ in the boolean passed. A new value needs its own branch in the switch of
// the test below.
enum class Op { Mkdir, MkdirParents, Rename, Remove, RemoveRecursive, RemoveRoot, Exists };

// The code and the boolean are checked separately because they don't follow from each other:
// exists_missing expects code 0 with result false, as an absent path is an answer there and not an
// error.
struct NamespaceExpect {
  int32_t code;                    // expected status code
  bool result;                     // expected boolean result
  std::vector<std::string> after;  // tree after the call (see Workspace::expectTree)
};

struct NamespaceCase {
  std::string name;
  std::vector<std::string> setup;  // tree before the call (see Workspace::build)
  Op op;
  std::string a;  // path of the call, source of a rename
  std::string b;  // destination of a rename
  // The first entry is the default expectation; the optional pairs after it replace it on backends
  // with the named trait. For rename_missing_source the default is 3001 with false, while a
  // kFalseOnly backend is held to code 0 with false.
  Outcome<NamespaceExpect> outcome;
};

// gtest finds this operator when it prints a parameter, so a failure shows the case's name and not
// a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const NamespaceCase& c) { return os << c.name; }


// The table is built once and lives as long as the program, so the returned reference stays good.
// Names go into the generated test names, which gtest requires to be unique and to hold only
// letters, digits and underscores. In rename_file_to_new_name, "a=1" sets up a file with content
// 1, and "!a" with "b=1" afterwards says that a is gone and b holds that content.
const std::vector<NamespaceCase>& namespaceCases() {
  static const std::vector<NamespaceCase> cases = {
      // mkdir
      {"mkdir_new", {}, Op::Mkdir, "d", "", {{0, true, {"d/"}}}},
      {"mkdir_missing_parent", {}, Op::Mkdir, "p/q", "",
       {{3001, false, {"!p"}}, {{kImpliedDirs, {0, true, {"p/", "p/q/"}}}}}},
      {"mkdir_creates_parents", {}, Op::MkdirParents, "p/q/r", "", {{0, true, {"p/", "p/q/", "p/q/r/"}}}},
      {"mkdir_under_a_file", {"f=x"}, Op::Mkdir, "f/sub", "", {{4110, false, {"f=x"}}}},
      {"mkdir_parents_under_a_file", {"f=x"}, Op::MkdirParents, "f/sub/deeper", "", {{4110, false, {"f=x"}}}},
      {"mkdir_on_a_file", {"f=x"}, Op::Mkdir, "f", "", {{4111, false, {"f=x"}}}},
      // An existing directory is no failure, but the call reports that it made nothing (a marker
      // store writes the marker again and says so).
      {"mkdir_existing_dir", {"d/", "d/k=1"}, Op::Mkdir, "d", "",
       {{0, false, {"d/", "d/k=1"}}, {{kMarkers, {0, true, {"d/", "d/k=1"}}}, {kMkdirTrue, {0, true, {"d/", "d/k=1"}}}}}},
      // rename
      {"rename_file_to_new_name", {"a=1"}, Op::Rename, "a", "b", {{0, true, {"!a", "b=1"}}}},
      {"rename_file_into_dir", {"a=1", "d/"}, Op::Rename, "a", "d/a", {{0, true, {"!a", "d/a=1"}}}},
      {"rename_dir_with_contents", {"s/", "s/t/", "s/t/k=1"}, Op::Rename, "s", "u", {{0, true, {"!s", "u/t/k=1"}}}},
      {"rename_onto_existing_file", {"a=1", "b=2"}, Op::Rename, "a", "b",
       {{4105, false, {"a=1", "b=2"}}, {{kFalseOnly, {0, false, {"a=1", "b=2"}}}}}},
      {"rename_dir_onto_existing_file", {"d/", "d/k=1", "b=2"}, Op::Rename, "d", "b",
       {{4105, false, {"d/k=1", "b=2"}}, {{kFalseOnly, {0, false, {"d/k=1", "b=2"}}}}}},
      {"rename_file_onto_existing_dir", {"a=1", "d/"}, Op::Rename, "a", "d",
       {{4119, false, {"a=1", "d/", "!d/a"}},
        {{kRenameCopies, {0, true, {"!a", "d/a=1"}}}, {kFalseOnly, {0, false, {"a=1", "d/", "!d/a"}}}}}},
      {"rename_dir_onto_empty_dir", {"s/", "s/k=1", "t/"}, Op::Rename, "s", "t",
       {{0, true, {"!s", "t/k=1"}},
        {{kRenameCopies, {0, true, {"!s", "t/s/k=1", "!t/k"}}}, {kFalseOnly, {0, false, {"s/k=1", "t/", "!t/k", "!t/s"}}}}}},
      {"rename_dir_onto_non_empty_dir", {"s/", "s/k=1", "t/", "t/m=2"}, Op::Rename, "s", "t",
       {{4124, false, {"s/k=1", "t/m=2", "!t/k", "!t/s"}},
        {{kRenameCopies, {0, true, {"!s", "t/m=2", "t/s/k=1"}}},
         {kFalseOnly, {0, false, {"s/k=1", "t/m=2", "!t/k", "!t/s"}}}}}},
      {"rename_file_onto_itself", {"a=1"}, Op::Rename, "a", "a",
       {{4107, false, {"a=1"}}, {{kFalseOnly, {0, false, {"a=1"}}}}}},
      {"rename_dir_onto_itself", {"d/", "d/k=1"}, Op::Rename, "d", "d",
       {{4106, false, {"d/k=1"}}, {{kFalseOnly, {0, false, {"d/k=1"}}}}}},
      {"rename_missing_source", {}, Op::Rename, "nope", "b",
       {{3001, false, {"!nope", "!b"}}, {{kFalseOnly, {0, false, {"!nope", "!b"}}}}}},
      {"rename_to_missing_parent", {"a=1"}, Op::Rename, "a", "no/b",
       {{3001, false, {"a=1", "!no"}},
        {{kDirLayerCodes, {4102, false, {"a=1", "!no"}}}, {kFalseOnly, {0, false, {"a=1", "!no"}}}}}},
      // remove
      {"remove_file", {"a=1", "b=2"}, Op::Remove, "a", "", {{0, true, {"!a", "b=2"}}}},
      {"remove_empty_dir", {"d/"}, Op::Remove, "d", "", {{0, true, {"!d"}}}},
      {"remove_non_empty_dir", {"d/", "d/e/", "d/e/f=1"}, Op::Remove, "d", "",
       {{4124, false, {"d/e/f=1"}}, {{kDirLayerCodes, {4109, false, {"d/e/f=1"}}}}}},
      {"remove_non_empty_dir_recursively", {"d/", "d/e/", "d/e/f=1", "keep=k"}, Op::RemoveRecursive, "d", "",
       {{0, true, {"!d", "keep=k"}}}},
      {"remove_missing", {}, Op::Remove, "nope", "", {{3001, false, {}}, {{kFalseOnly, {0, false, {}}}}}},
      {"remove_missing_recursively", {}, Op::RemoveRecursive, "nope", "",
       {{3001, false, {}}, {{kFalseOnly, {0, false, {}}}}}},
      // Only the plain form is tried on the root: a recursive attempt that slipped through would
      // be catastrophic, and the refusal must come before any removal anyway.
      {"remove_root_refused", {"a=1"}, Op::RemoveRoot, "", "",
       {{4108, false, {"a=1"}}, {{kDirLayerCodes, {4109, false, {"a=1"}}}, {kFalseOnly, {0, false, {"a=1"}}}}}},
      // exists
      {"exists_file", {"a=1"}, Op::Exists, "a", "", {{0, true, {"a=1"}}}},
      {"exists_dir", {"d/"}, Op::Exists, "d", "", {{0, true, {"d/"}}}},
      {"exists_missing", {}, Op::Exists, "nope", "", {{0, false, {}}}},
      {"exists_below_missing_dir", {}, Op::Exists, "no/pe", "", {{0, false, {}}}},
  };
  return cases;
}

// The parameter is one backend paired with one table row, and each pair gets a workspace opened
// before the test body and closed after it.
class NamespaceConformance : public ::testing::TestWithParam<std::tuple<Backend, NamespaceCase>> {
 protected:
  void SetUp() override { ws.open(std::get<0>(GetParam())); }
  void TearDown() override { ws.close(); }
  Workspace ws;
};

TEST_P(NamespaceConformance, CallGivesStatedCodeResultAndTree) {
  const NamespaceCase& c = std::get<1>(GetParam());
  CONFORMANCE_SKIP_UNSERVED(ws.backend(), c.name);
  // Exists is the one operation that leaves the tree alone, so the condition is true for all the
  // others.
  CONFORMANCE_SKIP_WRITES(ws.backend(), c.name, c.op != Op::Exists);
  const NamespaceExpect& want = c.outcome.on(ws.backend());
  // A fatal failure inside build returns from build alone; this wrapper ends the test as well, so
  // the call never runs on a half-built tree.
  ASSERT_NO_FATAL_FAILURE(ws.build(c.setup));
  qvo_handle_ctx_t ctx = ws.ctx();
  const std::string a = ws.uri(c.a);
  const std::string b = ws.uri(c.b);
  // Starting from the opposite of the expected value makes the check below fail if no branch of
  // the switch assigns a result.
  bool result = !want.result;
  switch (c.op) {
    case Op::Mkdir:
      result = qvo_mkdir(ctx, a.c_str(), false, 0755, nullptr);
      break;
    case Op::MkdirParents:
      result = qvo_mkdir(ctx, a.c_str(), true, 0755, nullptr);
      break;
    case Op::Rename:
      result = qvo_rename(ctx, a.c_str(), b.c_str(), nullptr);
      break;
    case Op::Remove:
      result = qvo_remove(ctx, a.c_str(), false, nullptr);
      break;
    case Op::RemoveRecursive:
      result = qvo_remove(ctx, a.c_str(), true, nullptr);
      break;
    case Op::RemoveRoot:
      // The target is the backend's root URI, not the workspace's directory, so the case's own
      // paths stay empty and unused.
      result = qvo_remove(ctx, ws.backend().rootUri.c_str(), false, nullptr);
      break;
    case Op::Exists:
      result = qvo_exists(ctx, a.c_str(), nullptr);
      break;
  }
  // The status is taken right after the call, before expectTree inspects the tree, so that it
  // belongs to the operation under test.
  const Status st = statusOf(ctx);
  EXPECT_EQ(st.code, want.code) << st;
  EXPECT_EQ(result, want.result) << st;
  if (want.code != 0) {
    EXPECT_NE(st.message, "<null>") << "a failure carries a message";
  }
  // The tree is compared after refused calls too. In rename_file_onto_existing_dir the default
  // outcome wants a=1 and d/ still there and no d/a, which catches a call that reports failure but
  // has already moved something.
  ws.expectTree(want.after);
}

// Combine yields every backend with every row, as tuples in this argument order; the std::get
// indices in the fixture, the test and the name generator depend on it.
INSTANTIATE_TEST_SUITE_P(Backends, NamespaceConformance,
                         ::testing::Combine(::testing::ValuesIn(conformanceBackends()),
                                            ::testing::ValuesIn(namespaceCases())),
                         [](const auto& info) {
                           return testName(std::get<0>(info.param).name, std::get<1>(info.param).name);
                         });

// File status, listing: what a caller sees of files and directories.
class MetadataConformance : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { ws.open(GetParam()); }
  void TearDown() override { ws.close(); }
  Workspace ws;
};

// The size test must come first: with a tail longer than the string, the unsigned subtraction
// would wrap and compare would throw out_of_range.
bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_P(MetadataConformance, FileStatusOfFileDirAndMissingPath) {
  ASSERT_NO_FATAL_FAILURE(ws.build({"f=hello", "d/", "d/inner=1"}));
  struct Row {
    std::string rel;
    Outcome<int32_t> code;
    int8_t type;  // 0 when no record is expected
    int64_t size;
  };
  // Type 2 is a file and type 1 a directory. The size of f is the five bytes of "hello", and a
  // directory reports 0. For f/below the default is 4110, since its parent is a file, while the
  // two listed traits give 3001 as for any missing path.
  const std::vector<Row> rows = {
      {"f", {0}, 2, 5},
      {"d", {0}, 1, 0},
      {"missing", {3001}, 0, 0},
      {"missing/below", {3001}, 0, 0},
      {"f/below", {4110, {{kImpliedDirs, 3001}, {kBelowFileMissing, 3001}}}, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rel);
    qvo_file_status_t st = qvo_getFileStatus(ws.ctx(), ws.uri(r.rel).c_str(), nullptr);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ws.ctx()), r.code.on(ws.backend())) << statusOf(ws.ctx());
    // Rows without a record stop here, as there is no handle to read or free.
    if (r.type == 0) {
      EXPECT_EQ(st, nullptr);
      continue;
    }
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(qvo_getFileStatusType(st), r.type);
    EXPECT_EQ(qvo_getFileStatusSize(st), r.size);
    const char* path = qvo_getFileStatusPath(st);
    ASSERT_NE(path, nullptr);
    const bool slashed = r.type == 1 && ws.backend().slashedDirs;
    // The leading slash makes the match cover a whole path component. For d the path must end in
    // "/d/" on a backend with slashedDirs and in "/d" elsewhere.
    EXPECT_TRUE(endsWith(path, "/" + r.rel + (slashed ? "/" : ""))) << path;
    if (r.type == 1 && ws.backend().untimedDirs) {
      EXPECT_EQ(qvo_getFileStatusMtime(st), -1) << "a directory known from a listing has no time";
    } else {
      EXPECT_GT(qvo_getFileStatusMtime(st), 0);
    }
    qvo_freeFileStatus(st);
  }
}

struct Entry {
  int8_t type;
  int64_t size;
  // Comparing whole maps with EXPECT_EQ relies on this equality.
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  // int8_t is a character type to a stream, so without the widening, type 2 would print as a
  // control character.
  return os << "{type " << int{e.type} << ", size " << e.size << "}";
}

// Entries of a listing by their path relative to the working directory.
std::map<std::string, Entry> listing(Workspace& ws, const std::string& rel, bool recursive) {
  // Keying by path makes the comparison independent of the order in which a backend lists its
  // entries.
  std::map<std::string, Entry> out;
  qvo_list_dir_result_t list = qvo_listDir(ws.ctx(), ws.uri(rel).c_str(), recursive, nullptr);
  // The failure is recorded here, so the empty map returned can't let a test that expects an empty
  // directory pass.
  if (list == nullptr) {
    ADD_FAILURE() << "listDir " << rel << ": " << statusOf(ws.ctx());
    return out;
  }
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ws.ctx()), 0) << statusOf(ws.ctx());
  EXPECT_FALSE(qvo_isListDirResultTruncated(list));
  // The base is the workspace directory even when rel lies deeper, so listing c yields the key c/d
  // and not d.
  const std::string base = ws.uri("") + "/";
  const int64_t n = qvo_getListDirResultSize(list);
  for (int64_t i = 0; i < n; ++i) {
    qvo_file_status_t st = qvo_getListDirFileStatus(list, static_cast<uint64_t>(i));
    // A null path becomes a printable text, since building a std::string from null is undefined;
    // that text then fails the prefix check below and is reported.
    const std::string path = qvo_getFileStatusPath(st) != nullptr ? qvo_getFileStatusPath(st) : "<null>";
    // Entries carry the full URI of the listed tree (a listed file: its own URI).
    if (path.rfind(base, 0) != 0) {
      ADD_FAILURE() << "entry " << path << " outside " << base;
      continue;
    }
    std::string relPath = path.substr(base.size());
    if ((ws.backend().markers || ws.backend().slashedDirs) && qvo_getFileStatusType(st) == 1) {
      // A marker store names a directory entry by its marker's key.
      EXPECT_TRUE(endsWith(relPath, "/")) << "directory entry " << path;
      // Dropping the slash turns "c/" into "c", so one expected map serves all backends.
      if (endsWith(relPath, "/")) relPath.pop_back();
    }
    // emplace keeps the first entry and returns false for a repeated key, which exposes duplicates
    // a map would otherwise hide.
    EXPECT_TRUE(out.emplace(relPath, Entry{qvo_getFileStatusType(st), qvo_getFileStatusSize(st)}).second)
        << "listed twice: " << path;
  }
  qvo_freeListDirResult(list);
  return out;
}

TEST_P(MetadataConformance, ListingShowsDirectChildrenOrTheWholeTree) {
  CONFORMANCE_SKIP_UNSERVED(ws.backend(), "listing_names_entries");
  ASSERT_NO_FATAL_FAILURE(ws.build({"a=1", "b=22", "c/", "c/d=333", "c/e/", "empty/"}));
  // Values are type and size, so b=22 becomes {2, 2}. Neither c/d nor c/e appears, because a flat
  // listing stops at direct children.
  const std::map<std::string, Entry> flat = {
      {"a", {2, 1}}, {"b", {2, 2}}, {"c", {1, 0}}, {"empty", {1, 0}}};
  EXPECT_EQ(listing(ws, "", false), flat);

  // A backend without recursive listing skips this block alone; the checks after it still run.
  if (servesPart(ws.backend(), "recursive_listing")) {
    std::map<std::string, Entry> deep = flat;
    deep.emplace("c/d", Entry{2, 3});
    deep.emplace("c/e", Entry{1, 0});
    EXPECT_EQ(listing(ws, "", true), deep);
  }

  EXPECT_TRUE(listing(ws, "empty", false).empty());
  const std::map<std::string, Entry> one = {{"c/d", {2, 3}}};
  EXPECT_EQ(listing(ws, "c/d", false), one) << "a file lists as itself";
}

TEST_P(MetadataConformance, ListingAMissingPathFails) {
  CONFORMANCE_SKIP_UNSERVED(ws.backend(), "listing_missing_path_gives_no_result");
  qvo_list_dir_result_t list = qvo_listDir(ws.ctx(), ws.uri("missing").c_str(), false, nullptr);
  // This check is non-fatal, so a list returned by mistake still reaches the free call below.
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ws.ctx()), 3001) << statusOf(ws.ctx());
  qvo_freeListDirResult(list);
}

// The backend's name is used unchanged as the test name suffix, so it must be unique and valid for
// gtest.
INSTANTIATE_TEST_SUITE_P(Backends, MetadataConformance, ::testing::ValuesIn(conformanceBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace conformance
