// HTTP utilities of the namespace transport: encoders, decoder, query builders, sub-resources,
// digests against published vectors, date texts, space collapsing, region, client constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http/qvfs_client_constant.h"
#include "core/http/qvfs_http_utils.h"

namespace {

QvoSharedString utilStr(const std::string& s) { return std::make_shared<std::string>(s); }

std::string encodeBuffer(const std::string& text, int64_t max, int32_t* rc) {
  // An escaped byte takes three characters, so this is the worst case plus the terminator; c_str()
  // below then cuts the text at the terminator.
  std::string out(text.size() * 3 + 1, '\0');
  *rc = QvfsHttpUtils::urlEncode(out.data(), text.c_str(), max);
  return std::string(out.c_str());
}

// The limit is inclusive: 1024 characters pass and 1025 give -1. A non-ASCII character is escaped
// byte by byte, so the UTF-8 pair C3 A9 becomes %C3%A9.
TEST(NamespaceUtils, BufferEncoderAndDecoder) {
  int32_t rc = 0;
  EXPECT_EQ(encodeBuffer("a b/c~-._*+", 1024, &rc), "a%20b%2Fc~-._%2A%2B");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(encodeBuffer("\xC3\xA9", 1024, &rc), "%C3%A9");
  EXPECT_EQ(encodeBuffer(std::string(1024, 'x'), 1024, &rc).size(), 1024u);
  EXPECT_EQ(rc, 0);
  encodeBuffer(std::string(1025, 'x'), 1024, &rc);
  EXPECT_EQ(rc, -1);

  struct Case {
    const char* in;
    std::string out;
    int32_t rc;
  };
  // A plus sign decodes to a blank, and hex digits may be in either case. A broken escape gives -1
  // but leaves the text decoded so far, terminated: abc%4 yields abc. A null input counts as empty
  // text, not as an error.
  for (const Case& c : {Case{"a+b%41", "a bA", 0}, Case{"%2f%2F", "//", 0}, Case{"abc%4", "abc", -1},
                        Case{"%G1x", "", -1}, Case{"", "", 0}, Case{nullptr, "", 0}}) {
    // Filled with z instead of zeros, so the terminator that ends the text has to come from
    // urlDecode.
    std::vector<char> buf(64, 'z');
    EXPECT_EQ(QvfsHttpUtils::urlDecode(c.in, buf.data()), c.rc) << (c.in ? c.in : "null");
    EXPECT_EQ(std::string(buf.data()), c.out) << (c.in ? c.in : "null");
  }
}

// The second argument lists extra characters to leave unescaped, so the slash survives just when
// it is named.
TEST(NamespaceUtils, StringEncoderKeepsOnlyWhatItIsTold) {
  EXPECT_EQ(QvfsHttpUtils::urlEncode(std::string_view("a b/c"), "/"), "a%20b/c");
  EXPECT_EQ(QvfsHttpUtils::urlEncode(std::string_view("a b/c"), ""), "a%20b%2Fc");
}

TEST(NamespaceUtils, SubResourcesAreCaseSensitive) {
  for (const char* name : {"dfs", "dfsadmin", "dfssecurity", "uploadId", "append", "x-vos-process", "versionId"}) {
    EXPECT_TRUE(QvfsHttpUtils::isSubResources(name)) << name;
  }
  for (const char* name : {"DFS", "Dfs", "uploadid", "x", ""}) EXPECT_FALSE(QvfsHttpUtils::isSubResources(name)) << name;
  EXPECT_EQ(*QvfsClientConstant::NS_ECHO, *QvfsClientConstant::NS_DFS);
  EXPECT_EQ(*QvfsClientConstant::NS_DFS, "dfs");
  EXPECT_EQ(*QvfsClientConstant::NS_ADMIN, "dfsadmin");
  EXPECT_TRUE(QvfsHttpUtils::isSubResources(*QvfsClientConstant::NS_SECURITY));
}

// The flag splits the parameters: true writes the sub-resources, false the rest. An empty value
// writes the bare name, and an empty selection writes nothing, not even the leading character.
TEST(NamespaceUtils, QueryBuilder) {
  QvfsQueryParams params{{"dfs", utilStr("")}, {"uploadId", utilStr("7")}};
  const std::string sub = QvfsHttpUtils::buildQueryParams(params, true, '?');
  EXPECT_TRUE(sub == "?dfs&uploadId=7" || sub == "?uploadId=7&dfs") << sub;
  EXPECT_EQ(QvfsHttpUtils::buildQueryParams(params, false, '?'), "");

  QvfsQueryParams mixed{{"dfs", utilStr("")}, {"x", utilStr("a b")}};
  EXPECT_EQ(QvfsHttpUtils::buildQueryParams(mixed, true, '?'), "?dfs");
  EXPECT_EQ(QvfsHttpUtils::buildQueryParams(mixed, false, '&'), "&x=a%20b");

  // With append present the result is append and position in this order, and dfs is left out
  // although it is a sub-resource.
  QvfsQueryParams append{{"append", utilStr("")}, {"position", utilStr("100")}, {"dfs", utilStr("")}};
  EXPECT_EQ(QvfsHttpUtils::buildQueryParams(append, true, '?'), "?append&position=100");

  // A name or value may have 1024 characters. One more empties the whole text and clears ok;
  // without ok a caller would see the same empty text as for no parameters.
  bool ok = true;
  QvfsQueryParams edge{{"dfs", utilStr("")}, {"v", utilStr(std::string(1024, 'a'))}};
  EXPECT_EQ(QvfsHttpUtils::buildQueryParams(edge, false, '?', &ok), "?v=" + std::string(1024, 'a'));
  EXPECT_TRUE(ok);
  QvfsQueryParams tooLong{{"dfs", utilStr("")}, {"v", utilStr(std::string(1025, 'a'))}};
  EXPECT_EQ(QvfsHttpUtils::buildQueryParams(tooLong, false, '?', &ok), "");
  EXPECT_FALSE(ok);
  QvfsQueryParams longName{{std::string(1025, 'n'), utilStr("")}};
  EXPECT_EQ(QvfsHttpUtils::buildQueryParams(longName, false, '?', &ok), "");
  EXPECT_FALSE(ok);
}

// Names are sorted by byte value, so B comes before dfs. A slash stays in a name but is escaped in
// a value: a/c against x%2Fy.
TEST(NamespaceUtils, CanonicalQuery) {
  QvfsQueryParams params{{"b", utilStr("")}, {"a/c", utilStr("")}, {"d e", utilStr("")}};
  EXPECT_EQ(QvfsHttpUtils::buildQueryParamsV4(params), "a/c&b&d%20e");
  QvfsQueryParams values{{"dfs", utilStr("")}, {"k", utilStr("x/y z")}, {"B", utilStr("1")}};
  EXPECT_EQ(QvfsHttpUtils::buildQueryParamsV4(values), "B=1&dfs&k=x%2Fy%20z");
  // No length limit here.
  QvfsQueryParams big{{"v", utilStr(std::string(2000, 'a'))}};
  EXPECT_EQ(QvfsHttpUtils::buildQueryParamsV4(big).size(), 2002u);
}

TEST(NamespaceUtils, DigestsMatchPublishedVectors) {
  EXPECT_EQ(*QvfsHttpUtils::SHA256_HEX(utilStr("abc"), false),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*QvfsHttpUtils::SHA256_HEX(utilStr("abc"), true),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(QvfsHttpUtils::SHA256(utilStr("abc"))->size(), 32u);
  // RFC 4231 case 2 and RFC 2202 case 2: message first, key second.
  const auto message = utilStr("what do ya want for nothing?");
  EXPECT_EQ(*QvfsHttpUtils::HMAC_SHA256_HEX(message, utilStr("Jefe"), false),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(*QvfsHttpUtils::toHEX(QvfsHttpUtils::HMAC_SHA256(message, utilStr("Jefe")), false),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Unlike the SHA-256 helpers this one returns Base64: 20 digest bytes become 28 characters.
  EXPECT_EQ(*QvfsHttpUtils::HMAC_SHA1(message, utilStr("Jefe")), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
  // The leading zero must be kept, and the byte above 0x7F must not be widened by sign extension.
  EXPECT_EQ(*QvfsHttpUtils::toHEX(utilStr(std::string("\x01\xab", 2)), true), "01AB");
}

TEST(NamespaceUtils, Base64OfRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : vectors) EXPECT_EQ(QvfsHttpUtils::base64Encode(in), out) << in;
}

TEST(NamespaceUtils, DateTexts) {
  EXPECT_EQ(*QvfsHttpUtils::getGmtStrTime(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(*QvfsHttpUtils::getISO8601Time(784111777, false), "19941106T084937Z");
  EXPECT_EQ(*QvfsHttpUtils::getISO8601Time(0, false), "19700101T000000Z");
  EXPECT_EQ(*QvfsHttpUtils::getyyyymmddTime(0, false), "19700101");
  // The form without an argument uses the current time, so just the fixed length and the ending
  // can be checked.
  const std::string now = *QvfsHttpUtils::getGmtStrTime();
  EXPECT_EQ(now.size(), 29u);
  EXPECT_EQ(now.substr(now.size() - 4), " GMT");
}

// The argument is trimmed in place. Runs of inner blanks are collapsed in a new string; when there
// are none the same pointer comes back, so a caller may hold the very object it passed in. Tabs
// are left as they are.
TEST(NamespaceUtils, StripExcessSpaces) {
  auto text = utilStr("  a   b");
  auto out = QvfsHttpUtils::stripExcessSpaces(text);
  EXPECT_EQ(*out, "a b");
  EXPECT_EQ(*text, "a   b");  // trimmed in place
  auto single = utilStr(" a b ");
  EXPECT_EQ(QvfsHttpUtils::stripExcessSpaces(single), single);
  EXPECT_EQ(*single, "a b");
  EXPECT_EQ(*QvfsHttpUtils::stripExcessSpaces(utilStr("a\t\tb")), "a\t\tb");
}

// The region is what stands before the dot and the service domain, which must end the endpoint: a
// port after it gives no region. An endpoint that does not match, and a null one, give an empty
// string and not a null pointer.
TEST(NamespaceUtils, RegionFromEndpoint) {
  const std::string domain = QvfsHttpUtils::kServiceDomain;
  EXPECT_EQ(*QvfsHttpUtils::getRegionFromEndpoint(utilStr("cn-east-1." + domain)), "cn-east-1");
  EXPECT_EQ(*QvfsHttpUtils::getRegionFromEndpoint(utilStr("other.example.com")), "");
  EXPECT_EQ(*QvfsHttpUtils::getRegionFromEndpoint(utilStr("cn-east-1." + domain + ":80")), "");
  EXPECT_EQ(*QvfsHttpUtils::getRegionFromEndpoint(utilStr("127.0.0.1:8080")), "");
  EXPECT_EQ(*QvfsHttpUtils::getRegionFromEndpoint(utilStr("")), "");
  EXPECT_EQ(*QvfsHttpUtils::getRegionFromEndpoint(nullptr), "");
  EXPECT_EQ(*QvfsHttpUtils::getRegionFromEndpoint(utilStr("r1.lake.test"), "lake.test"), "r1");
}

}  // namespace
