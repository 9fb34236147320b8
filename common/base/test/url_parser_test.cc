#include <string>

#include <gtest/gtest.h>

#include "core/qvcom_fast_url.h"
#include "core/qvcom_uri.h"

namespace {

struct UrlCase {
  std::string text;
  bool valid;
  std::string scheme, userInfo, host;
  int32_t port;
  std::string rawPath, path, query, bucket, endpoint, root, str, authority;
};

std::ostream& operator<<(std::ostream& os, const UrlCase& c) { return os << "[" << c.text << "]"; }

const UrlCase kInvalid{"", false, "", "", "", -1, "", "", "", "", "", "", "", ""};

UrlCase invalid(const std::string& text) {
  UrlCase c = kInvalid;
  c.text = text;
  return c;
}

// clang-format off
const UrlCase kUrlCases[] = {
    // Non-http scheme: the path runs to the end, "?" included.
    {"vos://bucket.ep.example/dir/file?x=1", true, "vos", "", "bucket.ep.example", -1, "/dir/file?x=1",
     "/dir/file?x=1", "", "bucket", "ep.example", "vos://bucket.ep.example",
     "vos://bucket.ep.example/dir/file?x=1", "bucket.ep.example:-1"},
    {"vos://b/p?q#f x", true, "vos", "", "b", -1, "/p?q#f x", "/p?q#f x", "", "b", "", "vos://b",
     "vos://b/p?q#f x", "b:-1"},
    // Http schemes stop the path at "?"; the query is not part of toString.
    {"https://host:8443/a/b?k=v", true, "https", "", "host", 8443, "/a/b", "/a/b", "k=v", "host", "",
     "https://host:8443", "https://host:8443/a/b", "host:8443"},
    {"http://h/p#frag?x", true, "http", "", "h", -1, "/p#frag", "/p#frag", "x", "h", "", "http://h",
     "http://h/p#frag", "h:-1"},
    {"https://h/a?k=v   ", true, "https", "", "h", -1, "/a", "/a", "k=v", "h", "", "https://h",
     "https://h/a", "h:-1"},
    invalid("https://h/a?k=v more"),
    // Query straight after the authority.
    {"vos://bucket?k=v", true, "vos", "", "bucket", -1, "/", "/", "k=v", "bucket", "", "vos://bucket",
     "vos://bucket/", "bucket:-1"},
    invalid("vos://bucket?k=v x"),
    // "#" after the authority ends parsing.
    {"vos://b#frag/x?y", true, "vos", "", "b", -1, "/", "/", "", "b", "", "vos://b", "vos://b/", "b:-1"},
    // s3 keeps dotted bucket names whole.
    {"s3://my.bucket.name/key", true, "s3", "", "my.bucket.name", -1, "/key", "/key", "", "my.bucket.name",
     "", "s3://my.bucket.name", "s3://my.bucket.name/key", "my.bucket.name:-1"},
    {"s3a://my.bucket/key", true, "s3a", "", "my.bucket", -1, "/key", "/key", "", "my", "bucket",
     "s3a://my.bucket", "s3a://my.bucket/key", "my.bucket:-1"},
    {"vos://bucket", true, "vos", "", "bucket", -1, "/", "/", "", "bucket", "", "vos://bucket",
     "vos://bucket/", "bucket:-1"},
    // Empty host only for the local schemes.
    {"local:///tmp/x", true, "local", "", "", -1, "/tmp/x", "/tmp/x", "", "", "", "local://",
     "local:///tmp/x", ":-1"},
    {"tarvo:///x", true, "tarvo", "", "", -1, "/x", "/x", "", "", "", "tarvo://", "tarvo:///x", ":-1"},
    invalid("vos:///x"),
    invalid("bucket/dir"),
    invalid("//host/x"),
    invalid("host:80/x"),
    invalid(""),
    // Blanks.
    {"  vos://b/x", true, "vos", "", "b", -1, "/x", "/x", "", "b", "", "vos://b", "vos://b/x", "b:-1"},
    invalid("vos://b more"),
    {"vos://b   ", true, "vos", "", "b", -1, "/", "/", "", "b", "", "vos://b", "vos://b/", "b:-1"},
    // User info: kept as given, password included, by its getter and by every composed text.
    {"vos://user@b/x", true, "vos", "user", "b", -1, "/x", "/x", "", "b", "", "vos://user@b",
     "vos://user@b/x", "user@b:-1"},
    {"vos://u@v@b/x", true, "vos", "u", "v@b", -1, "/x", "/x", "", "v@b", "", "vos://u@v@b",
     "vos://u@v@b/x", "u@v@b:-1"},
    {"vos://ak:secret@b.ep:99/x", true, "vos", "ak:secret", "b.ep", 99, "/x", "/x", "", "b", "ep",
     "vos://ak:secret@b.ep:99", "vos://ak:secret@b.ep:99/x", "ak:secret@b.ep:99"},
    // Trailing slash.
    {"vos://b/dir/", true, "vos", "", "b", -1, "/dir/", "/dir", "", "b", "", "vos://b", "vos://b/dir/", "b:-1"},
    // Ports.
    {"vos://b:/x", true, "vos", "", "b", 0, "/x", "/x", "", "b", "", "vos://b:0", "vos://b:0/x", "b:0"},
    {"vos://h:8a/x", true, "vos", "", "h:8a", -1, "/x", "/x", "", "h:8a", "", "vos://h:8a",
     "vos://h:8a/x", "h:8a:-1"},
    {"http://[::1]:8080/x", true, "http", "", "[::1]", 8080, "/x", "/x", "", "[::1]", "", "http://[::1]:8080",
     "http://[::1]:8080/x", "[::1]:8080"},
    {"http://[::1]/x", true, "http", "", "[::1]", -1, "/x", "/x", "", "[::1]", "", "http://[::1]",
     "http://[::1]/x", "[::1]:-1"},
    {"vos://:80/x", true, "vos", "", ":80", -1, "/x", "/x", "", ":80", "", "vos://:80", "vos://:80/x", ":80:-1"},
    {"vos://b:99999999999/x", true, "vos", "", "b:99999999999", -1, "/x", "/x", "", "b:99999999999", "",
     "vos://b:99999999999", "vos://b:99999999999/x", "b:99999999999:-1"},
    // Only the first "://" makes the scheme.
    {"vos://b:x://y/z", true, "vos", "", "b:x", 0, "//y/z", "//y/z", "", "b:x", "", "vos://b:x:0",
     "vos://b:x:0//y/z", "b:x:0"},
};
// clang-format on

class FastUrlTableTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FastUrlTableTest, Parts) {
  const UrlCase& c = GetParam();
  QvcomFastUrl url(c.text);
  EXPECT_EQ(url.isValid(), c.valid);
  EXPECT_EQ(url.getScheme(), c.scheme);
  EXPECT_EQ(url.getUserInfo(), c.userInfo);
  EXPECT_EQ(url.getHost(), c.host);
  EXPECT_EQ(url.getPort(), c.port);
  EXPECT_EQ(url.getRawPath(), c.rawPath);
  EXPECT_EQ(url.getPath(), c.path);
  EXPECT_EQ(url.getQuery(), c.query);
  EXPECT_EQ(url.getBucket(), c.bucket);
  EXPECT_EQ(url.getEndpoint(), c.endpoint);
  EXPECT_EQ(url.getRoot(), c.root);
  EXPECT_EQ(url.toString(), c.str);
  EXPECT_EQ(url.getAuthority(), c.authority);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastUrlTableTest, ::testing::ValuesIn(kUrlCases));

// Values carry the credentials to the back end; only the printed form hides the password.
TEST(FastUrlTest, ValuesKeepThePasswordAndPrintingHidesIt) {
  QvcomFastUrl url("vos://AKID:topsecret@bucket.ep/a");
  QvcomFastUrl other("vos://AKID:othersecret@bucket.ep/a");
  ASSERT_TRUE(url.isValid());
  EXPECT_EQ(url.getUserInfo(), "AKID:topsecret");
  EXPECT_EQ(url.getRoot(), "vos://AKID:topsecret@bucket.ep");
  EXPECT_EQ(url.toString(), "vos://AKID:topsecret@bucket.ep/a");
  EXPECT_EQ(url.getAuthority(), "AKID:topsecret@bucket.ep:-1");
  EXPECT_NE(url.getRoot(), other.getRoot()) << "roots of different passwords stay apart";
  EXPECT_EQ(QvcomUri::redact(url.toString()), "vos://AKID:***@bucket.ep/a");
  EXPECT_EQ(QvcomUri::redact(url.getRoot()), QvcomUri::redact(other.getRoot()));
}

TEST(FastUrlTest, SettersReplaceOnePart) {
  QvcomFastUrl url("vos://b.ep/x?q");
  url.setHost("c.other");
  url.setPort(81);
  url.setPath("/y");
  url.setQurey("k");
  url.setScheme("s3");
  url.setUserInfo("u");
  EXPECT_EQ(url.toString(), "s3://u@c.other:81/y");
  EXPECT_EQ(url.getQuery(), "k");
  EXPECT_EQ(url.getBucket(), "b");  // not recomputed
  EXPECT_EQ(url.getEndpoint(), "ep");

  QvcomFastUrl bad("nothing");
  bad.setScheme("vos");
  bad.setHost("b");
  EXPECT_FALSE(bad.isValid());  // validity is not recomputed either
  EXPECT_EQ(bad.toString(), "");
}

TEST(FastUrlTest, StaticHelpers) {
  EXPECT_TRUE(QvcomFastUrl::isAllSpaces(""));
  EXPECT_TRUE(QvcomFastUrl::isAllSpaces("   "));
  EXPECT_FALSE(QvcomFastUrl::isAllSpaces("  a "));
  EXPECT_FALSE(QvcomFastUrl::isAllSpaces("\t"));

  struct {
    std::string authority;
    size_t hostLen;
    int32_t port;
  } cases[] = {{"h:80", 1, 80}, {"h:", 1, 0}, {"h", 1, -1}, {":80", 3, -1}, {"a:b:7", 3, 7}, {"", 0, -1}};
  for (const auto& c : cases) {
    int32_t port = 12345;
    const char* first = c.authority.data();
    const char* end = QvcomFastUrl::SplitHostAndPort(first, first + c.authority.size(), &port);
    EXPECT_EQ(static_cast<size_t>(end - first), c.hostLen) << c.authority;
    EXPECT_EQ(port, c.port) << c.authority;
  }
}

struct UriCase {
  std::string text;
  bool valid;
  std::string scheme, ns, path, root, parent;
};

std::ostream& operator<<(std::ostream& os, const UriCase& c) { return os << "[" << c.text << "]"; }

const UriCase kUriCases[] = {
    {"qvfs://ns/a/b/", true, "qvfs", "ns", "/a/b", "qvfs://ns/", "qvfs://ns/a"},
    {"qvfs://ns", true, "qvfs", "ns", "/", "qvfs://ns/", "qvfs://ns/"},
    {"qvfs://ns//", true, "qvfs", "ns", "/", "qvfs://ns/", "qvfs://ns/"},
    {"qvfs://ns/a", true, "qvfs", "ns", "/a", "qvfs://ns/", "qvfs://ns/"},
    {"s3a://bkt/x/y", true, "s3a", "bkt", "/x/y", "s3a://bkt/", "s3a://bkt/x"},
    {"hdfs://nn:8020/user/a", true, "hdfs", "nn:8020", "/user/a", "hdfs://nn:8020/", "hdfs://nn:8020/user"},
    {"qvfs://user:pw@ns/a/b", true, "qvfs", "user:pw@ns", "/a/b", "qvfs://user:pw@ns/", "qvfs://user:pw@ns/a"},
    {"QVFS://ns/a", false, "", "", "", "", ""},
    {"ftp://ns/a", false, "", "", "", "", ""},
    {"qvfs://", false, "", "", "", "", ""},
    {"qvfs:///a", false, "", "", "", "", ""},
    {"qvfs:// ns/a", false, "", "", "", "", ""},
    {"xqvfs://ns/a", false, "", "", "", "", ""},
    {"qvfs//ns/a", false, "", "", "", "", ""},
    {"qvfs:/ns/a", false, "", "", "", "", ""},
    {" qvfs://ns/a", false, "", "", "", "", ""},
    {"s3x://ns/a", false, "", "", "", "", ""},
    {"s3n://ns a/b", true, "s3n", "ns", " a/b", "s3n://ns/", "s3n://ns a"},
    {"vos://b?k=v#f", true, "vos", "b?k=v#f", "/", "vos://b?k=v#f/", "vos://b?k=v#f/"},
    {"vos://b/p?k=v#f/", true, "vos", "b", "/p?k=v#f", "vos://b/", "vos://b/"},
    {"qvfs://a://b/c", true, "qvfs", "a:", "//b/c", "qvfs://a:/", "qvfs://a://b"},
    {"s3://b", true, "s3", "b", "/", "s3://b/", "s3://b/"},
    {"obs://${X}/a", true, "obs", "${X}", "/a", "obs://${X}/", "obs://${X}/"},
};

class UriTableTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriTableTest, Parts) {
  const UriCase& c = GetParam();
  QvcomUri uri(c.text);
  EXPECT_EQ(uri.isValid(), c.valid);
  EXPECT_EQ(uri.getUri(), c.text);
  EXPECT_EQ(uri.getScheme(), c.scheme);
  EXPECT_EQ(uri.getNs(), c.ns);
  EXPECT_EQ(uri.getPath(), c.path);
  EXPECT_EQ(uri.getRoot(), c.root);
  EXPECT_EQ(uri.getParent(), c.parent);
}

INSTANTIATE_TEST_SUITE_P(Cases, UriTableTest, ::testing::ValuesIn(kUriCases));

TEST(UriTest, RedactHidesUserInfoOnly) {
  EXPECT_EQ(QvcomUri::redact("qvfs://user:pw@ns/x"), "qvfs://user:***@ns/x");
  EXPECT_EQ(QvcomUri::redact("qvfs://user@ns/x"), "qvfs://user@ns/x");
  EXPECT_EQ(QvcomUri::redact("QVFS://user:pw@ns"), "QVFS://user:***@ns");
  EXPECT_EQ(QvcomUri::redact("qvfs://ns/a@b"), "qvfs://ns/a@b");
  EXPECT_EQ(QvcomUri::redact("no scheme@here"), "no scheme@here");
}

TEST(UriTest, InvalidWarningCarriesNoSecret) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  QvcomUri uri("QVFS://user:hunter2@ns/a");
  std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(uri.isValid());
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  EXPECT_NE(out.find("Not valid uri QVFS://user:***@ns/a, ns , scheme "), std::string::npos) << out;
}

}  // namespace
