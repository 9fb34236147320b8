// Encodings, digests and time texts of the dialect helpers, against published values.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"

namespace {

// Runs literal inputs through QvdcVosUtils and QvdcS3Utils, in several cases the same input
// through both, and compares the results with fixed texts. Strings travel as shared pointers,
// which utilsStr makes, and raw digests are turned into readable text by hex. The file digest
// tests share a fixture that writes a patterned temporary file and keeps the same bytes in memory,
// so a digest read from disk can be compared with one taken from memory. The remaining tests keep
// no state between them.
QvoSharedString utilsStr(const std::string& text) { return std::make_shared<std::string>(text); }

// The digest helpers wrapped in this return raw bytes, 16 for MD5 and 32 for SHA-256, so they need
// this step before they can be compared with hexadecimal literals. The false flag selects lower
// case.
std::string hex(const std::string& bytes) { return *QvdcVosUtils::toHEX(utilsStr(bytes), false); }

// The text is a std::string so that a case can hold a zero byte inside it. The extra field lists
// bytes left unescaped on top of letters, digits and "-_.~".
struct EncodeCase {
  std::string text;
  const char* extra;
  std::string expected;
};

// Both dialect encoders must agree on each row. Escapes use upper-case digits and work byte by
// byte, so the single byte E4 becomes "%E4". With "/.@;=" as extra, "x=y&z;@" changes at the
// ampersand alone, giving "x=y%26z;@". A percent sign is escaped too unless the extra set names
// it.
TEST(ObjectUtilsTest, UrlEncodeKeepsUnreservedAndExtraBytes) {
  const EncodeCase cases[] = {
      {"a b/c~", "", "a%20b%2Fc~"},
      {"a b/c~", "/", "a%20b/c~"},
      {"\xE4", "", "%E4"},
      {"100%", "", "100%25"},
      {"100%", "/.@%;=", "100%"},
      {"A-Z_a.z~09", "", "A-Z_a.z~09"},
      {"x=y&z;@", "/.@;=", "x=y%26z;@"},
      {std::string("a\0b", 3), "", "a%00b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*QvdcVosUtils::urlEncode(utilsStr(c.text), c.extra), c.expected) << c.text << " / " << c.extra;
    EXPECT_EQ(*QvdcS3Utils::urlEncode(utilsStr(c.text), c.extra), c.expected) << c.text << " / " << c.extra;
  }
  // Here the slash is escaped as well, unlike an encoding that passes "/" as an extra byte.
  EXPECT_EQ(*QvdcVosUtils::encodeCopySource(utilsStr("dir/a b")), "dir%2Fa%20b");
  EXPECT_EQ(*QvdcVosUtils::encodeSymlinkTarget(utilsStr("dir/a")), "dir%2Fa");
}

TEST(ObjectUtilsTest, Base64EncodeFollowsRfc4648) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"ab", "YWI="}, {"abc", "YWJj"}, {"{}", "e30="},
  };
  for (const auto& [in, out] : vectors) {
    EXPECT_EQ(QvdcVosUtils::base64Encode(in), out);
    // The longest vector, "foobar", gives 8 characters, so 16 are enough. The text is built from
    // the returned length and does not depend on a terminator.
    char buf[16];
    int n = QvdcS3Utils::base64Encode(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()), buf);
    EXPECT_EQ(std::string(buf, n), out);
  }
  // The size is four characters for each started group of three bytes: 20 bytes make 7 groups and
  // so 28 characters.
  EXPECT_EQ(QvdcVosUtils::base64EncodeMaxLength(0), 0);
  EXPECT_EQ(QvdcVosUtils::base64EncodeMaxLength(1), 4);
  EXPECT_EQ(QvdcVosUtils::base64EncodeMaxLength(20), 28);
}

TEST(ObjectUtilsTest, Base64DecodeResultsAndErrors) {
  unsigned char out[16];
  EXPECT_EQ(QvdcVosUtils::base64Decode(out, "YWI=", 4, sizeof(out)), 2);
  // Comparing three bytes after a two-byte result also checks that a zero follows the decoded
  // data.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), std::string("ab\0", 3));
  // A capacity of 0 does not reject the input: all six bytes are written, so the caller must have
  // the room.
  EXPECT_EQ(QvdcVosUtils::base64Decode(out, "Zm9vYmFy", 8, 0), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "foobar");
  EXPECT_EQ(QvdcVosUtils::base64Decode(out, "Zg==trailing", 12, sizeof(out)), 1);  // input after "=" ignored
  EXPECT_EQ(out[0], 'f');

  struct Bad {
    const char* text;
    int capacity;
    int code;
  };
  // Code -2 marks malformed text: a group cut short, too much padding, a stray character after a
  // full group, or a byte outside the alphabet. Code -3 marks a result that does not fit, as
  // "YWJj" decodes to three bytes and the capacity is 2.
  const Bad bad[] = {{"YW", 16, -2}, {"Y===", 16, -2}, {"YWJjZ", 16, -2}, {"YW*j", 16, -2}, {"YWJj", 2, -3},
                     {"\xC3\xA4YW", 16, -2}};
  for (const auto& b : bad) {
    // The marker makes the later check meaningful: a zero in the first byte must have been written
    // by the failing call.
    out[0] = 'x';
    EXPECT_EQ(QvdcVosUtils::base64Decode(out, b.text, static_cast<int>(std::string(b.text).size()), b.capacity), b.code)
        << b.text;
    EXPECT_EQ(out[0], 0) << b.text;
  }
  EXPECT_EQ(QvdcVosUtils::base64Decode(nullptr, "YWI=", 4, 16), -1);
  EXPECT_EQ(QvdcVosUtils::base64Decode(out, nullptr, 4, 16), -1);
}

// The same digests come back in three forms, which are easy to mix up: raw bytes, hexadecimal and
// Base64. The content MD5 is the Base64 of the 16 raw bytes, not of their hexadecimal text. The
// first HMAC-SHA1 digest ends in a zero byte, so its literal needs the explicit length of 20.
TEST(ObjectUtilsTest, DigestsMatchPublishedVectors) {
  EXPECT_EQ(hex(*QvdcVosUtils::md5("", 0)), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex(*QvdcVosUtils::md5("abc", 3)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(*QvdcVosUtils::contentMd5(utilsStr("")), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(*QvdcS3Utils::contentMd5(std::string_view("")), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(*QvdcS3Utils::SHA256_HEX(utilsStr("abc"), false),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*QvdcS3Utils::SHA256_HEX(std::string_view(""), false), *S3_EMPTY_PAYLOAD);
  EXPECT_EQ(*QvdcS3Utils::SHA256_HEX(utilsStr("abc"), true),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(hex(*QvdcVosUtils::SHA256(utilsStr("abc"))), *QvdcS3Utils::SHA256_HEX(utilsStr("abc"), false));
  // RFC 4231 test case 1.
  std::string key(20, '\x0b');
  EXPECT_EQ(*QvdcS3Utils::HMAC_SHA256_HEX(utilsStr("Hi There"), utilsStr(key), false),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hex(*QvdcS3Utils::HMAC_SHA256(utilsStr("Hi There"), utilsStr(key))),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // RFC 2202 HMAC-SHA1 test cases 1 and 2 (Base64 of the digests).
  EXPECT_EQ(*QvdcVosUtils::HMAC_SHA1(utilsStr("Hi There"), utilsStr(key)),
            QvdcVosUtils::base64Encode(std::string("\xb6\x17\x31\x86\x55\x05\x72\x64\xe2\x8b\xc0\xb6\xfb\x37\x8c\x8e"
                                                   "\xf1\x46\xbe\x00",
                                                   20)));
  EXPECT_EQ(*QvdcVosUtils::HMAC_SHA1(utilsStr("what do ya want for nothing?"), utilsStr("Jefe")),
            QvdcVosUtils::base64Encode(std::string("\xef\xfc\xdf\x6a\xe5\xeb\x2f\xa2\xd2\x74\x16\xd5\xf1\x84\xdf\x9c"
                                                   "\x25\x9a\x7c\x79",
                                                   20)));
  // An empty key is a valid HMAC key.
  EXPECT_EQ(QvdcVosUtils::HMAC_SHA1(utilsStr("x"), utilsStr(""))->size(), 28u);
  // A null key is accepted like an empty one. The 20 digest bytes take 28 Base64 characters.
  EXPECT_EQ(QvdcVosUtils::HMAC_SHA1(utilsStr("x"), nullptr)->size(), 28u);
}

class FileDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvdc-digest-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    path_ = tmpl;
    // The 17 bytes beyond 3 MiB make a reader that works in power-of-two pieces finish on a short
    // piece.
    content_.resize(3 * 1048576 + 17);
    // Because 131 is odd, the pattern runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>((i * 131) & 0xff);
    ASSERT_EQ(::write(fd, content_.data(), content_.size()), static_cast<ssize_t>(content_.size()));
    ::close(fd);
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  // F_GETFD fails on a number that is not open, so counting its successes below 1024 gives a
  // figure that can be compared before and after the digest calls.
  static int openDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) ++n;
    }
    return n;
  }

  std::string path_;
  std::string content_;
};

TEST_F(FileDigestTest, FileDigestsEqualInMemoryDigestsOverPiecesAndRanges) {
  auto path = utilsStr(path_);
  int64_t n = static_cast<int64_t>(content_.size());
  EXPECT_EQ(*QvdcS3Utils::SHA256_HEX(path, n, false), *QvdcS3Utils::SHA256_HEX(std::string_view(content_), false));
  EXPECT_EQ(*QvdcVosUtils::md5WithFile(path, n), *QvdcVosUtils::md5(content_.data(), content_.size()));
  EXPECT_EQ(*QvdcVosUtils::contentMd5(path, n), *QvdcVosUtils::contentMd5(std::string_view(content_)));
  // A range inside the file.
  std::string_view range(content_.data() + 1048570, 1048590);
  // The last argument is the start offset, after the length and the case flag. The range starts 6
  // bytes before the 1 MiB mark and ends 8 bytes past the 2 MiB mark, so it crosses both.
  EXPECT_EQ(*QvdcS3Utils::SHA256_HEX(path, static_cast<int64_t>(range.size()), false, 1048570),
            *QvdcS3Utils::SHA256_HEX(range, false));
  // Length 0 digests no bytes.
  EXPECT_EQ(*QvdcVosUtils::contentMd5(path, 0), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

TEST_F(FileDigestTest, ShortOrMissingFileGivesEmptyDigestAndClosesTheFile) {
  int before = openDescriptors();
  auto path = utilsStr(path_);
  // One byte more than the file holds must give an empty text, not the digest of the bytes that
  // could be read.
  int64_t tooLong = static_cast<int64_t>(content_.size()) + 1;
  EXPECT_EQ(*QvdcVosUtils::md5WithFile(path, tooLong), "");
  EXPECT_EQ(*QvdcS3Utils::SHA256_HEX(path, tooLong, false), "");
  EXPECT_EQ(*QvdcVosUtils::contentMd5(path, tooLong), "");
  EXPECT_EQ(*QvdcVosUtils::md5WithFile(utilsStr("/nonexistent/qvdc/file"), 10), "");
  EXPECT_EQ(openDescriptors(), before);
}

TEST(ObjectUtilsTest, StripExcessSpacesTrimsInPlaceAndCollapsesSpaceRuns) {
  auto text = utilsStr(" a  b ");
  auto out = QvdcVosUtils::stripExcessSpaces(text);
  EXPECT_EQ(*out, "a b");
  // The argument itself is trimmed at both ends but keeps its inner run; the collapsed text comes
  // back in a separate string.
  EXPECT_EQ(*text, "a  b");
  auto tabs = utilsStr("a\t\tb");
  // Without a run of spaces to collapse, the same pointer is returned. Tabs do not count as a run.
  EXPECT_EQ(QvdcVosUtils::stripExcessSpaces(tabs), tabs);
  EXPECT_EQ(*tabs, "a\t\tb");
  auto plain = utilsStr("a b");
  EXPECT_EQ(QvdcVosUtils::stripExcessSpaces(plain), plain);
  QvoSharedString none;
  EXPECT_EQ(QvdcVosUtils::stripExcessSpaces(none), nullptr);
  // In place on the end of a text, after a kept head, the same as on a text of its own.
  for (const char* tail : {" a  b ", "a\t\tb", "a b", "", "   ", "\t x   y  z\n", "k:v1,v2", "  lead", "trail  "}) {
    SCOPED_TRACE(std::string("[") + tail + "]");
    const std::string own = *QvdcVosUtils::stripExcessSpaces(utilsStr(tail));
    std::string inPlace = tail;
    QvdcObjectUtils::stripExcessSpaces(inPlace);
    EXPECT_EQ(inPlace, own);
    std::string joined = std::string("head  \n") + tail;
    // The offset 7 is the length of "head  \n". The double space before it has to survive.
    QvdcObjectUtils::stripExcessSpaces(joined, 7);
    EXPECT_EQ(joined, "head  \n" + own);
  }
}

TEST(ObjectUtilsTest, TimeTexts) {
  EXPECT_EQ(*QvdcVosUtils::getGmtStrTime(86400), "Fri, 02 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(*QvdcS3Utils::getGmtStrTime(1369353600), "Fri, 24 May 2013 00:00:00 GMT");
  EXPECT_EQ(QvdcVosUtils::getGmtStrTime(0)->size(), 29u);
  // Zero does not give the epoch's text here, although the ISO form below does accept it as the
  // epoch.
  EXPECT_NE(*QvdcVosUtils::getGmtStrTime(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(*QvdcVosUtils::getISO8601Time(0, false), "19700101T000000Z");
  EXPECT_EQ(*QvdcVosUtils::getyyyymmddTime(0, false), "19700101");
  EXPECT_EQ(*QvdcS3Utils::getISO8601Time(1369353600, false), "20130524T000000Z");
}

TEST(ObjectUtilsTest, ConvertGmtToTimeStampSkipsTheWeekday) {
  const std::string format = *VOS_HEAD_MTIME_FORMAT;
  EXPECT_EQ(QvdcVosUtils::convertGMTtoTimeStamp("Thu, 01 Jan 1970 00:01:00 GMT", format), 60);
  // 1 January 1970 was a Thursday, yet "Mon" is accepted with the same result, so the weekday is
  // not checked against the date.
  EXPECT_EQ(QvdcVosUtils::convertGMTtoTimeStamp("Mon, 01 Jan 1970 00:01:00 GMT", format), 60);
  EXPECT_EQ(QvdcS3Utils::convertGMTtoTimeStamp("01 Jan 1970 00:01:00 GMT", *S3_HEAD_MTIME_FORMAT), 60);
  EXPECT_EQ(QvdcS3Utils::convertGMTtoTimeStamp("Fri, 24 May 2013 00:00:00 GMT", format), 1369353600);
  // Unreadable text gives 0, the same value as the epoch itself, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(QvdcVosUtils::convertGMTtoTimeStamp("not a date", format), 0);
  EXPECT_EQ(QvdcVosUtils::convertGMTtoTimeStamp("01 Jan 1970 00:01:00 GMT", *VOS_CCTZ_HEAD_MTIME_FORMAT), 60);
}

}  // namespace
