// Namespace changes of the object store through the C interface: mkdir, mknod, remove and rename
// in both dialects, their refusals, their per-call option keys and their asynchronous forms.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/qvo_meta_operation.h"
#include "helpers/objfs_test_support.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::Options;
using Keys = std::vector<std::string>;

// Tests fill the fake store's bucket alpha with put, call qvo_ functions on ctx_, and then compare
// the returned value, the code and message from status(), and the keys and contents left in the
// bucket. In the table-driven tests the expected return value is derived from the expected code,
// so 0 is the one code that goes with true. Reading the bucket directly also catches a call that
// reports a refusal but still changes something. The suites run once per scheme in OBJFS_SCHEMES,
// and vos() selects the expectations where the dialects differ.
class ObjfsNamespaceTest : public ObjfsTest {
 protected:
  Keys keys() { return fake().listKeys("alpha"); }
  std::string data(const std::string& key) { return fake().objectData("alpha", key).value_or("<none>"); }
};

TEST_P(ObjfsNamespaceTest, MkdirWritesMarkersAndRefusesFiles) {
  put("f", "x");
  put("d/");
  struct Case {
    std::string path;
    bool createParent;
    int32_t code;
    std::string message;  // empty: not compared
  } cases[] = {
      {path("new"), false, 0, ""},
      {path("a/b/c"), true, 0, ""},
      {path("d"), false, 0, ""},
      {path("f"), false, 4111, "File already exists: /f"},
      {path("f/sub"), true, 4110, "Parent not directory: /f"},
      {"://bad", false, 4112, "url is not valid"},
  };
  // The cases share one bucket and run in order, so the listing after the loop is their sum: new/
  // from the first, a/, a/b/ and a/b/c/ from the second, and nothing from the mkdir of the
  // existing d or from the three refusals.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(qvo_mkdir(ctx_, c.path.c_str(), c.createParent, 0755, nullptr), c.code == 0);
    EXPECT_EQ(status().code, c.code) << status().message;
    if (!c.message.empty()) {
      EXPECT_EQ(status().message, c.message);
    }
  }
  EXPECT_EQ(keys(), (Keys{"a/", "a/b/", "a/b/c/", "d/", "f", "new/"}));
  EXPECT_EQ(data("f"), "x");
  EXPECT_EQ(data("a/b/c/"), "");
}

TEST_P(ObjfsNamespaceTest, MknodMakesAnEmptyFileAndNeverReplacesOne) {
  put("f", "precious");
  put("d/");
  // No implied/ marker is written, so this directory exists only through the key below it; mknod
  // still has to refuse its name.
  put("implied/child", "y");
  struct Case {
    const char* key;
    int32_t code;
  } cases[] = {{"node", 0}, {"f", 4111}, {"d", 4111}, {"implied", 4111}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(qvo_mknod(ctx_, path(c.key).c_str(), 0644, nullptr), c.code == 0);
    EXPECT_EQ(status().code, c.code) << status().message;
  }
  // This is the message of the last case, implied, so reordering the table changes what is
  // compared here.
  EXPECT_EQ(status().message, "File already exists: implied");
  EXPECT_EQ(keys(), (Keys{"d/", "f", "implied/child", "node"}));
  EXPECT_EQ(data("node"), "");
  EXPECT_EQ(data("f"), "precious");
  // The handle belongs to the caller until qvo_freeFileStatus. The null check is an ASSERT because
  // the getters below need a real handle.
  qvo_file_status_t st = qvo_getFileStatus(ctx_, path("node").c_str(), nullptr);
  ASSERT_NE(st, nullptr) << status().message;
  EXPECT_EQ(qvo_getFileStatusType(st), 2);
  EXPECT_EQ(qvo_getFileStatusSize(st), 0);
  qvo_freeFileStatus(st);
}

TEST_P(ObjfsNamespaceTest, RemoveDeletesFilesDirectoriesAndPatterns) {
  struct Case {
    std::string name;
    std::string key;
    bool recursive;
    std::map<std::string, std::string> opts;
    int32_t code;
    Keys left;
  } cases[] = {
      {"a file", "f", false, {}, 0, {"d/", "d/a", "d/sub/b", "logs/", "logs/_hidden", "logs/x1", "logs/x2"}},
      {"a missing path", "none", false, {}, 3001, {}},
      {"a directory, recursively", "d", true, {}, 0, {"f", "logs/", "logs/_hidden", "logs/x1", "logs/x2"}},
      {"a pattern, hidden names kept",
       "logs/*",
       true,
       {{"QVO_REMOVE_OPTS_IS_IGNORE_HIDDEN", "true"}, {"QVO_REMOVE_OPTS_IS_GLOB", "true"}},
       0,
       {"d/", "d/a", "d/sub/b", "f", "logs/", "logs/_hidden"}},
      {"a pattern, all names",
       "logs/*",
       true,
       {{"QVO_REMOVE_OPTS_IS_GLOB", "true"}},
       0,
       {"d/", "d/a", "d/sub/b", "f", "logs/"}},
      {"a \"*\" without the opt-in names the key \"logs/*\", which is not there", "logs/*", true, {}, 3001, {}},
  };
  // Each case works in a tree of its own.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string top = "t" + std::to_string(n++) + "/";
    for (const char* k : {"f", "d/", "d/a", "d/sub/b", "logs/", "logs/_hidden", "logs/x1", "logs/x2"})
      put(top + k, "1");
    // Lists only this case's keys with the prefix cut off, t3/logs/x1 becoming logs/x1, so the
    // expected lists need no tree number. A bare marker of the tree itself is left out.
    auto tree = [&] {
      Keys out;
      for (const auto& k : keys())
        if (k.rfind(top, 0) == 0 && k != top) out.push_back(k.substr(top.size()));
      return out;
    };
    // Taken before the call, because a refused remove must leave exactly this listing. That is why
    // the rows with code 3001 can leave their own list empty.
    const Keys all = tree();
    Options opts(c.opts);
    EXPECT_EQ(qvo_remove(ctx_, path(top + c.key).c_str(), c.recursive, opts.get()), c.code == 0);
    EXPECT_EQ(status().code, c.code) << status().message;
    EXPECT_EQ(tree(), c.code == 0 ? c.left : all);
  }
}

// "*" is a legal key character: without the opt-in it selects nothing else.
TEST_P(ObjfsNamespaceTest, StarIsALiteralKeyCharacterUnlessGlobIsAsked) {
  // Each object holds its own key as content, so after a rename the content tells which source was
  // moved.
  for (const char* k : {"a*", "ab", "ac", "m*", "mx"}) put(k, k);
  EXPECT_TRUE(qvo_remove(ctx_, path("a*").c_str(), false, nullptr)) << status().message;
  EXPECT_EQ(keys(), (Keys{"ab", "ac", "m*", "mx"}));
  ASSERT_TRUE(qvo_rename(ctx_, path("m*").c_str(), path("n").c_str(), nullptr)) << status().message;
  EXPECT_EQ(keys(), (Keys{"ab", "ac", "mx", "n"}));
  // The content shows that the object literally named m* was moved, and not mx, which the same
  // text would match as a pattern.
  EXPECT_EQ(data("n"), "m*");
  // Asked for, the pattern selects its matches.
  Options glob(std::map<std::string, std::string>{{"QVO_REMOVE_OPTS_IS_GLOB", "true"}});
  // The literal a* is already gone, so this succeeds only if the text is expanded to ab and ac.
  EXPECT_TRUE(qvo_remove(ctx_, path("a*").c_str(), false, glob.get())) << status().message;
  EXPECT_EQ(keys(), (Keys{"mx", "n"}));
  put("into/");
  Options moveGlob(std::map<std::string, std::string>{{"QVO_RENAME_OPTS_IS_GLOB", "true"}});
  // The pattern now matches just mx, because m* itself became n above. The destination is an
  // existing directory, so the match lands at into/mx.
  ASSERT_TRUE(qvo_rename(ctx_, path("m*").c_str(), path("into").c_str(), moveGlob.get())) << status().message;
  EXPECT_EQ(keys(), (Keys{"into/", "into/mx", "n"}));
}

TEST_P(ObjfsNamespaceTest, RemoveOfAFullDirectoryNeedsRecursive) {
  put("d/");
  put("d/a", "1");
  EXPECT_FALSE(qvo_remove(ctx_, path("d").c_str(), false, nullptr));
  // Only failure is required here, not a particular code; the listing below is the stronger check,
  // since a partial delete would lose the marker or the child.
  EXPECT_NE(status().code, 0);
  EXPECT_EQ(keys(), (Keys{"d/", "d/a"}));
  // An empty directory goes without.
  put("e/");
  EXPECT_TRUE(qvo_remove(ctx_, path("e").c_str(), false, nullptr)) << status().message;
  EXPECT_EQ(keys(), (Keys{"d/", "d/a"}));
}

TEST_P(ObjfsNamespaceTest, RenameMovesFilesAndDirectories) {
  put("f", "x");
  put("d/");
  put("d/a", "1");
  put("d/sub/b", "2");
  put("into/");
  ASSERT_TRUE(qvo_rename(ctx_, path("f").c_str(), path("g").c_str(), nullptr)) << status().message;
  EXPECT_EQ(data("g"), "x");
  // Nothing is at e yet, so d itself becomes e instead of moving to e/d. Keys at any depth follow,
  // including d/sub/b, which has no d/sub/ marker of its own.
  ASSERT_TRUE(qvo_rename(ctx_, path("d").c_str(), path("e").c_str(), nullptr)) << status().message;
  EXPECT_EQ(keys(), (Keys{"e/", "e/a", "e/sub/b", "g", "into/"}));
  EXPECT_EQ(data("e/sub/b"), "2");
  // Into an existing directory: the source keeps its name inside it.
  ASSERT_TRUE(qvo_rename(ctx_, path("g").c_str(), path("into").c_str(), nullptr)) << status().message;
  EXPECT_EQ(keys(), (Keys{"e/", "e/a", "e/sub/b", "into/", "into/g"}));
}

TEST_P(ObjfsNamespaceTest, RenameRefusalsMoveNothing) {
  put("f", "x");
  put("g", "y");
  put("d/");
  put("d/a", "1");
  const std::string s = GetParam().scheme;
  struct Case {
    std::string from;
    std::string to;
    std::map<std::string, std::string> opts;
    int32_t code;
    std::string message;  // empty: not compared
    bool sends;
  };
  // A vector and not an array, because one more case is appended below for a single dialect.
  std::vector<Case> cases = {
      {"://bad", path("h"), {}, 4112, "url is not valid", false},
      {path("f"), "://bad", {}, 4112, "url is not valid", false},
      // Another bucket is another store to the unified layer, which refuses first.
      {path("f"), s + "://beta/f", {}, 4131, "", false},
      {path("none"), path("h"), {}, 3001, "", true},
      {path("f"), path("g"), {}, 4105, "File g exist as file", true},
      {path("f"), path("nodir/h"), {}, 4102, "Dst parent nodir not found", true},
  };
  // A directory cannot be moved atomically. (The S3 status probe of an atomic move does not see
  // the directory at all: 3001.)
  if (vos()) cases.push_back({path("d"), path("e"), {{"QVO_RENAME_OPTS_IS_ATOMIC_RENAME", "true"}}, 4001, "", true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    // Clears the log for each case, so the counts below cover this rename alone and not the puts
    // or an earlier case.
    fake().clearOperations();
    Options opts(c.opts);
    EXPECT_FALSE(qvo_rename(ctx_, c.from.c_str(), c.to.c_str(), opts.get()));
    EXPECT_EQ(status().code, c.code) << status().message;
    if (!c.message.empty()) {
      EXPECT_EQ(status().message, c.message);
    }
    // These rows are refused from their arguments alone, so not even a lookup may reach the store.
    // The other rows may look things up, but the check after this one still forbids a copy.
    if (!c.sends) {
      EXPECT_EQ(fake().countOperations("*"), 0u);
    }
    EXPECT_EQ(fake().countOperations("CopyObject"), 0u);
  }
  // All refusals ran against the same four objects, so one listing at the end covers them
  // together; g keeping "y" shows that the refused rename of f onto it wrote nothing.
  EXPECT_EQ(keys(), (Keys{"d/", "d/a", "f", "g"}));
  EXPECT_EQ(data("g"), "y");
}

// What a completion callback was handed (the callback owns the handle context it gets).
struct Got {
  int calls = 0;
  // Starts at a value that is not the success code, so a callback that never ran cannot pass for a
  // success.
  int32_t code = -1;
  bool value = false;
  static void onBool(qvo_handle_ctx_t ctx, bool value, void* context) {
    auto* got = static_cast<Got*>(context);
    ++got->calls;
    // The code has to be read before the handle context is freed at the end of this callback.
    got->code = qvo_getHandleCtxErrorCode(ctx);
    got->value = value;
    qvo_freeHandleCtx(ctx);
  }
};

TEST_P(ObjfsNamespaceTest, AsynchronousFormsCallBackWithTheSameResults) {
  put("f", "x");
  Got got;
  Options options;
  // The options keep a raw pointer to got, which therefore has to outlive every call made with
  // them. All cases share both objects, so got.calls grows across the table.
  qvo_setCallbackContext(options.get(), &got);
  qvo_setBoolCallback(options.get(), &Got::onBool);
  // The wait comes before the free and before the checks, because got is filled by the callback. A
  // failed ASSERT leaves only this lambda; the loop goes on, and its count check then fails too.
  auto run = [&](qvo_operation_call_t call) {
    ASSERT_NE(call, nullptr) << status().message;
    qvo_perform(ctx_, call);
    qvo_wait(ctx_, call);
    qvo_freeOperationCall(call);
  };
  struct Case {
    const char* name;
    // A function instead of a ready call, so each operation is created only when its turn comes.
    // The order matters: the rename needs the n made by mknod and the d made by mkdir.
    std::function<qvo_operation_call_t()> make;
    int32_t code;
  } cases[] = {
      {"mkdir", [&] { return qvo_mkdirAsync(ctx_, path("d").c_str(), false, 0755, options.get()); }, 0},
      {"mkdir over a file", [&] { return qvo_mkdirAsync(ctx_, path("f").c_str(), false, 0755, options.get()); },
       4111},
      {"mknod", [&] { return qvo_mknodAsync(ctx_, path("n").c_str(), 0644, options.get()); }, 0},
      {"rename", [&] { return qvo_renameAsync(ctx_, path("n").c_str(), path("d/n").c_str(), options.get()); }, 0},
      {"remove of a missing path",
       [&] { return qvo_removeAsync(ctx_, path("none").c_str(), false, options.get()); }, 3001},
      {"remove", [&] { return qvo_removeAsync(ctx_, path("f").c_str(), false, options.get()); }, 0},
  };
  int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.make());
    // The running total demands exactly one callback per operation, for failures as well as
    // successes.
    EXPECT_EQ(got.calls, ++calls);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.value, c.code == 0);
  }
  EXPECT_EQ(keys(), (Keys{"d/", "d/n"}));
}

// An atomic rename with the default lock type never replaces what another client wrote at the
// destination just before the copy: the vendor's copy forbids it, the S3 dialect refuses the
// rename (4001) before anything is written.
class MendObjfsNamespace : public ObjfsNamespaceTest {};

TEST_P(MendObjfsNamespace, DefaultAtomicRenameNeverOverwritesAnotherClientsWrite) {
  put("d/");
  put("f", "mine");
  // The rival write is tied to the arrival of a copy, after any earlier look at the destination.
  // In the S3 branch no copy is sent, so it never happens and d/f stays absent.
  fake().writeBeforeNext("CopyObject", "alpha", "d/f", "theirs");
  Options atomic(std::map<std::string, std::string>{{"QVO_RENAME_OPTS_IS_ATOMIC_RENAME", "true"}});
  EXPECT_FALSE(qvo_rename(ctx_, path("f").c_str(), path("d/f").c_str(), atomic.get()));
  if (vos()) {
    EXPECT_NE(status().code, 0);
    // One copy was sent and refused, so the protection comes from the store's answer to it and the
    // rename does not try again.
    EXPECT_EQ(fake().countOperations("CopyObject"), 1u);
    EXPECT_EQ(data("d/f"), "theirs");
  } else {
    EXPECT_EQ(status().code, 4001) << status().message;
    EXPECT_EQ(status().message, "Atomic rename to d/f is not guarded by the S3 store; set atomic.rename.type to KYT.");
    EXPECT_EQ(fake().countOperations("CopyObject"), 0u);
    EXPECT_EQ(data("d/f"), "<none>");
  }
  // The source survives in both dialects, and the zero delete count shows it was never removed,
  // not even for a moment.
  EXPECT_EQ(data("f"), "mine");
  EXPECT_EQ(fake().countOperations("DeleteObject"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsNamespaceTest, OBJFS_SCHEMES);
// A derived fixture forms its own suite, so the instantiation above does not run its tests.
INSTANTIATE_TEST_SUITE_P(MendSchemes, MendObjfsNamespace, OBJFS_SCHEMES);

}  // namespace
