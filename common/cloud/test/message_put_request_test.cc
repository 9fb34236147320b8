// PutObject and AppendObject requests on the wire, both dialects.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/object/request/qvdc_put_object_request.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_file_metadata.h"

namespace {

QvoSharedString putRequestStr(const std::string& text) { return std::make_shared<std::string>(text); }

// Prepares the request as the client does and returns its header names.
std::set<std::string> sent(QvdcObjectHttpRequest& request) {
  request.setEndpoint(putRequestStr("store.example.test"));
  request.setBucket(putRequestStr("alpha"));
  request.setAuthCredentials(std::make_shared<QvoAuthCredentials>(putRequestStr("ak"), putRequestStr("sk")));
  request.setSignClock([] { return int64_t{1672653600}; });
  request.internalPrepareRequest();
  std::set<std::string> names;
  for (const auto& [name, value] : request.getHeaders()) names.insert(name);
  return names;
}

TEST(MessagePutRequestTest, VendorPutObjectHeaders) {
  auto plain = std::make_shared<QvdcVosPutObjectRequest>();
  plain->setObject(putRequestStr("dir/a b"));
  plain->setChecksum(putRequestStr(""));
  plain->setStorageClass(putRequestStr(""));
  plain->setForbidOverwrite(false);
  auto names = sent(*plain);
  EXPECT_EQ(plain->getMethod(), QvoHttpMethod::PUT);
  EXPECT_EQ(*plain->getHeader("Content-Type"), "text/plain");
  for (const char* name : {"x-vos-meta-hash-crc32ecma", "x-vos-storage-class", "x-vos-forbid-overwrite",
                           "x-vos-meta-tarvo"}) {
    EXPECT_EQ(names.count(name), 0u) << name;
  }
  EXPECT_EQ(*plain->getUrl(), "http://alpha.store.example.test/dir%2Fa%20b");

  auto full = std::make_shared<QvdcVosPutObjectRequest>();
  full->setObject(putRequestStr("k"));
  full->setChecksum(putRequestStr("123"));
  full->setStorageClass(putRequestStr("IA"));
  full->setForbidOverwrite(true);
  auto meta = std::make_shared<QvoFileMetaInfo>();
  full->setMetaInfo(meta);
  sent(*full);
  EXPECT_EQ(*full->getHeader("x-vos-meta-hash-crc32ecma"), "123");
  EXPECT_EQ(*full->getHeader("x-vos-storage-class"), "IA");
  EXPECT_EQ(*full->getHeader("x-vos-forbid-overwrite"), "true");
  EXPECT_EQ(*full->getHeader("x-vos-meta-tarvo"), "e30=");
  EXPECT_EQ(*full->getStorageClass(), "IA");
}

TEST(MessagePutRequestTest, S3PutObjectSendsChecksumStorageClassAndRecord) {
  auto request = std::make_shared<QvdcS3PutObjectRequest>();
  request->setObject(putRequestStr("dir/a b"));
  request->setChecksum(putRequestStr("123"));
  request->setStorageClass(putRequestStr("STANDARD_IA"));
  request->setForbidOverwrite(true);
  request->setMetaInfo(std::make_shared<QvoFileMetaInfo>());
  auto names = sent(*request);
  EXPECT_EQ(*request->getHeader("x-amz-meta-hash-crc32ecma"), "123");
  EXPECT_EQ(*request->getHeader("x-amz-storage-class"), "STANDARD_IA");
  // The record under the name the S3 copy writes and the S3 head reads.
  EXPECT_EQ(*request->getHeader("x-amz-meta-tarvo"), "e30=");
  EXPECT_TRUE(request->isForbidOverwrite());
  for (const char* name : {"Content-Type", "x-vos-forbid-overwrite", "x-vos-meta-tarvo", "x-amz-forbid-overwrite"}) {
    EXPECT_EQ(names.count(name), 0u) << name;
  }
  EXPECT_EQ(*request->getUrl(), "http://alpha.store.example.test/dir/a%20b");
}

TEST(MessagePutRequestTest, AppendObjectCarriesAppendAndPosition) {
  auto request = std::make_shared<QvdcVosAppendObjectRequest>();
  request->setObject(putRequestStr("log"));
  request->setStorageClass(putRequestStr(""));
  request->prepareRequest();
  sent(*request);
  EXPECT_EQ(request->getMethod(), QvoHttpMethod::POST);
  EXPECT_EQ(*request->getUrl(), "http://alpha.store.example.test/log?append&position=0");
  EXPECT_FALSE(request->hasHeader("x-vos-storage-class"));

  auto later = std::make_shared<QvdcVosAppendObjectRequest>();
  later->setObject(putRequestStr("log"));
  later->setPosition(putRequestStr("1024"));
  later->setChecksum(putRequestStr("77"));
  later->prepareRequest();
  sent(*later);
  EXPECT_EQ(*later->getUrl(), "http://alpha.store.example.test/log?append&position=1024");
  EXPECT_EQ(*later->getHeader("x-vos-meta-hash-crc32ecma"), "77");
}

}  // namespace
