// Region of an endpoint host for both dialects: the endpoint forms as one table of cases built
// from the endpoint constants.
#include <gtest/gtest.h>

#include <string>

#include "core/object/qvdc_endpoint_constants.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"

using namespace qvdc_endpoint;

namespace {

QvoSharedString regionStr(const std::string& text) { return std::make_shared<std::string>(text); }

const std::string pub = kVosPublicDomain;
const std::string inc = kVosInternalDomain;

TEST(ObjectRegionTest, VendorEndpointForms) {
  struct Case {
    std::string host;
    std::string region;
  };
  const Case cases[] = {
      {std::string(kVosLabelPrefix) + "region-1." + pub, "region-1"},                          // B
      {std::string(kVosLabelPrefix) + "region-1" + kVosInternalSuffix + "." + pub, "region-1"},  // B, internal
      {std::string(kVosLabelPrefix) + "region-1" + kVosZoneSuffix + "." + pub, "region-1"},      // B, zone
      {std::string(kVosLabelPrefix) + "region-1" + kVosDataLakeMarker + "." + kVosInternalLabel + "." + inc,
       "region-1"},  // A
      {std::string(kVosLabelPrefix) + "region-1" + kVosInternalSuffix + kVosDataLakeMarker + "." + kVosInternalLabel +
           "." + inc,
       "region-1"},                                                           // A, internal
      {"region-2." + std::string(kVosLabel) + "." + pub, "region-2"},         // C
      {"region-3.img." + inc, "region-3"},                                    // D
      {"region-3.vos." + inc, "region-3"},                                    // D
      {"region-3.vos-internal." + inc, "region-3"},                           // D
      {"region-3.vos-public." + inc, "region-3"},                             // D
      {"region-3.vos-cdn." + inc, "region-3"},                                // D
      {std::string(kVosVpcLabel) + kVosLabelPrefix + "region-4." + pub, "region-4"},  // E
      {"region-5.other." + inc, ""},
      {pub, ""},
      {"vos." + pub, ""},
      {"objects.example.test", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*QvdcVosUtils::getRegionFromEndpoint(regionStr(c.host)), c.region) << c.host;
  }
  EXPECT_EQ(*QvdcVosUtils::getRegionFromEndpoint(nullptr), "");
}

TEST(ObjectRegionTest, S3EndpointFormsAndKinds) {
  enum Kind { kNone, kAws, kVos, kObs, kCos, kGoogle };
  struct Case {
    std::string host;
    std::string region;
    Kind kind;
    bool govCloud;
  };
  const std::string aws = kAwsDomain;
  const Case cases[] = {
      // The global hosts sign in us-east-1 (an empty region gives a scope no server accepts).
      {kAwsGlobalHost, "us-east-1", kAws, false},
      {kAwsLegacyHost, "us-east-1", kAws, false},
      {"s3.dualstack.eu-west-1." + aws, "eu-west-1", kAws, false},
      {"s3-eu-west-1." + aws, "eu-west-1", kAws, false},
      {"s3.cn-north-1." + std::string(kAwsChinaDomain), "cn-north-1", kAws, false},
      {"s3.cn-northwest-1." + std::string(kAwsChinaDomain), "cn-northwest-1", kAws, false},
      {"s3.eu-central-1." + aws, "eu-central-1", kAws, false},
      {kAwsGovCloudHost, kAwsGovCloudRegion, kAws, true},
      {kAwsFipsGovCloudHost, kAwsGovCloudRegion, kAws, true},
      {kAwsFipsDualStackGovCloudHost, kAwsGovCloudRegion, kAws, true},
      {std::string(kAwsElbLabel) + "us-east-1." + aws, "", kNone, false},
      {std::string(kAwsElbLabel) + "cn-north-1." + kAwsChinaDomain, "", kNone, false},
      {"s3.eu-west-1." + std::string(kAwsChinaDomain), "", kNone, false},  // China form needs a "cn" region
      {"bucket.s3.eu-west-1." + aws, "", kNone, false},
      {std::string(kVosLabelPrefix) + "region-1." + pub, std::string(kVosLabelPrefix) + "region-1", kVos, false},
      {std::string(kVosLabelPrefix) + "region-1" + kVosInternalSuffix + "." + pub,
       std::string(kVosLabelPrefix) + "region-1", kVos, false},
      {std::string(kObsLabel) + ".cn-north-4." + kObsDomain, "cn-north-4", kObs, false},
      {std::string("bucket.") + kObsLabel + ".cn-north-4." + kObsDomain, "", kObs, false},
      {std::string(kCosLabel) + ".ap-guangzhou." + kCosDomain, "ap-guangzhou", kCos, false},
      {std::string("bucket.") + kCosLabel + ".ap-guangzhou." + kCosDomain, "", kCos, false},
      {kGoogleHost, "", kGoogle, false},
      {"minio.local:9000", "", kNone, false},
      {"", "", kNone, false},
  };
  for (const auto& c : cases) {
    auto host = regionStr(c.host);
    EXPECT_EQ(*QvdcS3Utils::getRegionFromEndpoint(host), c.region) << c.host;
    EXPECT_EQ(QvdcS3Utils::isAmazonEndpoint(host), c.kind == kAws) << c.host;
    EXPECT_EQ(QvdcS3Utils::isCorvaneVosEndpoint(host), c.kind == kVos) << c.host;
    EXPECT_EQ(QvdcS3Utils::isHuaweiObsEndpoint(host), c.kind == kObs) << c.host;
    EXPECT_EQ(QvdcS3Utils::isTencentCosEndpoint(host), c.kind == kCos) << c.host;
    EXPECT_EQ(QvdcS3Utils::isGoogleEndpoint(host), c.kind == kGoogle) << c.host;
    EXPECT_EQ(QvdcS3Utils::isAmazonGovCloudEndpoint(host), c.govCloud) << c.host;
  }
  EXPECT_TRUE(QvdcS3Utils::isAmazonFIPSGovCloudEndpoint(regionStr(kAwsFipsGovCloudHost)));
  EXPECT_FALSE(QvdcS3Utils::isAmazonFIPSGovCloudEndpoint(regionStr(kAwsGovCloudHost)));
}

}  // namespace
