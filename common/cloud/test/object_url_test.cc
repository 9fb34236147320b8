// Object URIs, the path and key helpers and the host classifiers.
#include <gtest/gtest.h>

#include "core/qvdc_url.h"
#include "core/qvdc_utils.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"

namespace {

QvoSharedString urlStr(const std::string& text) { return std::make_shared<std::string>(text); }

struct Parsed {
  std::shared_ptr<QvdcUrl> url;
  std::shared_ptr<QvoHandleCtx> ctx;
};

Parsed parse(const std::string& uri) {
  Parsed p{std::make_shared<QvdcUrl>(urlStr(uri)), std::make_shared<QvoHandleCtx>()};
  p.url->init(p.ctx);
  return p;
}

TEST(ObjectUrlTest, UriTable) {
  struct Case {
    const char* uri;
    const char* bucket;
    const char* endpoint;
    const char* objectPath;
    const char* key;
  };
  const Case cases[] = {
      {"vos://bucket.vos-cn-east.corvanecs.com/dir/file", "bucket", "vos-cn-east.corvanecs.com", "/dir/file",
       "dir/file"},
      {"vos://bucket.vos-cn-east.corvanecs.com", "bucket", "vos-cn-east.corvanecs.com", "/", ""},
      {"s3://my.bucket.s3.eu-west-1.amazonaws.com/a/b/", "my.bucket", "s3.eu-west-1.amazonaws.com", "/a/b/", "a/b/"},
      // Unknown hosts are all bucket, dots included.
      {"s3://bucket.minio.internal/k", "bucket.minio.internal", "", "/k", "k"},
      // The China partition is not an AWS host for the classifier.
      {"s3://b.s3.cn-north-1.amazonaws.com.cn/k", "b.s3.cn-north-1.amazonaws.com.cn", "", "/k", "k"},
      // What follows the authority is path, a "?" included.
      {"vos://b.corvanecs.com/key?x=1", "b", "corvanecs.com", "/key?x=1", "key?x=1"},
      {"vos://b.bucket.storage.googleapis.com//a", "b", "bucket.storage.googleapis.com", "//a", "/a"},
  };
  for (const auto& c : cases) {
    auto p = parse(c.uri);
    EXPECT_TRUE(p.ctx->isOk()) << c.uri;
    EXPECT_EQ(*p.url->getBucket(), c.bucket) << c.uri;
    EXPECT_EQ(*p.url->getEndpoint(), c.endpoint) << c.uri;
    EXPECT_EQ(*p.url->getObjectPath(), c.objectPath) << c.uri;
    EXPECT_EQ(*p.url->getObjectKey(), c.key) << c.uri;
  }
}

TEST(ObjectUrlTest, ErrorsAre4112AndFieldsStillFilled) {
  auto empty = parse("vos:///dir");
  EXPECT_EQ(empty.ctx->getStatus()->getErrCode(), QvoStatusCode::INVALID_PATH);
  EXPECT_EQ(*empty.ctx->getStatus()->getErrMsg(), "Invalid url for the path /dir");

  auto dot = parse("vos://.corvanecs.com/x");
  EXPECT_EQ(dot.ctx->getStatus()->getErrCode(), QvoStatusCode::INVALID_PATH);
  EXPECT_EQ(*dot.ctx->getStatus()->getErrMsg(), "Empty bucket");
  EXPECT_EQ(*dot.url->getObjectKey(), "x");

  auto two = parse("vos://id:secret@b.corvanecs.com/x");
  EXPECT_TRUE(two.ctx->isOk());
  EXPECT_EQ(*two.url->getUserInfo1(), "id");
  EXPECT_EQ(*two.url->getUserInfo2(), "secret");
  EXPECT_EQ(two.url->getUserInfo3(), nullptr);
  auto three = parse("vos://id:secret:token@b.corvanecs.com/x");
  EXPECT_EQ(*three.url->getUserInfo3(), "token");

  for (const char* uri : {"vos://id@b.corvanecs.com/x", "vos://a:b:c:d@b.corvanecs.com/x"}) {
    auto bad = parse(uri);
    EXPECT_EQ(bad.ctx->getStatus()->getErrCode(), QvoStatusCode::INVALID_PATH) << uri;
    const std::string& msg = *bad.ctx->getStatus()->getErrMsg();
    EXPECT_EQ(msg.rfind("Invalid user info ", 0), 0u) << msg;
    EXPECT_EQ(msg.find(":b"), std::string::npos) << msg;
    EXPECT_EQ(*bad.url->getObjectKey(), "x");
  }
}

TEST(ObjectUrlTest, PathHelpersTable) {
  struct Case {
    const char* in;
    const char* vosPath;
    const char* legal;
    const char* slash;
    const char* folder;
    const char* parent;
  };
  const Case cases[] = {
      {"/", "", "/", "/", "", "/"},
      {"/a/b", "a/b", "/a/b", "/a/b/", "/a/b_$folder$", "/a"},
      {"//a", "/a", "//a", "//a/", "//a_$folder$", "/"},
      {"a/b/", "a/b/", "a/b", "a/b/", "a/b_$folder$", "a"},
      {"/a/b//", "a/b//", "/a/b", "/a/b//", "/a/b/_$folder$", "/a"},
      {"a", "a", "a", "a/", "a_$folder$", "/"},
      {"///", "//", "/", "///", "//_$folder$", "/"},
      {"", "", "", "", "", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*QvdcUtils::pathToVosPath(urlStr(c.in)), c.vosPath) << c.in;
    EXPECT_EQ(*QvdcUtils::pathToLegalPath(urlStr(c.in)), c.legal) << c.in;
    EXPECT_EQ(*QvdcUtils::maybeAddTrailingSlash(urlStr(c.in)), c.slash) << c.in;
    EXPECT_EQ(*QvdcUtils::maybeAddS3FolderTrailingSlash(urlStr(c.in)), c.folder) << c.in;
    EXPECT_EQ(*QvdcUtils::getParent(urlStr(c.in)), c.parent) << c.in;
  }
  EXPECT_EQ(*QvdcUtils::pathToLegalPath(nullptr), "");
  EXPECT_TRUE(QvdcUtils::hasTrailingSlash(nullptr));
  EXPECT_TRUE(QvdcUtils::hasTrailingSlash(urlStr("a/")));
  EXPECT_FALSE(QvdcUtils::hasTrailingSlash(urlStr("a")));

  auto parts = QvdcUtils::getComponents(urlStr("/a// b /"));
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ(*(*parts)[0], "a");
  EXPECT_EQ(*(*parts)[1], "b");
  EXPECT_TRUE(QvdcUtils::getComponents(urlStr("/"))->empty());

  auto arg = urlStr("/a/b/");
  EXPECT_EQ(*QvdcUtils::getLastSection(arg), "b");
  EXPECT_EQ(*arg, "/a/b");
  EXPECT_EQ(*QvdcUtils::getLastSection(urlStr("a/b")), "b");
  EXPECT_EQ(*QvdcUtils::getLastSection(urlStr("abc")), "");
  EXPECT_EQ(*QvdcUtils::getLastSection(urlStr("//")), "");
  EXPECT_EQ(*QvdcUtils::getLastSection(urlStr("/")), "");

  EXPECT_TRUE(QvdcUtils::acceptPath(urlStr("abcd"), urlStr("abc*")));
  EXPECT_FALSE(QvdcUtils::acceptPath(urlStr("abx"), urlStr("abc*")));
  EXPECT_FALSE(QvdcUtils::acceptPath(urlStr("ab"), urlStr("abc*")));
  EXPECT_TRUE(QvdcUtils::acceptPath(urlStr("zzz"), urlStr("*")));
}

TEST(ObjectUrlTest, ClassifiersAndSmallHelpers) {
  EXPECT_TRUE(QvdcUtils::isCorvaneVosEndpoint(urlStr("vos-cn.corvanecs.com")));
  EXPECT_TRUE(QvdcUtils::isCorvaneVosEndpoint(urlStr("x.corvane-inc.com.local")));
  EXPECT_FALSE(QvdcUtils::isCorvaneVosEndpoint(urlStr("corvanecs.com")));
  EXPECT_FALSE(QvdcUtils::isCorvaneVosEndpoint(nullptr));
  EXPECT_TRUE(QvdcUtils::isTencentCosEndpoint(urlStr("b.cos.ap-x.myqcloud.com")));
  EXPECT_TRUE(QvdcUtils::isHuaweiObsEndpoint(urlStr("b.obs.cn.myhuaweicloud.com")));
  EXPECT_TRUE(QvdcUtils::isGoogleEndpoint(urlStr("b.storage.googleapis.com")));
  EXPECT_FALSE(QvdcUtils::isGoogleEndpoint(urlStr("storage.googleapis.com")));
  EXPECT_TRUE(QvdcUtils::isAmazonEndpoint(urlStr("b.s3.us-east-1.amazonaws.com")));
  EXPECT_FALSE(QvdcUtils::isAmazonEndpoint(urlStr("b.s3.cn-north-1.amazonaws.com.cn")));
  EXPECT_FALSE(QvdcUtils::isAmazonEndpoint(urlStr("")));

  QvoSharedString bucket, endpoint;
  QvdcUtils::parseAuthority(urlStr("bkt.s3.us-gov-west-1.amazonaws.com"), bucket, endpoint);
  EXPECT_EQ(*bucket, "bkt");
  EXPECT_EQ(*endpoint, "s3.us-gov-west-1.amazonaws.com");
  QvdcUtils::parseAuthority(urlStr(".corvanecs.com"), bucket, endpoint);
  EXPECT_EQ(*bucket, ".corvanecs.com");
  EXPECT_EQ(*endpoint, "corvanecs.com");

  EXPECT_EQ(QvdcUtils::getStorageClass(urlStr("DeepColdArchive")), 4);
  EXPECT_EQ(QvdcUtils::getStorageClass(urlStr("IA")), 1);
  EXPECT_EQ(QvdcUtils::getStorageClass(urlStr("ia")), 0);
  EXPECT_EQ(QvdcUtils::getStorageClass(nullptr), 0);
  EXPECT_EQ(QvdcUtils::vosConvert2RestoreStatus(2), 2);
  EXPECT_EQ(QvdcUtils::vosConvert2RestoreStatus(3), 0);
  auto a = QvdcUtils::getUuid();
  EXPECT_EQ(a->size(), 36u);
  EXPECT_NE(*a, *QvdcUtils::getUuid());
}

}  // namespace
