#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format/qvfsx_path.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<QvfsxPath> parsePath(const std::string& text) {
  return std::make_shared<QvfsxPath>(std::make_shared<std::string>(text));
}

constexpr unsigned kNone = 0, kVos = 1, kWyke = 2, kS3 = 4, kHdfs = 8, kLocal = 16;
// {kNone = 0, kVos = 1, kWyke = 2, kS3 = 4, kHdfs = 8, kLocal = 16 };

struct PathCase {
  std::string input;
  bool valid;
  std::string scheme, host;
  int32_t port;
  std::string bucket, endpoint, rawPath, path, key;
  unsigned kinds;
  bool objectPath;
  std::string root, full, query;
};

unsigned kindsOf(const QvfsxPath& p) {
  return (p.isVosPath() ? kVos : 0) | (p.isWykePath() ? kWyke : 0) | (p.isS3Path() ? kS3 : 0) |
         (p.isHdfsPath() ? kHdfs : 0) | (p.isLocalPath() ? kLocal : 0);
}

// Readers of an invalid path are gated: empty texts and port -1, whatever was scanned.
const std::vector<PathCase> kPathCases = {
    {"vos://bkt.ep1.ep2/dir/f.txt", true, "vos", "bkt.ep1.ep2", -1, "bkt", "ep1.ep2", "/dir/f.txt", "/dir/f.txt",
     "dir/f.txt", kVos, true, "vos://bkt.ep1.ep2", "vos://bkt.ep1.ep2/dir/f.txt", ""},
    {"vos://bkt/dir/", true, "vos", "bkt", -1, "bkt", "", "/dir/", "/dir", "dir/", kVos, true, "vos://bkt",
     "vos://bkt/dir/", ""},
    {"vos://bkt.x-wyke-y.z/a", true, "vos", "bkt.x-wyke-y.z", -1, "bkt", "x-wyke-y.z", "/a", "/a", "a", kWyke, false,
     "vos://bkt.x-wyke-y.z", "vos://bkt.x-wyke-y.z/a", ""},
    {"s3://bkt.ep:/a", true, "s3", "bkt.ep", 0, "bkt", "ep:0", "/a", "/a", "a", kS3, true, "s3://bkt.ep:0",
     "s3://bkt.ep:0/a", ""},
    {"s3://bkt.ep:9000/a", true, "s3", "bkt.ep", 9000, "bkt", "ep:9000", "/a", "/a", "a", kS3, true,
     "s3://bkt.ep:9000", "s3://bkt.ep:9000/a", ""},
    {"s3://bkt:abc/a", true, "s3", "bkt:abc", -1, "bkt:abc", "", "/a", "/a", "a", kS3, true, "s3://bkt:abc",
     "s3://bkt:abc/a", ""},
    {"vos:///key", false, "", "", -1, "", "", "", "", "key", kVos, true, "", "", ""},
    {"tarvo:///a", true, "tarvo", "", -1, "", "", "/a", "/a", "a", kNone, false, "tarvo://", "tarvo:///a", ""},
    {"local:///tmp/x", true, "local", "", -1, "", "", "/tmp/x", "/tmp/x", "tmp/x", kLocal, false, "local://",
     "local:///tmp/x", ""},
    {"hdfs:///a", false, "", "", -1, "", "", "", "", "a", kHdfs, false, "", "", ""},
    {"cos://", false, "", "", -1, "", "", "", "", "", kS3, true, "", "", ""},
    {"hdfs://nn:8020/user/x", true, "hdfs", "nn", 8020, "nn", "hdfs-fake-endpoint:8020", "/user/x", "/user/x",
     "user/x", kHdfs, false, "hdfs://nn:8020", "hdfs://nn:8020/user/x", ""},
    {"/a/b", false, "", "", -1, "", "", "", "", "a/b", kNone, false, "", "", ""},
    {"a/b", false, "", "", -1, "", "", "", "", "b", kNone, false, "", "", ""},
    {"   vos://bkt/a", true, "vos", "bkt", -1, "bkt", "", "/a", "/a", "a", kVos, true, "vos://bkt", "vos://bkt/a", ""},
    {"vos://bkt/dir?x=1", true, "vos", "bkt", -1, "bkt", "", "/dir?x=1", "/dir?x=1", "dir?x=1", kVos, true,
     "vos://bkt", "vos://bkt/dir?x=1", ""},
    {"vos://bkt?x=1", true, "vos", "bkt", -1, "bkt", "", "/", "/", "", kVos, true, "vos://bkt", "vos://bkt/", "x=1"},
    {"vos://bkt?x=1   ", true, "vos", "bkt", -1, "bkt", "", "/", "/", "", kVos, true, "vos://bkt", "vos://bkt/",
     "x=1"},
    // The query rule fails before the kind is set.
    {"vos://bkt?x=1 y", false, "", "", -1, "", "", "", "", "", kNone, false, "", "", ""},
    {"vos://bkt#frag", true, "vos", "bkt", -1, "bkt", "", "/", "/", "", kVos, true, "vos://bkt", "vos://bkt/", ""},
    {"vos://bkt/a#frag", true, "vos", "bkt", -1, "bkt", "", "/a#frag", "/a#frag", "a#frag", kVos, true, "vos://bkt",
     "vos://bkt/a#frag", ""},
    {"a:b://h/x", true, "a:b", "h", -1, "h", "", "/x", "/x", "x", kNone, false, "a:b://h", "a:b://h/x", ""},
    {"abc://h/x", true, "abc", "h", -1, "h", "", "/x", "/x", "x", kNone, false, "abc://h", "abc://h/x", ""},
    {"vos://bkt/a//", true, "vos", "bkt", -1, "bkt", "", "/a//", "/a/", "a//", kVos, true, "vos://bkt",
     "vos://bkt/a//", ""},
    {"vos://bkt//a", true, "vos", "bkt", -1, "bkt", "", "//a", "//a", "/a", kVos, true, "vos://bkt", "vos://bkt//a",
     ""},
    {"vos://bkt/", true, "vos", "bkt", -1, "bkt", "", "/", "/", "", kVos, true, "vos://bkt", "vos://bkt/", ""},
    {"wyke://fs1.ep/a", true, "wyke", "fs1.ep", -1, "fs1", "ep", "/a", "/a", "a", kWyke, false, "wyke://fs1.ep",
     "wyke://fs1.ep/a", ""},
    // A ":" that opens the authority is no port separator.
    {"vos://:80/x", true, "vos", ":80", -1, ":80", "", "/x", "/x", "x", kVos, true, "vos://:80", "vos://:80/x", ""},
    // User information: refused in an object URL, kept as part of the host elsewhere.
    {"vos://ak:sk@bkt.ep/x", false, "", "", -1, "", "", "", "", "x", kVos, true, "", "", ""},
    {"hdfs://u@nn:8020/x", true, "hdfs", "u@nn", 8020, "u@nn", "hdfs-fake-endpoint:8020", "/x", "/x", "x", kHdfs,
     false, "hdfs://u@nn:8020", "hdfs://u@nn:8020/x", ""},
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.input; }

class PathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTable, ParsesAsTheTableSays) {
  const PathCase& c = GetParam();
  auto p = parsePath(c.input);
  EXPECT_EQ(p->isValid(), c.valid);
  EXPECT_EQ(p->getScheme(), c.scheme);
  EXPECT_EQ(p->getHost(), c.host);
  EXPECT_EQ(p->getPort(), c.port);
  EXPECT_EQ(p->getBucket(), c.bucket);
  EXPECT_EQ(p->getEndpoint(), c.endpoint);
  EXPECT_EQ(p->getRawPath(), c.rawPath);
  EXPECT_EQ(p->getPath(), c.path);
  EXPECT_EQ(p->getKey(), c.key);
  EXPECT_EQ(kindsOf(*p), c.kinds);
  EXPECT_EQ(p->isObjectPath(), c.objectPath);
  EXPECT_EQ(p->getRoot(), c.root);
  EXPECT_EQ(p->toString(), c.full);
  EXPECT_EQ(p->getQuery(), c.query);
}

INSTANTIATE_TEST_SUITE_P(Examples, PathTable, ::testing::ValuesIn(kPathCases));

TEST(PathParse, HdfsUrlIsBuiltForHdfsOnly) {
  EXPECT_EQ(parsePath("hdfs://nn:8020/user/x")->getHdfsUrl(), "hdfs://nn:8020/");
  EXPECT_EQ(parsePath("hdfs://nn/user/x")->getHdfsUrl(), "hdfs://nn/");
  EXPECT_EQ(parsePath("vos://nn/x")->getHdfsUrl(), "");
}

TEST(PathParse, WarningsAndErrorsNameTheInputButNeverItsUserInformation) {
  {
    qvo::testing::LogCapture log;
    parsePath("vos:///key");
    EXPECT_TRUE(log.contains("Failed to parse path due to bucket is empty."));
    EXPECT_TRUE(log.contains("Path vos:///key valid 0"));
  }
  {
    qvo::testing::LogCapture log;
    parsePath("   /a/b");
    EXPECT_TRUE(log.contains("Path    /a/b valid 0")) << log.text();
  }
  {
    qvo::testing::LogCapture log;
    auto p = std::make_shared<QvfsxPath>(nullptr);
    EXPECT_FALSE(p->isValid());
    EXPECT_EQ(p->getPort(), -1);
    EXPECT_EQ(p->getKey(), "");
    EXPECT_TRUE(log.contains("Input path is nullptr."));
  }
  {
    qvo::testing::LogCapture log;
    parsePath("vos://AKID:S3CR3T@bkt/x");
    parsePath("s3://AKID:S3CR3T@/x");
    parsePath("abc://AKID:S3CR3T@?a b");
    EXPECT_TRUE(log.linesWithAny({"S3CR3T", "AKID"}).empty()) << log.text();
    EXPECT_TRUE(log.contains("vos://***@bkt/x"));
  }
}

TEST(PathParse, WritersReplaceOneFieldAndDeriveNothing) {
  auto p = parsePath("vos://bkt/a");
  p->setHost("bkt.ep-1");
  EXPECT_EQ(p->toString(), "vos://bkt.ep-1/a");
  EXPECT_EQ(p->getBucket(), "bkt");
  EXPECT_EQ(p->getEndpoint(), "");
  p->setPort(81);
  p->setPath("/b/");
  EXPECT_EQ(p->toString(), "vos://bkt.ep-1:81/b/");
  EXPECT_EQ(p->getPath(), "/b");
  p->setWykePathFlag();
  EXPECT_TRUE(p->isWykePath());
  EXPECT_FALSE(p->isVosPath());
  EXPECT_FALSE(p->isObjectPath());
  p->setPath("");
  EXPECT_EQ(p->getPath(), "");
}

TEST(PathParse, PortDigitsBeyond32BitsKeepTheirLow32BitsThroughAFormattedText) {
  auto p = parsePath("s3://b:4294967294/a");
  ASSERT_TRUE(p->isValid());
  auto again = parsePath(p->toString());
  EXPECT_EQ(again->getPort(), p->getPort());
  EXPECT_EQ(again->getHost(), "b");
  EXPECT_EQ(again->toString(), p->toString());
}

// Random texts over the characters the scanner treats specially: nothing crashes (run it in the
// sanitizer build), and a valid text formats into one that parses to the same fields.
TEST(PathParse, SeededRandomTextsNeverCrashAndValidOnesSurviveAFormatAndReparse) {
  static const std::string kPieces[] = {"vos", "s3", "hdfs", "local", "tarvo", "wyke", "abc", "://", ":", "/", "//", "?",
                                  "#",   ".",  "@",    " ",     "  ",    "0",    "80",  "99999999999", "b", "k.ep",
                                  "wyke", "%2F", "\t", std::string("\0", 1), "x=1", "a:b"};
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<int> pieces(0, static_cast<int>(std::size(kPieces)) - 1);
  std::uniform_int_distribution<int> lengths(0, 12);
  int valid = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (i % 3 == 0) {
      text = "vos://";
    }
    const int n = lengths(rng);
    for (int j = 0; j < n; ++j) {
      text += kPieces[pieces(rng)];
    }
    if (i % 7 == 0) {
      text.push_back('\0');
      text += "/tail";
    }
    auto p = parsePath(text);
    (void)p->getKey();
    (void)p->getEndpoint();
    if (!p->isValid()) {
      EXPECT_EQ(p->toString(), "");
      continue;
    }
    ++valid;
    auto again = parsePath(p->toString());
    ASSERT_TRUE(again->isValid()) << text;
    EXPECT_EQ(again->toString(), p->toString()) << text;
    EXPECT_EQ(again->getScheme(), p->getScheme()) << text;
    EXPECT_EQ(again->getHost(), p->getHost()) << text;
    EXPECT_EQ(again->getPort(), p->getPort()) << text;
    EXPECT_EQ(again->getRawPath(), p->getRawPath()) << text;
    EXPECT_EQ(again->getBucket(), p->getBucket()) << text;
    EXPECT_EQ(kindsOf(*again), kindsOf(*p)) << text;
  }
  EXPECT_GT(valid, 1000);
}

}  // namespace
