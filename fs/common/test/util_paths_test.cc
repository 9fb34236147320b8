// Client utilities: UTF-8 checks, percent encoding and decoding, path helpers, parsing, ACL texts.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/qvfs_util.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<std::string> utilStr(const std::string& s) { return std::make_shared<std::string>(s); }

struct Utf8Case {
  std::string bytes;
  bool valid;
  const char* warning;  // expected log text when refused
};

TEST(UtilUtf8, AcceptsWellFormedAndRefusesEachMalformedClass) {
  const Utf8Case cases[] = {
      {"", true, nullptr},
      {"plain/ascii", true, nullptr},
      {"\xE2\x82\xAC", true, nullptr},                 // U+20AC
      {"\xC2\x80", true, nullptr},                     // U+0080, smallest two-byte
      {"\xDF\xBF", true, nullptr},                     // U+07FF
      {"\xE0\xA0\x80", true, nullptr},                 // U+0800, smallest three-byte
      {"\xED\x9F\xBF", true, nullptr},                 // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", true, nullptr},                 // U+E000, just above
      {"\xEF\xBF\xBD", true, nullptr},                 // U+FFFD
      {"\xF0\x90\x80\x80", true, nullptr},             // U+10000
      {"\xF4\x8F\xBF\xBF", true, nullptr},             // U+10FFFF, the largest
      {"\xC0\x80", false, "110XXXXx 10xxxxxx at index 0"},        // overlong NUL
      {"\xC1\xBF", false, "110XXXXx 10xxxxxx at index 0"},        // overlong
      {"ab\xC2", false, "110XXXXx 10xxxxxx at index 2"},          // truncated
      {"\xC2\x41", false, "110XXXXx 10xxxxxx at index 0"},        // no continuation
      {"\xE0\x9F\xBF", false, "1110XXXX 10Xxxxxx 10xxxxxx at index 0"},   // overlong
      {"\xED\xA0\x80", false, "1110XXXX 10Xxxxxx 10xxxxxx at index 0"},   // U+D800
      {"x\xED\xBF\xBF", false, "1110XXXX 10Xxxxxx 10xxxxxx at index 1"},  // U+DFFF
      {"\xEF\xBF\xBE", false, "1110XXXX 10Xxxxxx 10xxxxxx at index 0"},   // U+FFFE
      {"\xEF\xBF\xBF", false, "1110XXXX 10Xxxxxx 10xxxxxx at index 0"},   // U+FFFF
      {"\xE2\x82", false, "1110XXXX 10Xxxxxx 10xxxxxx at index 0"},       // truncated
      {"\xF0\x8F\xBF\xBF", false, "11110XXX 10XXxxxx 10xxxxxx 10xxxxxx at index 0"},  // overlong
      {"\xF4\x90\x80\x80", false, "11110XXX 10XXxxxx 10xxxxxx 10xxxxxx at index 0"},  // > U+10FFFF
      {"\xF5\x80\x80\x80", false, "11110XXX 10XXxxxx 10xxxxxx 10xxxxxx at index 0"},  // > U+10FFFF
      {"\xF0\x90\x80", false, "11110XXX 10XXxxxx 10xxxxxx 10xxxxxx at index 0"},      // truncated
      {"\x80", false, "no such prefix at index 0"},
      {"ok\xBF", false, "no such prefix at index 2"},
      {"\xF8\x88\x80\x80\x80", false, "no such prefix at index 0"},
      {"\xFF", false, "no such prefix at index 0"},
  };
  for (const Utf8Case& c : cases) {
    qvo::testing::LogCapture log;
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(QvfsUtil::utf8Check(utilStr(c.bytes)), c.valid);
    if (c.warning != nullptr) {
      EXPECT_TRUE(log.contains(std::string("UTF-8 check failed") )) << log.text();
      EXPECT_TRUE(log.contains(c.warning)) << log.text();
    }
  }
}

TEST(UtilEncoding, EveryByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
  }
  std::vector<char> buf(all.size() * 3 + 1);
  ASSERT_EQ(QvfsUtil::encode(buf.data(), all.c_str(), static_cast<int64_t>(all.size())), 0);
  const std::string encoded(buf.data());
  for (const char c : encoded) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%') << c;
  }
  EXPECT_EQ(encoded.find('+'), std::string::npos);
  std::vector<char> out(encoded.size() + 1);
  ASSERT_EQ(QvfsUtil::decode(encoded.c_str(), out.data()), 0);
  EXPECT_EQ(std::string(out.data()), all);

  // The string forms, NUL included.
  std::string withNul = all;
  withNul.insert(withNul.begin(), '\0');
  std::string enc;
  std::string dec;
  ASSERT_TRUE(QvfsUtil::encode(withNul, enc));
  EXPECT_EQ(enc.substr(0, 3), "%00");
  ASSERT_TRUE(QvfsUtil::decode(enc, dec));
  EXPECT_EQ(dec, withNul);
}

TEST(UtilEncoding, EncodeKeepsUnreservedAndStopsAtTheLimit) {
  char buf[64];
  ASSERT_EQ(QvfsUtil::encode(buf, "/a b+c~-._", 10), 0);
  EXPECT_STREQ(buf, "%2Fa%20b%2Bc~-._");
  EXPECT_EQ(QvfsUtil::encode(buf, "a/bcd", 2), -1);
  EXPECT_STREQ(buf, "a%2F");
  EXPECT_EQ(QvfsUtil::encode(buf, "", 0), 0);
  EXPECT_STREQ(buf, "");
}

TEST(UtilEncoding, DecodeRules) {
  struct Row {
    const char* in;
    int32_t rc;
    const char* out;
  };
  const Row rows[] = {
      {"a+b%2Fc", 0, "a b/c"},
      {"%2f%2F", 0, "//"},
      {"", 0, ""},
      {"abc%", -1, "abc"},
      {"abc%4", -1, "abc"},
      {"x%G1", -1, "x"},
      {"%%41", -1, ""},
  };
  for (const Row& r : rows) {
    std::vector<char> out(std::strlen(r.in) + 1, 'Z');
    EXPECT_EQ(QvfsUtil::decode(r.in, out.data()), r.rc) << r.in;
    EXPECT_STREQ(out.data(), r.out) << r.in;
    std::string s;
    EXPECT_EQ(QvfsUtil::decode(std::string(r.in), s), r.rc == 0) << r.in;
  }
  char empty[1] = {'Z'};
  EXPECT_EQ(QvfsUtil::decode(nullptr, empty), 0);
  EXPECT_EQ(empty[0], '\0');
}

TEST(UtilEncoding, UrlEncodeWithSafeSet) {
  EXPECT_EQ(*QvfsUtil::urlEncode(utilStr("a b/c~"), ""), "a%20b%2Fc~");
  EXPECT_EQ(*QvfsUtil::urlEncode(utilStr("a b/c~"), "/"), "a%20b/c~");
  EXPECT_EQ(*QvfsUtil::urlEncode(utilStr("a=b\xE4"), nullptr), "a%3Db%E4");
  EXPECT_EQ(*QvfsUtil::urlEncode(utilStr(std::string("a\0b", 3)), ""), "a%00b");
  EXPECT_EQ(*QvfsUtil::urlEncode(nullptr, ""), "");
}

TEST(UtilPaths, TrimAddAndJoin) {
  EXPECT_EQ(*QvfsUtil::pathToLegalPath(utilStr("/a/b//")), "/a/b");
  EXPECT_EQ(*QvfsUtil::pathToLegalPath(utilStr("/")), "/");
  EXPECT_EQ(*QvfsUtil::pathToLegalPath(utilStr("///")), "/");
  EXPECT_EQ(*QvfsUtil::pathToLegalPath(utilStr("")), "");
  EXPECT_EQ(*QvfsUtil::pathToLegalPath(nullptr), "");
  EXPECT_EQ(*QvfsUtil::maybeAddTrailingSlash(utilStr("a")), "a/");
  EXPECT_EQ(*QvfsUtil::maybeAddTrailingSlash(utilStr("a/")), "a/");
  EXPECT_EQ(*QvfsUtil::maybeAddTrailingSlash(nullptr), "");
  EXPECT_EQ(*QvfsUtil::concatPath(utilStr("/a/"), utilStr("/b")), "/a/b");
  EXPECT_EQ(*QvfsUtil::concatPath(utilStr("/a"), utilStr("b")), "/a/b");
  EXPECT_EQ(*QvfsUtil::concatPath(utilStr("/a/"), utilStr("b")), "/a/b");
  EXPECT_EQ(*QvfsUtil::concatPath(utilStr("/a"), utilStr("/b")), "/a/b");
}

TEST(UtilParsing, FastNumbersAndRandomRanges) {
  EXPECT_EQ(QvfsUtil::fastStoull("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(QvfsUtil::fastStoll("-42"), -42);
  EXPECT_EQ(QvfsUtil::fastStoll(""), 0);
  EXPECT_EQ(QvfsUtil::fastStoll("9223372036854775807"), INT64_MAX);
  std::set<int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = QvfsUtil::thread_safe_rand_range_int32(-2, 2);
    ASSERT_GE(v, -2);
    ASSERT_LE(v, 2);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(QvfsUtil::thread_safe_rand_range_int64(7, 7), 7);
  const auto a = QvfsUtil::getUuid();
  const auto b = QvfsUtil::getUuid();
  ASSERT_EQ(a->size(), 36u);
  EXPECT_EQ((*a)[8], '-');
  EXPECT_NE(*a, *b);
  EXPECT_GT(QvfsUtil::getCurrentMilliSeconds(), 1600000000000LL);
}

TEST(UtilDfsClient, PercentagesAndAclTexts) {
  EXPECT_FLOAT_EQ(QvfsDfsUtilClient::getPercentUsed(5, 0), 100.0f);
  EXPECT_FLOAT_EQ(QvfsDfsUtilClient::getPercentUsed(1, 4), 25.0f);
  EXPECT_FLOAT_EQ(QvfsDfsUtilClient::getPercentRemaining(5, 0), 0.0f);
  EXPECT_FLOAT_EQ(QvfsDfsUtilClient::getPercentRemaining(3, 4), 75.0f);
  const char* types[] = {"USER", "GROUP", "MASK", "OTHER"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(QvfsDfsUtilClient::parseAclEntryTypeFromString(utilStr(types[i])), i);
  EXPECT_EQ(QvfsDfsUtilClient::parseAclEntryTypeFromString(utilStr("user")), 0);
  const char* actions[] = {"NONE", "EXECUTE", "WRITE", "WRITE_EXECUTE", "READ", "READ_EXECUTE", "READ_WRITE", "ALL"};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(QvfsDfsUtilClient::getFsAction(utilStr(actions[i])), i);
  EXPECT_EQ(QvfsDfsUtilClient::getFsAction(utilStr("read")), 0);
  EXPECT_EQ(QvfsDfsUtilClient::getFsAction(nullptr), 0);
}

TEST(UtilSignals, BlockedInTheNewThreadAndRestoredInTheCaller) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  ASSERT_FALSE(sigismember(&before, SIGUSR2));
  const sigset_t previous = ThreadBlockSignal();
  bool childBlocked = false;
  std::thread t([&] {
    sigset_t mine;
    pthread_sigmask(SIG_SETMASK, nullptr, &mine);
    childBlocked = sigismember(&mine, SIGHUP) && sigismember(&mine, SIGINT) && sigismember(&mine, SIGTERM) &&
                   sigismember(&mine, SIGUSR1) && sigismember(&mine, SIGUSR2);
  });
  EXPECT_EQ(ThreadUnBlockSignal(previous), 0);
  t.join();
  EXPECT_TRUE(childBlocked);
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_FALSE(sigismember(&after, SIGUSR2));
}

}  // namespace
