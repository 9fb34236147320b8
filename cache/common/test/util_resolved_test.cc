/*
 * Takes storage URIs apart and checks each piece: scheme, bucket, path, component lists, root flag
 * and the text put together again. A table of URIs feeds one parameterised test, and plain tests
 * then cover parents, ancestors and roots, trailing slashes and validity. The getters hand back
 * shared pointers, so the tests dereference them to compare text and compare them directly to
 * prove that two objects share one value.
 */
#include <gtest/gtest.h>

#include "common/qvfsx_resolved_path_info.h"

namespace {

// Copies the strings out so that lists compare by text, not by pointer. The list must not be null,
// which rules out an info whose URI did not parse.
std::vector<std::string> texts(const std::shared_ptr<QvfsxResolvedPathInfo::StrList>& list) {
  std::vector<std::string> out;
  for (const auto& s : *list) {
    out.push_back(*s);
  }
  return out;
}

using Strings = std::vector<std::string>;

// The table below fills these fields by position, so a new field has to go into each row at the
// same place.
struct ResolvedCase {
  std::string uri;
  std::string scheme, bucket, path, internalPath;
  Strings components, internalComponents;
  std::string last;
  bool root;
  std::string full;
};

// The bucket ends at the first dot or at the port: "bkt.ep1" gives "bkt", "nn:8020" gives "nn".
// The internal path puts one element in front: scheme-bucket for vos and s3, the bucket alone for
// hdfs, "local" for local, and an empty one for tarvo, hence "//a/b". A slash at the end is
// dropped, while an empty element in the middle stays, so "/a//c/" becomes "a", "", "c".
const ResolvedCase kResolvedCases[] = {
    {"vos://bkt.ep1/a/b.txt", "vos", "bkt", "/a/b.txt", "/vos-bkt/a/b.txt", {"a", "b.txt"}, {"vos-bkt", "a", "b.txt"},
     "b.txt", false, "vos://bkt.ep1/a/b.txt"},
    {"vos://bkt/", "vos", "bkt", "/", "/vos-bkt/", {}, {"vos-bkt"}, "", true, "vos://bkt/"},
    {"hdfs://nn:8020/user/x", "hdfs", "nn", "/user/x", "/nn/user/x", {"user", "x"}, {"nn", "user", "x"}, "x", false,
     "hdfs://nn:8020/user/x"},
    {"local:///tmp/f", "local", "", "/tmp/f", "/local/tmp/f", {"tmp", "f"}, {"local", "tmp", "f"}, "f", false,
     "local:///tmp/f"},
    {"tarvo:///a/b", "tarvo", "", "/a/b", "//a/b", {"a", "b"}, {"", "a", "b"}, "b", false, "tarvo:///a/b"},
    {"s3://b.ep/a//c/", "s3", "b", "/a//c", "/s3-b/a//c", {"a", "", "c"}, {"s3-b", "a", "", "c"}, "c", false,
     "s3://b.ep/a//c"},
};

class ResolvedTable : public ::testing::TestWithParam<ResolvedCase> {};

TEST_P(ResolvedTable, TakesThePathApart) {
  const ResolvedCase& c = GetParam();
  QvfsxResolvedPathInfo info(c.uri);
  // Stops here on failure, because the getters dereferenced below may be null for a URI that did
  // not parse.
  ASSERT_TRUE(info.isValid());
  EXPECT_EQ(*info.getScheme(), c.scheme);
  EXPECT_EQ(*info.getBucket(), c.bucket);
  EXPECT_EQ(*info.getPath(), c.path);
  EXPECT_EQ(*info.getInternalPath(), c.internalPath);
  EXPECT_EQ(texts(info.getComponents()), c.components);
  EXPECT_EQ(texts(info.getInternalComponents()), c.internalComponents);
  EXPECT_EQ(*info.getLastComponent(), c.last);
  EXPECT_EQ(info.isRoot(), c.root);
  EXPECT_EQ(info.toString(), c.full);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResolvedCase. Failures then show the URI instead of raw bytes.
void PrintTo(const ResolvedCase& c, std::ostream* os) { *os << c.uri; }

INSTANTIATE_TEST_SUITE_P(Examples, ResolvedTable, ::testing::ValuesIn(kResolvedCases));

TEST(ResolvedPath, ParentsAncestorsAndRoots) {
  QvfsxResolvedPathInfo info("vos://bkt.ep1/a/b.txt");
  auto parent = info.getParent();
  EXPECT_EQ(*parent.getUri(), "vos://bkt.ep1/a");
  EXPECT_EQ(*parent.getPath(), "/a");
  EXPECT_EQ(*parent.getInternalPath(), "/vos-bkt/a");
  EXPECT_EQ(texts(parent.getComponents()), Strings{"a"});
  EXPECT_EQ(parent.getScheme(), info.getScheme());  // shared
  EXPECT_EQ(texts(info.getComponents()), (Strings{"a", "b.txt"}));  // the original is untouched

  // Two levels up uses up both components. The path is then empty, not "/", so isRoot() is false
  // although toString() adds the slash.
  auto top = info.getAncestor(2);
  EXPECT_EQ(*top.getUri(), "vos://bkt.ep1");
  EXPECT_EQ(*top.getPath(), "");
  EXPECT_EQ(*top.getInternalPath(), "/vos-bkt");
  EXPECT_TRUE(top.getComponents()->empty());
  EXPECT_EQ(texts(top.getInternalComponents()), Strings{"vos-bkt"});
  EXPECT_FALSE(top.isRoot());
  EXPECT_EQ(top.toString(), "vos://bkt.ep1/");

  QvfsxResolvedPathInfo rootPath("vos://bkt/");
  // With no component left to drop, the parent shares the very same strings; these are pointer
  // comparisons.
  auto same = rootPath.getParent();
  EXPECT_EQ(same.getUri(), rootPath.getUri());
  EXPECT_EQ(same.getPath(), rootPath.getPath());

  QvfsxResolvedPathInfo hdfs("hdfs://nn:8020/user/x");
  // Unlike an ancestor that ran out of components, the root has the path "/" and keeps the port.
  auto hdfsRoot = hdfs.getRoot();
  EXPECT_EQ(*hdfsRoot.getUri(), "hdfs://nn:8020/");
  EXPECT_TRUE(hdfsRoot.isRoot());
  EXPECT_EQ(hdfsRoot.toString(), "hdfs://nn:8020/");
  EXPECT_EQ(*hdfs.getAncestor(0).getUri(), "hdfs://nn:8020/user/x");
}

TEST(ResolvedPath, AncestorsOfATrailingSlashUriKeepToComponents) {
  QvfsxResolvedPathInfo info("vos://bkt/a/b/");
  auto parent = info.getParent();
  EXPECT_EQ(*parent.getUri(), "vos://bkt/a");
  EXPECT_EQ(*parent.getPath(), "/a");
  auto top = info.getAncestor(2);
  EXPECT_EQ(*top.getUri(), "vos://bkt");
  EXPECT_EQ(top.toString(), "vos://bkt/");
  // Three slashes at the end add no components, so one step up already leaves the bucket.
  QvfsxResolvedPathInfo many("vos://bkt/a///");
  EXPECT_EQ(*many.getParent().getUri(), "vos://bkt");
}

TEST(ResolvedPath, LastComponentLimitAndInvalidUris) {
  const std::string base = "vos://bkt/dir/";
  // The limit applies to the last component alone: 999 characters pass, 1000 fail, and 1000 in a
  // directory name followed by "/f" pass.
  EXPECT_TRUE(QvfsxResolvedPathInfo(base + std::string(999, 'x')).isValid());
  QvfsxResolvedPathInfo tooLong(base + std::string(1000, 'x'));
  EXPECT_FALSE(tooLong.isValid());
  EXPECT_EQ(*tooLong.getPath(), "/dir/" + std::string(1000, 'x'));  // every field still filled
  EXPECT_TRUE(QvfsxResolvedPathInfo(base + std::string(1000, 'x') + "/f").isValid());

  // Without a scheme the URI is kept but the parsed parts stay null; a default-constructed info
  // has not even the URI.
  QvfsxResolvedPathInfo bad("/a/b");
  EXPECT_FALSE(bad.isValid());
  EXPECT_EQ(*bad.getUri(), "/a/b");
  EXPECT_EQ(bad.getScheme(), nullptr);
  EXPECT_EQ(bad.getComponents(), nullptr);
  QvfsxResolvedPathInfo none;
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(none.getUri(), nullptr);

  EXPECT_TRUE(QvfsxRenameOpContext(true).isAtomicRename());
  EXPECT_FALSE(QvfsxRenameOpContext(false).isAtomicRename());
}

}  // namespace
