// Object-store helpers against the RFC 1321, 2202, 4231, 4648 and 7231 vectors; copy sources,
// endpoint kinds and regions, paths and keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ccapi/qvfs_obj_utils.h"
#include "testing/log_capture.h"

namespace {

QvoSharedString objStr(const std::string& s) { return std::make_shared<std::string>(s); }

std::string objHex(const QvoSharedString& bytes) { return *QvfsObjUtils::toHEX(bytes, false); }

TEST(UtilObjDigests, Rfc1321Md5Suite) {
  const std::pair<std::string, const char*> rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, md5] : rows) {
    EXPECT_EQ(objHex(QvfsObjUtils::md5(text.data(), text.size())), md5) << text;
  }
  EXPECT_EQ(*QvfsObjUtils::contentMd5(objStr("")), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

TEST(UtilObjDigests, Rfc2202And4231Hmacs) {
  const auto key20 = objStr(std::string(20, '\x0b'));
  EXPECT_EQ(*QvfsObjUtils::HMAC_SHA1(objStr("Hi There"), key20), "thcxhlUFcmTii8C2+zeMjvFGvgA=");
  EXPECT_EQ(*QvfsObjUtils::HMAC_SHA1(objStr("what do ya want for nothing?"), objStr("Jefe")),
            "7/zfauXrL6LSdBbV8YTfnCWafHk=");
  EXPECT_EQ(*QvfsObjUtils::HMAC_SHA256_HEX(objStr("Hi There"), key20, false),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(*QvfsObjUtils::HMAC_SHA256_HEX(objStr("what do ya want for nothing?"), objStr("Jefe"), false),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(objHex(QvfsObjUtils::HMAC_SHA256(objStr("what do ya want for nothing?"), objStr("Jefe"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(*QvfsObjUtils::SHA256_HEX(objStr("abc"), true),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(objHex(QvfsObjUtils::SHA256(objStr("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(UtilObjDigests, LocalFiles) {
  char path[] = "/tmp/qvfs_objutils_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out << "abcdef";
  }
  EXPECT_EQ(objHex(QvfsObjUtils::md5WithFile(objStr(path), 3)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(*QvfsObjUtils::SHA256_HEX(objStr(path), 3, false),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(objHex(QvfsObjUtils::md5WithFile(objStr(path), 0)), "d41d8cd98f00b204e9800998ecf8427e");
  qvo::testing::LogCapture log;
  EXPECT_TRUE(QvfsObjUtils::md5WithFile(objStr(path), 10)->empty());
  EXPECT_TRUE(log.contains("md5WithFile reach end of file, readed: 6 , excepted: 10")) << log.text();
  std::remove(path);
  EXPECT_TRUE(QvfsObjUtils::md5WithFile(objStr(path), 3)->empty());
  EXPECT_TRUE(log.contains("md5WithFile cannot find file on local disk"));
  EXPECT_TRUE(QvfsObjUtils::contentMd5(objStr(path), 3)->empty());
}

TEST(UtilObjEncoding, Rfc4648Base64AndPercentEncoding) {
  const std::pair<std::string, std::string> rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                      {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : rows) {
    char buf[16] = {0};
    const int32_t n = QvfsObjUtils::base64Encode(reinterpret_cast<const unsigned char*>(in.data()),
                                                 static_cast<int32_t>(in.size()), buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), out) << in;
  }
  EXPECT_EQ(QvfsObjUtils::base64EncodeMaxLength(16), 24);

  EXPECT_EQ(*QvfsObjUtils::urlEncode(objStr("a b/c~"), ""), "a%20b%2Fc~");
  EXPECT_EQ(*QvfsObjUtils::urlEncode(objStr("a b/c~"), "/"), "a%20b/c~");
  EXPECT_EQ(*QvfsObjUtils::urlEncode(objStr("\xE4"), ""), "%E4");
  char buf[3 * 3 + 1];
  EXPECT_EQ(QvfsObjUtils::urlEncode(buf, "abcd", 3), -1);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(QvfsObjUtils::urlEncode(buf, "a b", 3), 0);
  EXPECT_STREQ(buf, "a%20b");
  EXPECT_EQ(*QvfsObjUtils::encodeCopySource(objStr("/bucket/a b")), "%2Fbucket%2Fa%20b");
  auto spaces = objStr("  a   b  ");
  EXPECT_EQ(*QvfsObjUtils::stripExcessSpaces(spaces), "a b");
}

// A source longer than the limit is refused: cut short, it would name another key.
TEST(MendUtilObjEncoding, LongCopySourceIsRefusedNotCut) {
  const std::string exact(QvfsObjUtils::COPY_SOURCE_MAX, 'k');
  EXPECT_EQ(*QvfsObjUtils::encodeCopySource(objStr(exact)), exact);
  qvo::testing::LogCapture log;
  const auto refused = QvfsObjUtils::encodeCopySource(objStr(exact + "x"));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->empty());
  EXPECT_TRUE(log.contains("Copy source of 1025 characters is longer than 1024"));
}

TEST(UtilObjTimes, Rfc7231Dates) {
  EXPECT_EQ(*QvfsObjUtils::getGmtStrTime(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(*QvfsObjUtils::getGmtStrTime(1), "Thu, 01 Jan 1970 00:00:01 GMT");
  const std::string headFormat = "%a, %d %h %Y %H:%M:%S GMT";
  EXPECT_EQ(QvfsObjUtils::convertGMTtoTimeStamp("Sun, 06 Nov 1994 08:49:37 GMT", headFormat), 784111777);
  EXPECT_EQ(QvfsObjUtils::convertGMTtoTimeStamp("06 Nov 1994 08:49:37 GMT", headFormat), 784111777);
  EXPECT_EQ(QvfsObjUtils::convertGMTtoTimeStamp("2024-01-02T03:04:05Z", "%Y-%m-%dT%H:%M:%E*SZ"), 1704164645);
  qvo::testing::LogCapture log;
  EXPECT_EQ(QvfsObjUtils::convertGMTtoTimeStamp("no date", headFormat), 0);
  EXPECT_TRUE(log.contains("Failed to parse time no date format " + headFormat));
  EXPECT_EQ(*QvfsObjUtils::getISO8601Time(784111777, false), "19941106T084937Z");
  EXPECT_EQ(*QvfsObjUtils::getyyyymmddTime(784111777, false), "19941106");
  QvdcHeaderMap headers{{"Last-Modified", objStr("Sun, 06 Nov 1994 08:49:37 GMT")},
                        {"n", objStr("12abc")},
                        {"bad", objStr("abc")},
                        {"b", objStr("untrue")},
                        {"B", objStr("True")},
                        {"q", objStr("\"abc\"")},
                        {"qq", objStr("\"\"")}};
  EXPECT_EQ(QvfsObjUtils::getHeaderTimeStamp(headers, "Last-Modified"), 784111777000);
  EXPECT_EQ(QvfsObjUtils::getHeaderInt64(headers, "n"), 12);
  EXPECT_EQ(QvfsObjUtils::getHeaderInt64(headers, "bad"), 0);
  EXPECT_EQ(QvfsObjUtils::getHeaderInt64(headers, "missing"), 0);
  EXPECT_TRUE(QvfsObjUtils::getHeaderBool(headers, "b"));
  EXPECT_FALSE(QvfsObjUtils::getHeaderBool(headers, "B"));
  EXPECT_EQ(*QvfsObjUtils::getHeaderStr(headers, "q", nullptr), "abc");
  EXPECT_EQ(*headers["q"], "abc");
  EXPECT_EQ(*QvfsObjUtils::getHeaderStr(headers, "qq", nullptr), "\"\"");
  EXPECT_EQ(*QvfsObjUtils::getHeaderStr(headers, "none", objStr("d")), "d");
  EXPECT_EQ(*QvfsObjUtils::buildRestoreObjectXml(0), "<RestoreRequest/>");
  EXPECT_EQ(*QvfsObjUtils::buildRestoreObjectXml(3), "<RestoreRequest><Days>3</Days></RestoreRequest>");
}

TEST(UtilObjEndpoints, KindsAndRegionsWithConfiguredDomains) {
  const QvfsEndpointDomains saved = QvfsObjUtils::getEndpointDomains();
  QvfsEndpointDomains domains = saved;
  domains.vendorDomain = "vendor.example";
  QvfsObjUtils::setEndpointDomains(domains);
  EXPECT_TRUE(QvfsObjUtils::isCorvaneVosEndpoint(objStr("region-1.vendor.example")));
  EXPECT_EQ(*QvfsObjUtils::getVosRegionFromURL(objStr("region-1.vendor.example")), "region-1");
  EXPECT_EQ(*QvfsObjUtils::getVosRegionFromURL(objStr("region-1-internal.vendor.example")), "region-1");
  EXPECT_EQ(*QvfsObjUtils::getRegionFromEndpoint(objStr("region-2.vendor.example")), "region-2");
  EXPECT_FALSE(QvfsObjUtils::isCorvaneVosEndpoint(objStr("region-1.other.example")));
  domains.vendorDomain = "";
  QvfsObjUtils::setEndpointDomains(domains);
  EXPECT_FALSE(QvfsObjUtils::isCorvaneVosEndpoint(objStr("region-1.vendor.example")));
  EXPECT_EQ(*QvfsObjUtils::getRegionFromEndpoint(objStr("region-1.vendor.example")), "");
  QvfsObjUtils::setEndpointDomains(saved);

  EXPECT_EQ(*QvfsObjUtils::getS3RegionFromURL(objStr("s3.dualstack.eu-west-1.amazonaws.com")), "eu-west-1");
  EXPECT_EQ(*QvfsObjUtils::getS3RegionFromURL(objStr("s3-eu-west-2.amazonaws.com")), "eu-west-2");
  EXPECT_EQ(*QvfsObjUtils::getS3RegionFromURL(objStr("s3.ap-south-1.amazonaws.com")), "ap-south-1");
  EXPECT_EQ(*QvfsObjUtils::getS3RegionFromURL(objStr("elb.foo.amazonaws.com")), "");
  EXPECT_TRUE(QvfsObjUtils::isAmazonEndpoint(objStr("s3.ap-south-1.amazonaws.com")));
  EXPECT_TRUE(QvfsObjUtils::isAmazonGovCloudEndpoint(objStr("s3-fips-us-gov-west-1.amazonaws.com")));
  EXPECT_EQ(*QvfsObjUtils::getCosRegionFromURL(objStr("cos.ap-guangzhou.myqcloud.com")), "ap-guangzhou");
  EXPECT_EQ(*QvfsObjUtils::getObsRegionFromURL(objStr("obs.cn-north-4.myhuaweicloud.com")), "cn-north-4");
  EXPECT_TRUE(QvfsObjUtils::isGoogleEndpoint(objStr("storage.googleapis.com")));
  EXPECT_EQ(*QvfsObjUtils::getRegionFromEndpoint(objStr("storage.googleapis.com")), "");
  EXPECT_EQ(*QvfsObjUtils::getRegionFromEndpoint(nullptr), "");
}

TEST(UtilObjPaths, ParentsKeysAndSlashes) {
  EXPECT_EQ(*QvfsObjUtils::getParent(objStr("/a/b//")), "/a");
  EXPECT_EQ(*QvfsObjUtils::getParent(objStr("/a/b/")), "/a");
  EXPECT_EQ(*QvfsObjUtils::getParent(objStr("/a")), "/");
  EXPECT_EQ(*QvfsObjUtils::getParent(objStr("a")), "/");
  EXPECT_EQ(*QvfsObjUtils::getParent(objStr("/")), "/");
  EXPECT_EQ(*QvfsObjUtils::getParent(objStr("//")), "/");
  EXPECT_EQ(*QvfsObjUtils::pathToLegalPath(objStr("/a//")), "/a");
  EXPECT_EQ(*QvfsObjUtils::pathToLegalPath(objStr("")), "");
  EXPECT_EQ(*QvfsObjUtils::pathToVosPath(objStr("/a/b")), "a/b");
  EXPECT_EQ(*QvfsObjUtils::pathToVosPath(objStr("a/b")), "a/b");
  EXPECT_EQ(*QvfsObjUtils::pathToVosPath(objStr("/")), "");
  EXPECT_EQ(*QvfsObjUtils::maybeAddTrailingSlash(objStr("a")), "a/");
  EXPECT_EQ(*QvfsObjUtils::maybeAddTrailingSlash(objStr("a/")), "a/");
  EXPECT_EQ(*QvfsObjUtils::maybeAddTrailingSlash(nullptr), "");
}

}  // namespace
