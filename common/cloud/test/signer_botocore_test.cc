// Randomized S3 requests (keys with blanks, percent signs, UTF-8 and "/" runs; sub-resources;
// tokens; virtual-host and second-level-domain addressing) whose Authorization values botocore's
// S3SigV4Auth and HmacV1Auth computed once (test/data/gen_s3_signatures.py). Each request goes
// through the whole preparation, so key encoding, query texts, added headers and the signed host
// are checked as well.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/object/qvdc_object_http_request.h"
#include "signer_test_util.h"

using namespace signertest;

namespace {

QvoHttpMethod methodOf(const std::string& text) {
  if (text == "HEAD") return QvoHttpMethod::HEAD;
  if (text == "PUT") return QvoHttpMethod::PUT;
  if (text == "POST") return QvoHttpMethod::POST;
  if (text == "DELETE") return QvoHttpMethod::DELETE;
  return QvoHttpMethod::GET;
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(SignerBotocoreTest, PreparedRequestsCarryBotocoresAuthorization) {
  const auto lines = readLines(std::string(QVDC_TEST_DATA_DIR) + "/s3_botocore_signatures.jsonl");
  ASSERT_GE(lines.size(), 300u);
  int v2 = 0;
  int v4 = 0;
  int withToken = 0;
  int sld = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    rapidjson::Document c;
    c.Parse(lines[i].c_str());
    ASSERT_FALSE(c.HasParseError()) << "line " << i + 1;
    const std::string signer = c["signer"].GetString();
    auto str = [&c](const char* name) { return std::string(c[name].GetString(), c[name].GetStringLength()); };
    SCOPED_TRACE("line " + std::to_string(i + 1) + " key \"" + str("key") + "\"");
    auto request = makeRequest(QvdcObjectType::S3, methodOf(str("method")), str("bucket"), str("key"),
                               str("accessKeyId"), str("secret"), str("token"), c["time"].GetInt64());
    request->setSignerVersion(signer == "v2" ? 2 : 4);
    request->setEndpoint(s(str("endpoint")));
    request->setSecondLevelDomain(c["sld"].GetBool());
    request->setS3SldSignedEndpoint(s(str("signedEndpoint")));
    request->setRegion(s(str("region")));
    for (const auto& p : c["params"].GetArray()) {
      request->addQueryParam(std::string(p[0].GetString(), p[0].GetStringLength()),
                             s(std::string(p[1].GetString(), p[1].GetStringLength())));
    }
    for (const auto& h : c["headers"].GetArray()) {
      request->setHeader(std::string(h[0].GetString(), h[0].GetStringLength()),
                         s(std::string(h[1].GetString(), h[1].GetStringLength())));
    }
    const std::string body = str("body");
    if (!body.empty()) request->setBody(s(body));
    request->internalPrepareRequest();
    EXPECT_EQ(*request->getHeader("Authorization"), str("authorization"));
    (signer == "v2" ? v2 : v4)++;
    if (!str("token").empty()) ++withToken;
    if (c["sld"].GetBool()) ++sld;
  }
  // The table covers both signers, tokens and both addressing modes.
  EXPECT_GE(v2, 100);
  EXPECT_GE(v4, 200);
  EXPECT_GE(withToken, 50);
  EXPECT_GE(sld, 50);
}

}  // namespace
