// The local file store on one temporary tree: each operation's outcome, status and the caller's
// context, as one table; then listings, summaries and the creation modes in detail.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include "common/qvfsx_inode_info.h"
#include "filestore/qvfsx_local_file_store.h"
#include "filestore_local_fixture.h"

namespace {

using fstest::LocalTree;
using CtxPtr = std::shared_ptr<QvoHandleCtx>;

// Drives QvfsxLocalFileStore against a real temporary tree and checks both the reported outcome
// and what is left on disk. Rows of a table perform one operation each; the table test gives every
// row a new LocalTree and a context holding an old error, runs it, compares code and message, then
// lets the row inspect the tree. Separate tests cover the details a status can't show: kinds,
// names, sizes, counts and capability answers. The last one runs in a child process, because the
// call it tests could block.
struct StoreCase {
  const char* what;
  std::function<void(QvfsxLocalFileStore&, LocalTree&, CtxPtr&)> run;
  int32_t code;
  const char* message;  // a part of the status message ("" for none)
  std::function<void(LocalTree&)> check;
};

// The table test calls check without looking whether it is set, so rows with nothing to inspect
// need a callable that does nothing.
auto noCheck = [](LocalTree&) {};

std::shared_ptr<RemoveFSOptions> removeOpts(bool recursive) {
  auto o = std::make_shared<RemoveFSOptions>();
  o->recursive = recursive;
  return o;
}

// The permission holds octal mode bits, such as 0700.
std::shared_ptr<MkdirOptions> mkdirOpts(int16_t permission) {
  auto o = std::make_shared<MkdirOptions>();
  o->permission = permission;
  return o;
}

// Runs `create` and writes `data` through the stream it hands out; "" when no stream came back.
std::string createAndWrite(QvfsxLocalFileStore& store, const std::string& url, int32_t flags, CtxPtr& ctx,
                           const std::string& data, int64_t* startTell = nullptr) {
  QvfsxFileStore::OutputStreamPtr out;
  // New files ask for mode 0640, which a row below checks. The rows pass flags 0 for neither
  // option, 2 for overwrite and 4 for append.
  store.create(ctx, fstest::urlOf(url), out, std::make_shared<CreateFSOptions>(flags, 0640, true, 1, 0));
  if (out == nullptr) {
    return "no stream";
  }
  // The stream gets its own context, so its later errors can't replace the outcome of create,
  // which the table still has to compare.
  auto sctx = std::make_shared<QvoHandleCtx>();
  if (startTell != nullptr) {
    *startTell = out->tell(sctx);
  }
  // create can hand out a stream although opening the file failed. The error is then in ctx, and
  // the stream is closed without writing to it.
  if (!ctx->isOk()) {
    out->close(sctx);
    return "stream without a file";
  }
  out->write(sctx, data.data(), static_cast<int64_t>(data.size()));
  // Closed before the result is judged, so a failure reported at close also counts as a failed
  // write.
  out->close(sctx);
  return sctx->isOk() ? "written" : "write failed";
}

// The numbers are the status codes expected after the call, and the text needs to be just a part
// of the message. An empty text matches whatever message there is, so successful rows are judged
// by code 0.
const std::vector<StoreCase> kStoreCases = {
    // exists
    {"exists file",
     [](auto& s, auto& t, auto& c) {
       // Outputs start with the opposite of the expected answer, so a call that forgets to write
       // them is noticed.
       bool out = false;
       s.exists(c, fstest::urlOf(t.url("f")), out, nullptr);
       EXPECT_TRUE(out);
     },
     0, "", noCheck},
    {"exists link to directory",
     [](auto& s, auto& t, auto& c) {
       bool out = false;
       s.exists(c, fstest::urlOf(t.url("ld")), out, nullptr);
       EXPECT_TRUE(out);
     },
     0, "", noCheck},
    {"exists dangling link",
     [](auto& s, auto& t, auto& c) {
       // The check follows links, so a link without a target does not exist, although the link
       // itself is on disk. Absence is reported twice: as false and as code 13001.
       bool out = true;
       s.exists(c, fstest::urlOf(t.url("dang")), out, nullptr);
       EXPECT_FALSE(out);
     },
     13001, " not Exist", noCheck},
    {"exists missing",
     [](auto& s, auto& t, auto& c) {
       bool out = true;
       s.exists(c, fstest::urlOf(t.url("nothing")), out, nullptr);
       EXPECT_FALSE(out);
     },
     13001, "Local File ", noCheck},
    // getStatus
    {"status of a missing path",
     [](auto& s, auto& t, auto& c) {
       QvfsxInodeInfo inode;
       // The stale size must be wiped even though the call fails; otherwise the caller would read
       // 9 as the size of a missing path.
       inode.setSize(9);
       s.getStatus(c, fstest::urlOf(t.url("nothing")), std::make_shared<GetStatusOptions>(inode));
       EXPECT_EQ(inode.size, 0);
       EXPECT_EQ(inode.state, QvfsxFileState::FINALIZED);
     },
     13001, " not Exists", noCheck},
    {"status of a dangling link", [](auto& s, auto& t, auto& c) {
       // Status follows the link to decide whether the path exists, so a dangling link fails here,
       // while a link with a live target is described as a link.
       QvfsxInodeInfo inode;
       s.getStatus(c, fstest::urlOf(t.url("dang")), std::make_shared<GetStatusOptions>(inode));
     },
     13001, " not Exists", noCheck},
    // listDirectory and getContentSummary (their results in detail below)
    {"list a directory",
     [](auto& s, auto& t, auto& c) {
       // The recursive flag is on, so the three entries are d/e, d/g and d/e/h; the directory
       // itself is not listed.
       QvfsxInodeList list;
       s.listDirectory(c, fstest::urlOf(t.url("d")), std::make_shared<ListDirOptions>(true, list));
       EXPECT_EQ(list.size(), 3u);
     },
     0, "", noCheck},
    {"list a missing path",
     [](auto& s, auto& t, auto& c) {
       QvfsxInodeList list;
       s.listDirectory(c, fstest::urlOf(t.url("nothing")), std::make_shared<ListDirOptions>(false, list));
     },
     13001, "Path not exist ", noCheck},
    {"summary of a directory",
     [](auto& s, auto& t, auto& c) {
       s.getContentSummary(c, fstest::urlOf(t.url("d")),
                           std::make_shared<GetContentSummaryOptions>(std::make_shared<QvfsxInodeInfoSummary>()));
     },
     0, "", noCheck},
    {"summary of a FIFO",
     [](auto& s, auto& t, auto& c) {
       // A FIFO is neither a regular file nor a directory, and as the starting path it is answered
       // like a missing one.
       s.getContentSummary(c, fstest::urlOf(t.url("fifo")),
                           std::make_shared<GetContentSummaryOptions>(std::make_shared<QvfsxInodeInfoSummary>()));
     },
     13001, "Path not exist ", noCheck},
    // mkdirs
    {"mkdirs makes parents, mode on the last level only",
     [](auto& s, auto& t, auto& c) { s.mkdirs(c, fstest::urlOf(t.url("m/n/o")), mkdirOpts(0700)); }, 0, "",
     [](LocalTree& t) {
       // The requested 0700 goes to the last level alone. The parents get the usual default, for
       // example 0777 & ~022 = 0755 under umask 022.
       EXPECT_EQ(fstest::modeOf(t.at("m/n/o")), 0700u);
       EXPECT_EQ(fstest::modeOf(t.at("m/n")), 0777u & ~fstest::currentUmask());
     }},
    {"mkdirs on an existing file succeeds and changes nothing",
     [](auto& s, auto& t, auto& c) { s.mkdirs(c, fstest::urlOf(t.url("f")), mkdirOpts(0700)); }, 0, "",
     [](LocalTree& t) { EXPECT_EQ(fstest::readText(t.at("f")).size(), 100u); }},
    {"mkdirs keeps the mode of an existing directory",
     [](auto& s, auto& t, auto& c) { s.mkdirs(c, fstest::urlOf(t.url("sticky")), mkdirOpts(0700)); }, 0, "",
     [](LocalTree& t) { EXPECT_EQ(fstest::modeOf(t.at("sticky")), 01777u); }},
    {"mkdirs below a file fails",
     [](auto& s, auto& t, auto& c) { s.mkdirs(c, fstest::urlOf(t.url("f/sub")), mkdirOpts(0755)); }, 13005,
     "Failed to create Local directory with ", noCheck},
    // remove
    {"remove file", [](auto& s, auto& t, auto& c) { s.remove(c, fstest::urlOf(t.url("f")), removeOpts(false)); }, 0,
     "", [](LocalTree& t) { EXPECT_FALSE(fstest::present(t.at("f"))); }},
    {"remove link to a file removes the link only",
     [](auto& s, auto& t, auto& c) { s.remove(c, fstest::urlOf(t.url("lf")), removeOpts(false)); }, 0, "",
     [](LocalTree& t) {
       // The removal acts on the name and not on what it points to; following the link would
       // delete f.
       EXPECT_FALSE(fstest::present(t.at("lf")));
       EXPECT_TRUE(fstest::present(t.at("f")));
     }},
    {"remove link to a directory keeps the directory",
     [](auto& s, auto& t, auto& c) { s.remove(c, fstest::urlOf(t.url("ld")), removeOpts(true)); }, 0, "",
     [](LocalTree& t) {
       // The recursive flag is set here, so a store that descended through the link would empty d.
       // The deepest file shows that it did not.
       EXPECT_FALSE(fstest::present(t.at("ld")));
       EXPECT_TRUE(fstest::present(t.at("d/e/h")));
     }},
    {"remove non-empty directory without recursive fails",
     [](auto& s, auto& t, auto& c) { s.remove(c, fstest::urlOf(t.url("d")), removeOpts(false)); }, 14109,
     "non-empty", [](LocalTree& t) { EXPECT_TRUE(fstest::present(t.at("d/e/h"))); }},
    {"remove non-empty directory with recursive",
     [](auto& s, auto& t, auto& c) { s.remove(c, fstest::urlOf(t.url("d")), removeOpts(true)); }, 0, "",
     [](LocalTree& t) {
       // The links lf and ld stay in the tree as well; f is checked to show that the removal
       // stayed inside d.
       EXPECT_FALSE(fstest::present(t.at("d")));
       EXPECT_TRUE(fstest::present(t.at("f")));
     }},
    {"remove empty directory without recursive",
     [](auto& s, auto& t, auto& c) { s.remove(c, fstest::urlOf(t.url("sticky")), removeOpts(false)); }, 0, "",
     [](LocalTree& t) { EXPECT_FALSE(fstest::present(t.at("sticky"))); }},
    {"remove missing", [](auto& s, auto& t, auto& c) { s.remove(c, fstest::urlOf(t.url("nothing")), removeOpts(true)); },
     13005, "Failed to remove Local file with ", noCheck},
    {"remove the root", [](auto& s, auto&, auto& c) { s.remove(c, fstest::urlOf("local:///"), removeOpts(true)); },
     14108, "Cannot delete root directory /", noCheck},
    {"remove the root through ..",
     [](auto& s, auto&, auto& c) { s.remove(c, fstest::urlOf("local:///tmp/.."), removeOpts(true)); }, 14108,
     "Cannot delete root directory /tmp/..", noCheck},
    // rename
    {"rename onto itself",
     [](auto& s, auto& t, auto& c) {
       // Source and destination are the same path, which is reported as an error instead of a
       // silent success.
       s.rename(c, fstest::urlOf(t.url("f")), fstest::urlOf(t.url("f")), std::make_shared<RenameFSOptions>());
     },
     13005, " is same", [](LocalTree& t) { EXPECT_TRUE(fstest::present(t.at("f"))); }},
    {"rename onto an existing file replaces it",
     [](auto& s, auto& t, auto& c) {
       s.rename(c, fstest::urlOf(t.url("suid")), fstest::urlOf(t.url("f")), std::make_shared<RenameFSOptions>());
     },
     0, "",
     [](LocalTree& t) {
       // The old 100 bytes are gone and f holds the 7 bytes that suid had, so the destination was
       // replaced as a whole.
       EXPECT_EQ(fstest::readText(t.at("f")), "suid-it");
       EXPECT_FALSE(fstest::present(t.at("suid")));
     }},
    {"rename a missing source",
     [](auto& s, auto& t, auto& c) {
       s.rename(c, fstest::urlOf(t.url("nothing")), fstest::urlOf(t.url("x")), std::make_shared<RenameFSOptions>());
     },
     13005, "Failed to remove Local file from src ", noCheck},
    // create
    {"create with overwrite on an existing file",
     [](auto& s, auto& t, auto& c) { EXPECT_EQ(createAndWrite(s, t.url("f"), 2, c, "xy"), "written"); }, 0, "",
     [](LocalTree& t) { EXPECT_EQ(fstest::readText(t.at("f")), "xy"); }},
    {"create with neither flag on an existing file",
     [](auto& s, auto& t, auto& c) { EXPECT_EQ(createAndWrite(s, t.url("f"), 0, c, "xy"), "no stream"); }, 14111,
     "already exists", [](LocalTree& t) { EXPECT_EQ(fstest::readText(t.at("f")), fstest::digits(100)); }},
    {"create with neither flag on a dangling link",
     [](auto& s, auto& t, auto& c) { EXPECT_EQ(createAndWrite(s, t.url("dang"), 0, c, "xy"), "no stream"); }, 14111,
     "already exists", [](LocalTree& t) { EXPECT_FALSE(fstest::present(t.at("missing"))); }},
    {"create with append on an existing file starts at its size",
     [](auto& s, auto& t, auto& c) {
       // An impossible start value, so that a position of 100 must really come from the stream.
       int64_t start = -1;
       EXPECT_EQ(createAndWrite(s, t.url("f"), 4, c, "xy", &start), "written");
       EXPECT_EQ(start, 100);
     },
     0, "", [](LocalTree& t) { EXPECT_EQ(fstest::readText(t.at("f")), fstest::digits(100) + "xy"); }},
    {"create with append on a new path starts at 0",
     [](auto& s, auto& t, auto& c) {
       // For a new file, append begins at 0, the same as an ordinary create.
       int64_t start = -1;
       EXPECT_EQ(createAndWrite(s, t.url("new"), 4, c, "xy", &start), "written");
       EXPECT_EQ(start, 0);
     },
     0, "", [](LocalTree& t) { EXPECT_EQ(fstest::readText(t.at("new")), "xy"); }},
    {"create with append on a FIFO",
     [](auto& s, auto& t, auto& c) { EXPECT_EQ(createAndWrite(s, t.url("fifo"), 4, c, "xy"), "no stream"); }, 13005,
     "not a appendable file", noCheck},
    {"create makes missing parents with mode 0755",
     [](auto& s, auto& t, auto& c) { EXPECT_EQ(createAndWrite(s, t.url("p/q/file"), 0, c, "abc"), "written"); }, 0, "",
     [](LocalTree& t) {
       // Missing parents come out as 0755 here, not as the 0640 asked for the file, since a
       // directory without search permission could not be entered. Under umask 022 both modes pass
       // unchanged.
       EXPECT_EQ(fstest::readText(t.at("p/q/file")), "abc");
       EXPECT_EQ(fstest::modeOf(t.at("p/q")), 0755u);
       EXPECT_EQ(fstest::modeOf(t.at("p/q/file")), 0640u);
     }},
    {"create on a directory with overwrite",
     [](auto& s, auto& t, auto& c) { EXPECT_EQ(createAndWrite(s, t.url("d"), 2, c, "xy"), "stream without a file"); }, 13005,
     "Failed to Create Local file with ", [](LocalTree& t) { EXPECT_TRUE(fstest::present(t.at("d/g"))); }},
    // truncate
    {"truncate shorter",
     [](auto& s, auto& t, auto& c) {
       // Starts false, so true can come from the call alone.
       bool done = false;
       s.truncate(c, fstest::urlOf(t.url("f")), 10, done);
       EXPECT_TRUE(done);
     },
     0, "", [](LocalTree& t) { EXPECT_EQ(fstest::readText(t.at("f")), fstest::digits(10)); }},
    {"truncate longer extends with zeros",
     [](auto& s, auto& t, auto& c) {
       // Growing from 100 to 104 keeps the digits and adds four zero bytes.
       bool done = false;
       s.truncate(c, fstest::urlOf(t.url("f")), 104, done);
       EXPECT_TRUE(done);
     },
     0, "", [](LocalTree& t) { EXPECT_EQ(fstest::readText(t.at("f")), fstest::digits(100) + std::string(4, '\0')); }},
    {"truncate to a negative length",
     [](auto& s, auto& t, auto& c) {
       // Starts as true to show that a rejected length returns before the flag is touched; callers
       // must look at the context first.
       bool done = true;
       s.truncate(c, fstest::urlOf(t.url("f")), -1, done);
       EXPECT_TRUE(done) << "the flag is not written";
     },
     13001, "with size -1", [](LocalTree& t) { EXPECT_EQ(fstest::readText(t.at("f")).size(), 100u); }},
    {"truncate a directory",
     [](auto& s, auto& t, auto& c) {
       // No expectation on the flag here: the row checks the status of truncating a directory and
       // nothing else.
       bool done = false;
       s.truncate(c, fstest::urlOf(t.url("d")), 0, done);
     },
     13001, "Failed to Truncate Local file ", noCheck},
    // open
    {"open a file",
     [](auto& s, auto& t, auto& c) {
       QvfsxFileStore::InputStreamPtr in;
       s.open(c, fstest::urlOf(t.url("f")), in, std::make_shared<OpenOptions>());
       // A fatal check inside a lambda leaves just the lambda, so the table test still goes on to
       // compare the status of this row.
       ASSERT_NE(in, nullptr);
       char buf[4];
       auto sctx = std::make_shared<QvoHandleCtx>();
       // The file has 100 bytes of repeating digits, so offset 96 with length 4 reads the very
       // last bytes, "6789".
       in->readFully(sctx, 96, buf, 4);
       EXPECT_TRUE(sctx->isOk());
       EXPECT_EQ(std::string(buf, 4), "6789");
       in->close(sctx);
     },
     0, "", noCheck},
    {"open a missing file still hands out a stream",
     [](auto& s, auto& t, auto& c) {
       QvfsxFileStore::InputStreamPtr in;
       s.open(c, fstest::urlOf(t.url("nothing")), in, std::make_shared<OpenOptions>());
       // The pointer alone doesn't tell whether open worked: the error is in the caller's context,
       // and the stream is non-null in both cases.
       ASSERT_NE(in, nullptr);
       char buf[1];
       auto sctx = std::make_shared<QvoHandleCtx>();
       in->readFully(sctx, 0, buf, 1);
       // Reading from that stream fails cleanly with its own code and reports a size of -1 instead
       // of touching the buffer's contents as data.
       EXPECT_EQ(sctx->getErrCode(), 40000);
       EXPECT_NE(fstest::messageOf(sctx).find("actualSize=-1"), std::string::npos);
       in->close(sctx);
     },
     13005, "Failed to Open Local file with ", noCheck},
};

TEST(FilestoreLocalStore, OperationTable) {
  auto store = std::make_shared<QvfsxLocalFileStore>();
  for (const StoreCase& c : kStoreCases) {
    // Rows delete, rename and truncate, so each one needs a tree of its own; otherwise the order
    // of the table would matter.
    LocalTree tree;
    // Code 14120 is expected by no row, so if it is still there afterwards, the operation did not
    // report its own outcome.
    CtxPtr ctx = std::make_shared<QvoHandleCtx>(14120, "stale error");
    // The context pointer is passed by reference and gets replaced. This second pointer keeps the
    // old object alive, which allows the check that it is unchanged and keeps its address from
    // being reused by the new one.
    CtxPtr old = ctx;
    c.run(*store, tree, ctx);
    ASSERT_NE(ctx, nullptr) << c.what;
    EXPECT_NE(ctx, old) << c.what << ": the outcome is on a fresh context";
    EXPECT_EQ(old->getErrCode(), 14120) << c.what << ": the old context is left alone";
    EXPECT_EQ(ctx->getErrCode(), c.code) << c.what << ": " << fstest::messageOf(ctx);
    EXPECT_NE(fstest::messageOf(ctx).find(c.message), std::string::npos) << c.what << ": " << fstest::messageOf(ctx);
    // Runs after the status checks, while the row's tree still exists.
    c.check(tree);
  }
}

// What getStatus must report for one entry of the tree, named relative to its root.
struct StatusRow {
  const char* rel;
  QvfsxFileletType type;
  int64_t size;
  int16_t permission;  // -1: not checked
};

TEST(FilestoreLocalStore, StatusOfEachKind) {
  LocalTree tree;
  auto store = std::make_shared<QvfsxLocalFileStore>();
  // Links are reported as links with size 0, not with the kind or size of their target, and a FIFO
  // is Unknown without being an error. The set-user-id bit is dropped, so 04755 reads as 0755,
  // while the sticky bit stays in 01777.
  const StatusRow rows[] = {
      {"f", QvfsxFileletType::File, 100, -1},         {"d", QvfsxFileletType::Directory, 0, -1},
      {"lf", QvfsxFileletType::Symlink, 0, -1},       {"ld", QvfsxFileletType::Symlink, 0, -1},
      {"fifo", QvfsxFileletType::Unknown, 0, -1},     {"suid", QvfsxFileletType::File, 7, 0755},
      {"sticky", QvfsxFileletType::Directory, 0, 01777},
  };
  for (const StatusRow& r : rows) {
    QvfsxInodeInfo inode;
    CtxPtr ctx = std::make_shared<QvoHandleCtx>();
    store->getStatus(ctx, fstest::urlOf(tree.url(r.rel)), std::make_shared<GetStatusOptions>(inode));
    ASSERT_TRUE(ctx->isOk()) << r.rel << fstest::messageOf(ctx);
    EXPECT_EQ(inode.type, r.type) << r.rel;
    EXPECT_EQ(inode.size, r.size) << r.rel;
    EXPECT_EQ(inode.state, QvfsxFileState::FINALIZED) << r.rel;
    // The name is the full URL that was asked for, not the last path component.
    EXPECT_EQ(*inode.getName(), tree.url(r.rel)) << r.rel;
    struct stat st {};
    ASSERT_EQ(::lstat(tree.at(r.rel).c_str(), &st), 0);
    // The id is the inode number in decimal. lstat is used so that for lf and ld it is the link's
    // own number and not the target's.
    EXPECT_EQ(*inode.getId(), std::to_string(st.st_ino)) << r.rel;
    EXPECT_GT(inode.getMtime(), 0) << r.rel;
    if (r.permission >= 0) {
      EXPECT_EQ(inode.permission, r.permission) << r.rel;
    }
  }
}

// Gives one "name type size" line per entry, with type 1 for a directory, 2 for a file and 3 for a
// link. Sorting is needed because a directory is read in no fixed order.
std::vector<std::string> describeListing(const QvfsxInodeList& list) {
  std::vector<std::string> out;
  for (const auto& i : list) {
    out.push_back(*i->getName() + " " + std::to_string(static_cast<int>(i->type)) + " " + std::to_string(i->size));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FilestoreLocalStore, ListingsInBothNamingForms) {
  LocalTree tree;
  auto store = std::make_shared<QvfsxLocalFileStore>();
  // An empty relative path gives the root with a slash at its end, so entry names can be appended
  // directly.
  const std::string base = tree.url("");
  const std::string localBase = "local://" + tree.root + "/";

  QvfsxInodeList list;
  // An entry already in the list must survive, which shows that listDirectory appends; callers
  // wanting a clean result clear the list themselves.
  list.push_back(std::make_shared<QvfsxInodeInfo>());
  list.front()->setName(std::make_shared<std::string>("kept"));
  CtxPtr ctx = std::make_shared<QvoHandleCtx>();
  store->listDirectory(ctx, fstest::urlOf(tree.url("d")), std::make_shared<ListDirOptions>(false, list));
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(describeListing(list), (std::vector<std::string>{"kept 2 0", base + "d/e 1 0", base + "d/g 2 10"}))
      << "entries are appended; the base URL gains a slash";

  list.clear();
  // This time the URL already ends in a slash, and the expected names show that no second one is
  // added. The recursive listing names h by its path below d, not by its bare name.
  store->listDirectory(ctx, fstest::urlOf(tree.url("d/")), std::make_shared<ListDirOptions>(true, list));
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(describeListing(list), (std::vector<std::string>{localBase + "d/e 1 0", localBase + "d/e/h 2 5",
                                                             localBase + "d/g 2 10"}));

  // The top level: the FIFO is left out by its entry type; links take their target's kind unless
  // they dangle.
  list.clear();
  store->listDirectory(ctx, fstest::urlOf(tree.url("")), std::make_shared<ListDirOptions>(false, list));
  ASSERT_TRUE(ctx->isOk());
  // Here lf counts as a file of 100 bytes and ld as a directory, unlike in getStatus, which
  // reports both as links of size 0. The dangling link has no target to describe and stays type 3.
  EXPECT_EQ(describeListing(list),
            (std::vector<std::string>{base + "d 1 0", base + "dang 3 0", base + "f 2 100", base + "ld 1 0",
                                      base + "lf 2 100", base + "sticky 1 0", base + "suid 2 7"}));

  // A file lists itself and leaves the caller's context as it was.
  list.clear();
  // Listing a file neither replaces the context nor clears it, so a caller that reuses one would
  // still see the old error after a successful call.
  CtxPtr given = std::make_shared<QvoHandleCtx>(14120, "kept");
  CtxPtr same = given;
  store->listDirectory(given, fstest::urlOf(tree.url("f")), std::make_shared<ListDirOptions>(false, list));
  EXPECT_EQ(given, same);
  EXPECT_EQ(given->getErrCode(), 14120);
  EXPECT_EQ(describeListing(list), (std::vector<std::string>{tree.url("f") + " 2 100"}));
  EXPECT_GT(list.front()->getMtime(), 0);

  list.clear();
  store->listDirectory(ctx, fstest::urlOf(tree.url("nothing")), std::make_shared<ListDirOptions>(false, list));
  EXPECT_EQ(ctx->getErrCode(), 13001);
  // The message carries the plain local path, without the scheme of the URL.
  EXPECT_EQ(fstest::messageOf(ctx), "Path not exist " + tree.at("nothing"));
  EXPECT_TRUE(list.empty());
}

TEST(FilestoreLocalStore, ContentSummaries) {
  LocalTree tree;
  auto store = std::make_shared<QvfsxLocalFileStore>();
  struct Row {
    const char* rel;
    int32_t code;
    int64_t files;
    int64_t dirs;
    int64_t size;
  };
  // The top: links to files, the dangling link and the FIFO count as files, the link to a
  // directory as a directory; the size adds only regular files, links left out.
  const Row rows[] = {
      {"d", 0, 2, 2, 15}, {"f", 0, 1, 0, 100}, {"", 0, 7, 5, 122}, {"nothing", 13001, 0, 0, 0}, {"fifo", 13001, 0, 0, 0},
  };
  // For the root, the 7 files are f, d/g, d/e/h, suid, lf, dang and fifo; the 5 directories are
  // the root, d, d/e, sticky and ld. The size is 100 + 10 + 5 + 7 = 122. The starting directory
  // counts itself, so d has 2 directories, and its size is 10 + 5 = 15.
  for (const Row& r : rows) {
    auto summary = std::make_shared<QvfsxInodeInfoSummary>();
    // The preset 1000 shows that counts are added to the summary. For the failing rows it must
    // remain 1000, so nothing is added before the error.
    summary->addFileCount(1000);
    CtxPtr ctx = std::make_shared<QvoHandleCtx>();
    store->getContentSummary(ctx, fstest::urlOf(tree.url(r.rel)), std::make_shared<GetContentSummaryOptions>(summary));
    EXPECT_EQ(ctx->getErrCode(), r.code) << r.rel;
    EXPECT_EQ(summary->getFileCount(), 1000 + r.files) << r.rel;
    EXPECT_EQ(summary->getDirectoryCount(), r.dirs) << r.rel;
    EXPECT_EQ(summary->getFileSize(), r.size) << r.rel;
  }
}

TEST(FilestoreLocalStore, QueriesWithoutFileAccess) {
  auto store = std::make_shared<QvfsxLocalFileStore>();
  CtxPtr ctx = std::make_shared<QvoHandleCtx>(14120, "x");
  // Starts as true, because false is the answer a local store has to write.
  bool object = true;
  store->isObject(ctx, object);
  EXPECT_FALSE(object);
  EXPECT_EQ(ctx->getErrCode(), 14120) << "isObject leaves the context";
  // The first call finds the old 14120 in the context, so the ok check also shows that hasCapOf
  // clears it, unlike isObject above.
  for (int32_t id : {0x10066, 0x10068, 0x10069, 0x1025A, 0x20004, 0x20006, 0x200CA}) {
    EXPECT_TRUE(store->hasCapOf(ctx, fstest::urlOf("local:///x"), id)) << std::hex << id;
    EXPECT_TRUE(ctx->isOk());
  }
  // A number between two accepted ones is refused, so the answer can't be a simple range test.
  EXPECT_FALSE(store->hasCapOf(ctx, fstest::urlOf("local:///x"), 0x10067));
  auto inode = std::make_shared<QvfsxInodeInfo>();
  // A missing inode counts as incomplete, so callers may ask before checking for null.
  EXPECT_TRUE(store->isIncomplete(nullptr));
  inode->setAtime(5);
  // Access and modification time must both be non-zero: 5 and 0 is incomplete, 5 and 5 is
  // complete, and setting the access time back to 0 makes it incomplete again.
  EXPECT_TRUE(store->isIncomplete(inode));
  inode->setMtime(5);
  EXPECT_FALSE(store->isIncomplete(inode));
  inode->setAtime(0);
  EXPECT_TRUE(store->isIncomplete(inode));
  EXPECT_TRUE(store->supportTruncate());
}

// forceSync on a FIFO with no writer must return: the child is killed by its alarm otherwise.
TEST(FilestoreLocalStore, ForceSyncDoesNotHangOnAFifo) {
  LocalTree tree;
  auto store = std::make_shared<QvfsxLocalFileStore>();
  // Both URLs are built before the fork, which leaves the child little to do besides the two
  // calls.
  const std::string fifo = tree.url("fifo");
  const std::string below = tree.url("nothing/deeper/f");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child sets an alarm whose default action ends the process, so a blocked open on the FIFO
  // can't stall the test run. It leaves through _exit, which skips destructors and exit handlers
  // and so keeps the child from cleaning up objects that the parent still uses.
  if (pid == 0) {
    ::alarm(20);
    store->forceSync(fstest::urlOf(fifo));
    // The parents of this path are missing too; the call has to return without failing the child
    // and without creating them.
    store->forceSync(fstest::urlOf(below));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by the alarm did not exit normally, so WIFEXITED is false and the test fails
  // with the raw status shown.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_FALSE(fstest::present(tree.at("nothing"))) << "forceSync creates nothing";
}

}  // namespace
