#include <gtest/gtest.h>

#include "common/qvfsx_magic_commit_paths.h"
#include "testing/log_capture.h"

namespace {

struct MagicCase {
  const char* path;
  bool magic;
  const char* destination;  // the input itself when not magic
  const char* logged;       // a log fragment, or null
};

const MagicCase kMagicCases[] = {
    {"vos://bkt/out/__magic/job-1/task-1/__base/dir/part-0", true, "vos://bkt/out/dir/part-0", nullptr},
    {"vos://bkt/out/__magic/job-1/task-1/__base/part-0.pending", false, nullptr, nullptr},
    {"vos://bkt/out/__magic/job-1/task-1.pendingset", false, nullptr, nullptr},
    {"vos://bkt/out/__magic_job/part-0", true, "vos://bkt/out", nullptr},
    {"vos://bkt/out/__magic/j/__base2/__base/f", true, "vos://bkt/out/f", nullptr},
    {"vos://bkt/out/__magic/j/__base/a%20b/", true, "vos://bkt/out/a b", nullptr},
    {"vos://bkt/out/__magic/j/__base/a+b", true, "vos://bkt/out/a b", nullptr},
    {"vos://bkt/out//__magic/j/__base/f", true, "vos://bkt/out//f", nullptr},
    {"vos://user:pw@bkt:9000/out/__magic/j/__base/f", true, "vos://user:pw@bkt:9000/out/f", nullptr},
    {"vos://bkt/__magic/j/__base/f", true, "vos://bkt/f", nullptr},
    {"vos://bkt/__magic/j/f", true, "vos://bkt/", nullptr},
    {"vos://bkt/out/part-0", false, nullptr, nullptr},
    {"vos://bkt/", false, nullptr, "uri = vos://bkt/, decodePath is NULL"},
    {"/out/__magic/x", false, nullptr, "uri = /out/__magic/x, decodePath is NULL"},
    {"vos://bkt/out/__magic/a%4", false, nullptr, "uri decode failed: vos://bkt/out/__magic/a%4"},
    // Elements that would lead out of the output directory.
    {"vos://bkt/out/__magic/j/__base/../../etc/f", false, nullptr, "is not committed"},
    {"vos://bkt/out/__magic/j/__base/%2E%2E/f", false, nullptr, "is not committed"},
    {"vos://bkt/out/__magic/j/__base/a%2F..%2F..%2Fx", false, nullptr, "is not committed"},
    {"vos://bkt/out/__magic/j/__base/./f", false, nullptr, "is not committed"},
    {"vos://u:secret@bkt/out/__magic/a%4", false, nullptr, "uri decode failed: vos://***@bkt"},
};

class MagicTable : public ::testing::TestWithParam<MagicCase> {};

TEST_P(MagicTable, RecognisesAndMapsToTheDestination) {
  const MagicCase& c = GetParam();
  auto input = std::make_shared<std::string>(c.path);
  qvo::testing::LogCapture log;
  QvfsxMagicCommitPaths paths(input);
  EXPECT_EQ(paths.isMagicCommitPath(), c.magic);
  auto destination = paths.getDestinationPath();
  if (c.destination != nullptr) {
    EXPECT_EQ(*destination, c.destination);
  } else {
    EXPECT_EQ(destination, input);  // the same pointer
  }
  if (c.logged != nullptr) {
    EXPECT_TRUE(log.contains(c.logged)) << log.text();
  }
  EXPECT_TRUE(log.linesWithAny({"secret"}).empty());
}

void PrintTo(const MagicCase& c, std::ostream* os) { *os << c.path; }

INSTANTIATE_TEST_SUITE_P(Examples, MagicTable, ::testing::ValuesIn(kMagicCases));

TEST(MagicPaths, NullPathAndCommitMetadata) {
  qvo::testing::LogCapture log;
  QvfsxMagicCommitPaths none(nullptr);
  EXPECT_FALSE(none.isMagicCommitPath());
  EXPECT_EQ(none.getDestinationPath(), nullptr);
  EXPECT_EQ(log.text(), "");
  QvfsxMagicCommitPaths pending(std::make_shared<std::string>("vos://b/out/__magic/x.pending"));
  pending.splitPathToElements();
  EXPECT_TRUE(pending.isMagicPath());
  EXPECT_TRUE(pending.isCommitMetadataFile());
  EXPECT_FALSE(pending.isMagicFile());
  EXPECT_TRUE(QvfsxMagicCommitPaths::isAbsolutePath(std::make_shared<std::string>("/a")));
  EXPECT_FALSE(QvfsxMagicCommitPaths::isAbsolutePath(std::make_shared<std::string>("a")));
}

}  // namespace
