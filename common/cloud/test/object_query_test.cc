// Sub-resource texts, parameter texts and V4 canonical query texts of both dialects.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

QvdcQueryParams mapOf(const Params& params) {
  QvdcQueryParams map;
  for (const auto& [name, value] : params) map[name] = std::make_shared<std::string>(value);
  return map;
}

struct QueryCase {
  const char* name;
  bool vos;
  Params params;
  std::string sub;   // sub-resource text, first separator "?"
  std::string rest;  // parameter text, "?" or "&" as the preparation chooses
  std::string v4;
};

TEST(ObjectQueryTest, SubResourceParameterAndV4Texts) {
  const QueryCase cases[] = {
      {"vos part upload", true, {{"uploadId", "abc"}, {"partNumber", "3"}}, "?partNumber=3&uploadId=abc", "",
       "partNumber=3&uploadId=abc"},
      {"vos list", true, {{"prefix", "a/b"}, {"max-keys", "1000"}, {"delimiter", "/"}}, "",
       "?delimiter=%2F&max-keys=1000&prefix=a%2Fb", "delimiter=%2F&max-keys=1000&prefix=a%2Fb"},
      {"vos append", true, {{"append", ""}, {"position", "0"}}, "?append&position=0", "", "append&position=0"},
      {"vos append keeps other parameters out", true, {{"append", ""}, {"position", "7"}, {"uploads", ""}},
       "?append&position=7", "", "append&position=7&uploads"},
      {"vos uploads and prefix", true, {{"uploads", ""}, {"prefix", "x"}}, "?uploads", "&prefix=x", "prefix=x&uploads"},
      {"vos tagging is a sub-resource", true, {{"tagging", ""}}, "?tagging", "", "tagging"},
      {"vos case matters", true, {{"UploadId", "1"}}, "", "?UploadId=1", "UploadId=1"},
      {"vos v4 names keep slash", true, {{"uploadId", "a b"}, {"partNumber", "1"}, {"x/y", ""}},
       "?partNumber=1&uploadId=a%20b", "&x%2Fy", "partNumber=1&uploadId=a%20b&x/y"},
      {"s3 tagging is a parameter", false, {{"tagging", ""}}, "", "?tagging", "tagging="},
      {"s3 versions", false, {{"versions", ""}}, "?versions", "", "versions="},
      {"s3 list v2", false, {{"list-type", "2"}, {"continuation-token", "a/b c"}, {"prefix", "caf\xC3\xA9"}}, "",
       "?continuation-token=a%2Fb%20c&list-type=2&prefix=caf%C3%A9",
       "continuation-token=a%2Fb%20c&list-type=2&prefix=caf%C3%A9"},
      {"s3 restore is a parameter", false, {{"restore", ""}, {"versionId", "v1"}}, "?versionId=v1", "&restore",
       "restore=&versionId=v1"},
      {"empty", true, {}, "", "", ""},
      {"empty s3", false, {}, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = mapOf(c.params);
    auto sub = c.vos ? QvdcVosUtils::buildQueryParams(params, true, '?') : QvdcS3Utils::buildQueryParams(params, true, '?');
    char sep = sub->empty() ? '?' : '&';
    auto rest = c.vos ? QvdcVosUtils::buildQueryParams(params, false, sep)
                      : QvdcS3Utils::buildQueryParams(params, false, sep);
    auto v4 = c.vos ? QvdcVosUtils::buildQueryParamsV4(params) : QvdcS3Utils::buildQueryParamsV4(params);
    EXPECT_EQ(*sub, c.sub);
    EXPECT_EQ(*rest, c.rest);
    EXPECT_EQ(*v4, c.v4);
  }
}

TEST(ObjectQueryTest, SubResourceListsAreExact) {
  int vos = 0;
  for (const char* name :
       {"acl", "location", "bucketInfo", "stat", "referer", "cors", "website", "restore", "logging", "symlink", "qos",
        "uploadId", "uploads", "partNumber", "response-content-type", "response-content-language", "response-expires",
        "response-cache-control", "response-content-disposition", "response-content-encoding", "append", "position",
        "lifecycle", "delete", "copy", "live", "status", "comp", "vod", "startTime", "endTime", "x-vos-process",
        "security-token", "objectMeta", "versions", "versionId", "tagging", "continuation-token",
        "bucketArchiveDirectRead"}) {
    EXPECT_TRUE(QvdcVosUtils::isSubResources(name)) << name;
    ++vos;
  }
  EXPECT_EQ(vos, 39);
  int s3 = 0;
  for (const char* name :
       {"acl", "delete", "lifecycle", "location", "logging", "notification", "partNumber", "policy", "replication",
        "requestPayment", "response-cache-control", "response-content-disposition", "response-content-encoding",
        "response-content-language", "response-content-type", "response-expires", "torrent", "uploadId", "uploads",
        "versionId", "versioning", "versions", "website"}) {
    EXPECT_TRUE(QvdcS3Utils::isSubResources(name)) << name;
    EXPECT_TRUE(QvdcS3Utils::isV2SignedSubResource(name)) << name;
    ++s3;
  }
  EXPECT_EQ(s3, 23);
  for (const char* name : {"tagging", "restore", "cors"}) {
    EXPECT_FALSE(QvdcS3Utils::isSubResources(name)) << name;
    EXPECT_TRUE(QvdcS3Utils::isV2SignedSubResource(name)) << name;
  }
  for (const char* name : {"prefix", "max-keys", "Acl", "list-type"}) {
    EXPECT_FALSE(QvdcVosUtils::isSubResources(name)) << name;
    EXPECT_FALSE(QvdcS3Utils::isV2SignedSubResource(name)) << name;
  }
}

TEST(ObjectQueryTest, V2SignedSubResourcesUseValuesAsGiven) {
  auto params = mapOf({{"uploadId", "a b/c"}, {"partNumber", "1"}, {"prefix", "p"}, {"tagging", ""}});
  EXPECT_EQ(*QvdcS3Utils::buildV2SignedSubResources(params), "?partNumber=1&tagging&uploadId=a b/c");
  EXPECT_EQ(*QvdcS3Utils::buildV2SignedSubResources(mapOf({{"prefix", "p"}})), "");
}

}  // namespace
