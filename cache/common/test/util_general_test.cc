#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "common/qvfsx_util.h"

namespace {

QvfsxUtil::StrPtr utilStr(const char* s) { return std::make_shared<std::string>(s); }

TEST(UtilSizes, BytesToSizedTable) {
  const std::pair<int64_t, const char*> cases[] = {
      {1023, "1023Bytes"}, {1024, "1.00KB"},      {1536, "1.50KB"}, {1048575, "1024.00KB"},
      {1048576, "1.00MB"}, {1LL << 30, "1.00GB"}, {1LL << 40, "1.00TB"}, {-5, "-5Bytes"}};
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(QvfsxUtil::bytesToSized(n), text) << n;
  }
}

TEST(UtilSizes, ParseDataSizeStringTableRefusesBadUnitsAndOverflow) {
  const std::pair<const char*, int64_t> cases[] = {
      {"", 0},
      {"   ", 0},
      {"64", 64},
      {"64k", 65536},
      {"64KB", 65536},
      {" 64kb ", 65536},
      {"64m", 67108864},
      {"64g", 68719476736LL},
      {"k", 0},
      {"64b", -1},
      {"64t", -1},
      {"6a4k", -1},
      {"b", -1},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", -1},
      {"8589934591g", 9223372035781033984LL},
      {"8589934592g", -1},
      {"99999999999999999999k", -1},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(QvfsxUtil::parseDataSizeString(text), bytes) << text;
  }
}

TEST(UtilUrlDecode, BadEscapesAndTheTwoForms) {
  char out[32];
  EXPECT_EQ(QvfsxUtil::urlDecode("a+b%41%2f", out), 5);
  EXPECT_EQ(std::string(out), "a bA/");
  EXPECT_EQ(QvfsxUtil::urlDecode("a%4", out), -1);
  EXPECT_EQ(QvfsxUtil::urlDecode("a%", out), -1);
  EXPECT_EQ(QvfsxUtil::urlDecode(nullptr, out), 0);
  EXPECT_EQ(std::string(out), "");
  std::string text = "keep";
  EXPECT_EQ(QvfsxUtil::urlDecode(std::string("x%zz"), text), -1);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(QvfsxUtil::urlDecode(std::string("a%00b"), text), 0);
  EXPECT_EQ(text, std::string("a\0b", 3));
}

// Python's unquote_plus as the oracle, on random valid inputs of ASCII and escapes below 0x80.
TEST(UtilUrlDecode, MatchesPythonUnquotePlusOnValidInput) {
  std::mt19937 rng(63);
  const std::string alphabet = "abcXYZ019+-._~/ %";
  std::vector<std::string> inputs;
  for (int i = 0; i < 200; ++i) {
    std::string s;
    const int n = static_cast<int>(rng() % 24);
    for (int j = 0; j < n; ++j) {
      const char c = alphabet[rng() % alphabet.size()];
      if (c == '%') {
        char esc[4];
        std::snprintf(esc, sizeof(esc), (rng() % 2) ? "%%%02X" : "%%%02x", static_cast<unsigned>(1 + rng() % 0x7e));
        s += esc;
      } else {
        s.push_back(c);
      }
    }
    inputs.push_back(s);
  }
  char path[] = "/tmp/qvfsx_unquote_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  for (const auto& s : inputs) {
    std::fprintf(f, "%s\n", s.c_str());
  }
  std::fclose(f);
  const std::string cmd = std::string(
                              "python3 -c 'import sys,urllib.parse\n"
                              "for l in open(sys.argv[1]).read().split(chr(10))[:-1]: "
                              "sys.stdout.write(urllib.parse.unquote_plus(l).encode().hex()+chr(10))' ") +
                          path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256];
  std::size_t i = 0;
  while (std::fgets(line, sizeof(line), p) != nullptr && i < inputs.size()) {
    std::string hex(line);
    hex.erase(hex.find_last_not_of('\n') + 1);
    std::string got;
    ASSERT_EQ(QvfsxUtil::urlDecode(inputs[i], got), 0) << inputs[i];
    std::string gotHex;
    for (unsigned char c : got) {
      char b[3];
      std::snprintf(b, sizeof(b), "%02x", c);
      gotHex += b;
    }
    EXPECT_EQ(gotHex, hex) << inputs[i];
    ++i;
  }
  EXPECT_EQ(pclose(p), 0);
  std::remove(path);
  EXPECT_EQ(i, inputs.size());
}

TEST(UtilAddresses, MakeAddressAndGetIp) {
  EXPECT_EQ(*QvfsxUtil::makeAddress(utilStr("h1,h2"), 8101), "h1:8101,h2:8101");
  EXPECT_EQ(*QvfsxUtil::makeAddress(utilStr("h1"), 8101), "h1:8101");
  EXPECT_EQ(*QvfsxUtil::makeAddress(QvfsxUtil::StrPtr(), 8101), ":8101");
  EXPECT_EQ(QvfsxUtil::makeAddress(std::string("h"), 1), "h:1");
  EXPECT_EQ(*QvfsxUtil::getIp(utilStr("h1:8101")), "h1");
  EXPECT_EQ(*QvfsxUtil::getIp(utilStr(":8101")), "8101");
  EXPECT_EQ(QvfsxUtil::getIp(utilStr("::")), nullptr);
  EXPECT_EQ(QvfsxUtil::getIp(nullptr), nullptr);
}

TEST(UtilPermissions, RwxTextsOfOctalModes) {
  const std::pair<int16_t, const char*> cases[] = {
      {0755, "rwxr-xr-x"}, {0644, "rw-r--r--"}, {0, "---"}, {01777, "--xrwxrwxrwx"}, {-1, "--xrwxrwxrwxrwxrwx"}};
  for (const auto& [mode, text] : cases) {
    EXPECT_EQ(QvfsxUtil::getRwxPermission(mode), text) << mode;
  }
  EXPECT_EQ(QvfsxUtil::judgePermission('8'), "");
  EXPECT_EQ(QvfsxUtil::judgePermission('5'), "r-x");
}

TEST(UtilBytes, BigAndLittleEndian64) {
  const uint64_t v = 0x0102030405060708ULL;
  char buf[8];
  QvfsxUtil::encodeBigEndian64(buf, v);
  EXPECT_EQ(std::string(buf, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(QvfsxUtil::decodeBigEndian64(buf), v);
  const char high[8] = {'\xff', '\xfe', 0, 0, 0, 0, 0, '\x80'};
  EXPECT_EQ(QvfsxUtil::decodeBigEndian64(high), 0xfffe000000000080ULL);
  std::string text = "longer than eight";
  QvfsxUtil::encodeLitEndian64(text, v);
  EXPECT_EQ(text, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
}

TEST(UtilRandom, RangesAndShufflesOnSeveralThreads) {
  EXPECT_EQ(QvfsxUtil::thread_safe_rand_range_int64(7, 7), 7);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        const int64_t v = QvfsxUtil::thread_safe_rand_range_int64(-3, 3);
        const double d = QvfsxUtil::thread_safe_rand_range_double(1.0, 2.0);
        if (v < -3 || v > 3 || d < 1.0 || d >= 2.0) {
          ++bad;
        }
      }
      std::vector<int32_t> list = {1, 2, 3, 4, 5};
      QvfsxUtil::thread_safe_shuffle(list);
      if (std::multiset<int32_t>(list.begin(), list.end()) != std::multiset<int32_t>{1, 2, 3, 4, 5}) {
        ++bad;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(bad.load(), 0);
}

TEST(UtilTransferTry, RotationFromAFixedStartAndAfterReset) {
  auto list = QvoStrUtil::splitString(std::string("a;b;c"), ";");
  TransferTry fixed(list, 2);
  std::vector<std::string> got;
  while (auto a = fixed.nextAddress()) {
    got.push_back(*a);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(fixed.nextAddress(), nullptr);
  fixed.reset();
  std::set<std::string> again;
  while (auto a = fixed.nextAddress()) {
    again.insert(*a);
  }
  EXPECT_EQ(again, (std::set<std::string>{"a", "b", "c"}));

  TransferTry fromText(utilStr("x; y ;z"));
  EXPECT_EQ(fromText.getReplica(), 3);
  EXPECT_TRUE(fromText.contains(utilStr("y")));
  EXPECT_FALSE(fromText.contains(utilStr("")));
  EXPECT_FALSE(fromText.contains(nullptr));

  TransferTry empty(utilStr(""));
  EXPECT_EQ(empty.getReplica(), 0);
  EXPECT_EQ(empty.nextAddress(), nullptr);
  TransferTry none(std::shared_ptr<std::vector<QvfsxUtil::StrPtr>>{});
  EXPECT_EQ(none.getReplica(), 0);
  EXPECT_EQ(none.nextAddress(), nullptr);
  none.reset();
}

TEST(UtilProcess, ClusterProbeIsNotCachedAndLocalUserAnswersWithoutThrowing) {
  const char* old = std::getenv("PYX_HOME_DIR");
  ::setenv("PYX_HOME_DIR", "", 1);
  EXPECT_TRUE(QvfsxUtil::isPYX());
  ::unsetenv("PYX_HOME_DIR");
  if (old != nullptr) {
    ::setenv("PYX_HOME_DIR", old, 1);
  }
  std::string user = "unchanged";
  std::string error;
  if (QvfsxUtil::getLocalUser(user, &error)) {
    EXPECT_FALSE(user.empty());
  } else {
    EXPECT_EQ(user, "unchanged");
    EXPECT_EQ(error, "Invalid input: effective user name cannot be found with UID.");
  }
  EXPECT_EQ(QvfsxUtil::getTid(), QvfsxUtil::getTid());
  EXPECT_EQ(QvfsxUtil::getDay().size(), 10u);
  EXPECT_EQ(QvfsxUtil::logTime().size(), 23u);
  ASSERT_NE(QvfsxUtil::getCurrentPath(), nullptr);
}

}  // namespace
