// Host names and labels of the endpoint forms that the region derivation recognises.
#pragma once

namespace qvdc_endpoint {

// Vendor object store.
inline constexpr const char* kVosPublicDomain = "corvanecs.com";
inline constexpr const char* kVosInternalDomain = "corvane-inc.com";
inline constexpr const char* kVosLabel = "vos";              // region-first public form: R.vos.<public>
inline constexpr const char* kVosLabelPrefix = "vos-";       // vos-R.<public>
inline constexpr const char* kVosDataLakeMarker = "-lake";   // vos-R-lake.vos-int.<internal>
inline constexpr const char* kVosInternalLabel = "vos-int";
inline constexpr const char* kVosVpcLabel = "vpc100-";       // vpc100-vos-R.<public>
inline constexpr const char* kVosInternalSuffix = "-internal";
inline constexpr const char* kVosZoneSuffix = "-zne";
// Service labels of the region-first internal form R.<label>.<internal>.
inline constexpr const char* kVosInternalServiceLabels[] = {"img", "vos", "vos-internal", "vos-public", "vos-cdn"};

// AWS.
inline constexpr const char* kAwsDomain = "amazonaws.com";
inline constexpr const char* kAwsChinaDomain = "amazonaws.com.cn";
inline constexpr const char* kAwsLegacyHost = "s3-external-1.amazonaws.com";
inline constexpr const char* kAwsGlobalHost = "s3.amazonaws.com";
inline constexpr const char* kAwsGlobalRegion = "us-east-1";
inline constexpr const char* kAwsGovCloudHost = "s3-us-gov-west-1.amazonaws.com";
inline constexpr const char* kAwsFipsGovCloudHost = "s3-fips-us-gov-west-1.amazonaws.com";
inline constexpr const char* kAwsFipsDualStackGovCloudHost = "s3-fips.dualstack.us-gov-west-1.amazonaws.com";
inline constexpr const char* kAwsGovCloudRegion = "us-gov-west-1";
inline constexpr const char* kAwsElbLabel = "elb.";
inline constexpr const char* kAwsS3Label = "s3";
inline constexpr const char* kAwsDualStackLabel = "dualstack";
// Host signed in second-level-domain mode when the region is empty: s3.<placeholder>.<AWS domain>.
inline constexpr const char* kAwsPlaceholderRegion = "region";

// Other S3-compatible services.
inline constexpr const char* kObsDomain = "myhuaweicloud.com";
inline constexpr const char* kObsLabel = "obs";
inline constexpr const char* kCosDomain = "myqcloud.com";
inline constexpr const char* kCosLabel = "cos";
inline constexpr const char* kGoogleHost = "storage.googleapis.com";

}  // namespace qvdc_endpoint
