// The local file helpers on the shared tree: kinds, sizes that leave links out, tree removal,
// the environment expansion and the component search.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "common/qvfsx_inode_info.h"
#include "filestore/qvfsx_local_file_util.h"
#include "filestore_local_fixture.h"
#include "testing/log_capture.h"

namespace {

using Util = QvfsxLocalFileUtil;
using fstest::LocalTree;

// Takes one tree entry of each kind through the predicates and then the size calls. The predicates
// follow links: lf is both a file and a link, ld both a directory and a link. The dangling link is
// a link that does not exist, and the fifo exists without being a file or a directory.
TEST(FilestoreLocalUtil, KindsAndSizes) {
  LocalTree t;
  struct Row {
    const char* rel;
    bool dir, file, link, exists;
    int64_t sizeInByte;  // -2: not compared
  };
  // Columns follow the struct: dir, file, link, exists, size. A link to a file reports the size of
  // its target, 100, while a path that does not resolve reports -1, which is why the marker for
  // "not compared" is -2.
  const Row rows[] = {
      {"f", false, true, false, true, 100},    {"d", true, false, false, true, -2},
      {"lf", false, true, true, true, 100},    {"ld", true, false, true, true, -2},
      {"dang", false, false, true, false, -1}, {"fifo", false, false, false, true, 0},
      {"nothing", false, false, false, false, -1},
  };
  for (const Row& r : rows) {
    const std::string p = t.at(r.rel);
    EXPECT_EQ(Util::checkDir(p.c_str()), r.dir) << r.rel;
    EXPECT_EQ(Util::checkFile(p.c_str()), r.file) << r.rel;
    EXPECT_EQ(Util::checkSymlink(p.c_str()), r.link) << r.rel;
    EXPECT_EQ(Util::exist(p.c_str()), r.exists) << r.rel;
    if (r.sizeInByte != -2) {
      EXPECT_EQ(Util::getFileSizeInByte(p.c_str()), r.sizeInByte) << r.rel;
    }
  }
  EXPECT_FALSE(Util::exist(""));
  EXPECT_FALSE(Util::exist(nullptr));
  // The 7 is a sentinel: a failing getFileSize must leave the caller's variable as it was, so the
  // value has to differ from any size the call could plausibly write.
  uint64_t size = 7;
  EXPECT_FALSE(Util::getFileSize(t.at("d").c_str(), size));
  EXPECT_EQ(size, 7u) << "untouched for a directory";
  // The two size calls differ on a directory: getFileSize refuses it, while getFileSizeInByte
  // returns the number the file system keeps for the directory itself, not the sum of its
  // contents.
  EXPECT_GT(Util::getFileSizeInByte(t.at("d").c_str()), 0) << "a directory's own size field";
  EXPECT_TRUE(Util::getFileSize(t.at("lf").c_str(), size));
  EXPECT_EQ(size, 100u);

  // The dangling link does not exist, yet its own status reads.
  QvfsxInodeInfo inode;
  ASSERT_TRUE(Util::getStatus(t.at("dang").c_str(), inode));
  EXPECT_EQ(inode.type, QvfsxFileletType::Symlink);
  // The size is 0 although lstat reports the length of the target path for a symlink, so callers
  // cannot use this field to size a buffer for the target.
  EXPECT_EQ(inode.size, 0);
  EXPECT_EQ(*inode.getName(), t.at("dang"));
}

// The root total of 122 is made up of 100 bytes in f, 15 below d and 7 in the remaining regular
// files. Links add nothing, or f would count again through lf and d through ld.
TEST(FilestoreLocalUtil, TotalsLeaveLinksOut) {
  LocalTree t;
  // A large file reached only through a link must not count.
  fstest::TempDir outside;
  fstest::writeText(outside / "big", std::string(5000, 'b'));
  (void)::symlink((outside / "big").c_str(), t.at("d/biglink").c_str());
  // The 15 bytes are those of g and e/h together; following biglink would give 5015.
  EXPECT_EQ(Util::getFolderSize(t.at("d").c_str()), 15);
  EXPECT_EQ(Util::getFolderSize(t.root.c_str()), 122);
  EXPECT_EQ(Util::getFolderSize(t.at("ld").c_str()), 0) << "a link to a directory is not walked";
  EXPECT_EQ(Util::directorySize(t.root.c_str()), 122);
  uint64_t size = 0;
  int count = 0;
  // This overload also counts the files behind the total. The count of 4 leaves out the links and
  // the fifo, in step with the size.
  ASSERT_TRUE(Util::directorySize(t.root.c_str(), size, count));
  EXPECT_EQ(size, 122u);
  EXPECT_EQ(count, 4);
  // Nonzero starting values tell adding from assigning: one directory, e, makes 11, and three
  // entries make 23. Unlike the size totals, this count includes the link.
  int64_t dirs = 10;
  int64_t files = 20;
  Util::listDirectoryAndFilesRecursive(t.at("d"), dirs, files);
  EXPECT_EQ(dirs, 11) << "added to, never reset";
  EXPECT_EQ(files, 23);  // g, e/h and the link
}

TEST(FilestoreLocalUtil, ListingsByKind) {
  LocalTree t;
  // Directory order is up to the file system, so names are copied out of their shared pointers and
  // sorted before they are compared.
  auto sorted = [](const Util::Names& names) {
    std::vector<std::string> out;
    for (const auto& n : *names) {
      out.push_back(*n);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  // Links are listed as files whatever they point to, so ld appears here and not among the
  // directories, and dang appears although its target is missing. The fifo is in neither list.
  EXPECT_EQ(sorted(Util::listFiles(t.root.c_str())), (V{"dang", "f", "ld", "lf", "suid"}));
  EXPECT_EQ(sorted(Util::listDirs(t.root.c_str())), (V{"d", "sticky"}));
  EXPECT_TRUE(Util::listFilesAndDirs(t.at("ld").c_str())->empty()) << "a link to a directory lists nothing";
  EXPECT_TRUE(Util::listFilesAndDirs(t.at("f").c_str())->empty());
  std::vector<std::string> paths;
  // Returns full paths, not bare names, and stops at the first level: d/e is there but d/e/h is
  // not.
  Util::listDirectoryNonRecursive(t.at("d"), paths);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (V{t.at("d/e"), t.at("d/g")}));
}

TEST(FilestoreLocalUtil, MakeAndRemove) {
  LocalTree t;
  // True here means that something exists at the path, not that it is a directory. A caller that
  // needs a directory must check the kind as well.
  EXPECT_TRUE(Util::mkdirIfNotExists(t.at("f").c_str(), 0700)) << "an existing file counts";
  EXPECT_TRUE(Util::mkdirIfNotExists(t.at("a/b/c").c_str(), 0710));
  // The requested mode goes to the last directory, c. The parents created on the way get the
  // default instead, for example 0755 for a under a umask of 022.
  EXPECT_EQ(fstest::modeOf(t.at("a/b/c")), 0710u);
  EXPECT_EQ(fstest::modeOf(t.at("a")), 0777u & ~fstest::currentUmask());
  EXPECT_FALSE(Util::mkdirIfNotExists("", 0700));
  {
    qvo::testing::LogCapture log;
    // f is a regular file, so nothing can be created below it. Unlike the empty path above, this
    // case is also checked for its log line, which names the full path.
    EXPECT_FALSE(Util::mkdirIfNotExists(t.at("f/x").c_str(), 0700));
    EXPECT_TRUE(log.contains("Failed to mkdir for " + t.at("f/x") + ", err="));
  }

  EXPECT_FALSE(Util::deleteFile(t.at("d").c_str())) << "not a non-empty directory";
  EXPECT_FALSE(Util::deleteFile(t.at("nothing").c_str()));
  // Deletion acts on the link itself, so it succeeds even though the target does not exist.
  EXPECT_TRUE(Util::deleteFile(t.at("dang").c_str()));
  EXPECT_FALSE(fstest::present(t.at("dang")));

  EXPECT_EQ(Util::removeDir(t.at("nothing").c_str()), -1);
  // The tree holds a link to a directory outside it: the link goes, the target stays.
  (void)::symlink(t.at("sticky").c_str(), t.at("d/e/out").c_str());
  // The file is written before the removal so that a walk through d/e/out would destroy it;
  // finding "k" afterwards shows the link was not followed.
  fstest::writeText(t.at("sticky/keep"), "k");
  EXPECT_EQ(Util::removeDir(t.at("d").c_str()), 0);
  EXPECT_FALSE(fstest::present(t.at("d")));
  EXPECT_EQ(fstest::readText(t.at("sticky/keep")), "k");

  // Truncating to more than the present length extends the file: the 100 digits stay and 20 zero
  // bytes follow. A missing file is not created.
  EXPECT_TRUE(Util::truncate(t.at("f").c_str(), 120));
  EXPECT_EQ(fstest::readText(t.at("f")), fstest::digits(100) + std::string(20, '\0'));
  EXPECT_FALSE(Util::truncate(t.at("nothing").c_str(), 1));
}

TEST(FilestoreLocalUtil, ExpandEnvironmentVariables) {
  ::setenv("QVFSX_T_HOME", "/home/u", 1);
  ::setenv("QVFSX_T_NEST", "${QVFSX_T_HOME}/n", 1);
  ::setenv("QVFSX_T_SELF", "x${QVFSX_T_SELF}", 1);
  ::unsetenv("QVFSX_T_UNSET");
  struct Row {
    const char* in;
    const char* out;
  };
  // Only the braced form is expanded. An unset variable becomes empty text, an empty name is left
  // as written, and a value that holds another reference is expanded in turn, so QVFSX_T_NEST ends
  // as /home/u/n.
  const Row rows[] = {
      {"${QVFSX_T_HOME}/data", "/home/u/data"},
      {"a${QVFSX_T_UNSET}b", "ab"},
      {"$QVFSX_T_HOME/data", "$QVFSX_T_HOME/data"},
      {"${}", "${}"},
      {"${QVFSX_T_HOME}:${QVFSX_T_HOME}", "/home/u:/home/u"},
      {"${QVFSX_T_NEST}", "/home/u/n"},
      {"", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(*Util::expandEnvironmentVariables(std::make_shared<std::string>(r.in)), r.out) << r.in;
  }
  // A null input gives an empty string rather than null, so the result can be dereferenced without
  // a check.
  EXPECT_EQ(*Util::expandEnvironmentVariables(nullptr), "");
  // A value that refers to itself ends.
  auto self = Util::expandEnvironmentVariables(std::make_shared<std::string>("${QVFSX_T_SELF}"));
  // Each replacement puts an x in front of the same reference, so the text can only end as some
  // x's followed by one unexpanded reference. The test checks that shape and leaves the number of
  // rounds open.
  EXPECT_EQ(self->find("${QVFSX_T_SELF}"), self->size() - std::string("${QVFSX_T_SELF}").size());
}

TEST(FilestoreLocalUtil, FindFileWithComponent) {
  LocalTree t;
  ::mkdir(t.at("d/g2").c_str(), 0755);
  ::mkdir(t.at("d/name").c_str(), 0755);
  fstest::writeText(t.at("d/name/name"), "n");
  auto dir = std::make_shared<std::string>(t.at("d"));
  // The search goes below the first level: h is found inside d/e.
  EXPECT_EQ(*Util::findFileWithComponent(dir, std::make_shared<std::string>("h")), t.at("d/e/h"));
  EXPECT_EQ(*Util::findFileWithComponent(dir, std::make_shared<std::string>("name")), t.at("d/name/name"))
      << "a directory of that name is searched, not returned";
  // e exists only as a directory, and directories do not match, so the result is null, the same as
  // for a start directory that is missing.
  EXPECT_EQ(Util::findFileWithComponent(dir, std::make_shared<std::string>("e")), nullptr);
  EXPECT_EQ(Util::findFileWithComponent(std::make_shared<std::string>(t.at("nothing")),
                                        std::make_shared<std::string>("h")),
            nullptr);
}

TEST(FilestoreLocalUtil, DescriptorsAndParents) {
  LocalTree t;
  {
    qvo::testing::LogCapture log;
    EXPECT_EQ(Util::openFile(t.at("nothing").c_str(), false, 0), -1);
    EXPECT_TRUE(log.contains("Failed to open " + t.at("nothing") + ", errno 2"));
  }
  // Opening an existing file with the flag set to true must keep its content; the 100 bytes read
  // back next would be gone if the open truncated.
  int fd = Util::openFile(t.at("f").c_str(), true, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fstest::readText(t.at("f")).size(), 100u) << "never shortened";
  char buf[8];
  // Offset 100 is the end of the file, so 0 is a normal result and not an error. At 96 only 4 of
  // the 8 requested bytes remain.
  EXPECT_EQ(Util::readFile(fd, buf, 100, 8), 0);
  EXPECT_EQ(Util::readFile(fd, buf, 96, 8), 4) << "a short count only at the end of the file";
  // Overwrites bytes 1 and 2 in place, which turns the leading 0123 into 0ab3.
  EXPECT_EQ(Util::writeFile(fd, "ab", 1, 2), 2);
  EXPECT_EQ(Util::tellFile(fd), 0) << "positional calls do not move the offset";
  EXPECT_EQ(Util::seekFile(fd, 5), 5);
  EXPECT_EQ(Util::syncFile(fd), 0);
  EXPECT_EQ(Util::closeFile(fd), 0);
  EXPECT_EQ(fstest::readText(t.at("f")).substr(0, 4), "0ab3");
  {
    qvo::testing::LogCapture log;
    // The descriptor was closed above, so the read returns -1, distinct from the 0 that marks the
    // end of the file.
    EXPECT_EQ(Util::readFile(fd, buf, 0, 1), -1);
    EXPECT_TRUE(log.contains("Failed to pread from " + std::to_string(fd) + ", errno"));
  }
  struct Row {
    const char* in;
    const char* parent;
  };
  // The parent of a top-level name is the root, while the root itself, a bare name and the empty
  // string have no parent and give null. Callers must test for null before using the result.
  for (const Row& r : {Row{"/a/b", "/a"}, Row{"/a", "/"}, Row{"/", nullptr}, Row{"name", nullptr},
                       Row{"", nullptr}}) {
    auto parent = Util::getParent(r.in);
    if (r.parent == nullptr) {
      EXPECT_EQ(parent, nullptr) << r.in;
    } else {
      ASSERT_NE(parent, nullptr) << r.in;
      EXPECT_EQ(*parent, r.parent) << r.in;
    }
  }
}

}  // namespace
