// Helpers of the volume store: the regions in the host forms of catalog and object-store
// endpoints, the internal data endpoint of a region, stream ids and the parser of catalog codes.
//
// The host words and domains of the endpoint forms belong to the service's operator; they are
// process-wide settings (MarskEndpointForms) whose defaults are neutral placeholders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvoHandleCtx;

struct MarskEndpointForms {
  // Catalog hosts: <word>.<region>.<publicDomain>, tried in the order of the three lists.
  std::vector<std::string> catalogWords = {"catalog", "catalog-vpc", "catalog-share"};
  std::vector<std::string> preReleaseWords = {"catalog-pre", "catalog-pre-vpc", "catalog-pre-share"};
  std::vector<std::string> classicWords = {"catalog-classic", "catalog-classic-vpc", "catalog-classic-share"};
  // Object-store hosts.
  std::string objectWord = "objstore";
  std::string dataLakeWord = "datalake";
  std::string internalWord = "intranet";
  std::vector<std::string> serviceWords = {"image", "plain", "internal", "public", "cdn"};
  std::string vpcPrefix = "vpc";
  // Suffix dropped from a region of the first data form when it does not end in "-internal".
  std::string secondSuffix = "-shared";
  std::string publicDomain = "cloud.example";
  std::string internalDomain = "internal.example";
};

class MarskVolumeUtils {
 public:
  static MarskEndpointForms getEndpointForms();
  static void setEndpointForms(MarskEndpointForms forms);

  // Each matches the whole text (a bare host name) and gives the region, or empty text.
  static std::string getRegionFromMarskEndpoint(const std::string& endpoint);
  static std::string getVosRegionFromOndrelEndpoint(const std::string& endpoint);
  static std::string getVosRegionFromIncEndpoint(const std::string& endpoint);
  // The first kind's region when not empty, else the second kind's.
  static std::string getRegionFromDataEndpoint(const std::string& endpoint);
  // <objectWord>-<region>-internal.<publicDomain>
  static std::string internalDataEndpoint(const std::string& region);

  // A new random UUID, 36 characters.
  static std::string getUuid();
  // Base 0, leading white space allowed, nothing after the number; -1 with 4120 otherwise.
  static int64_t toInt64(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<std::string>& text);

  // At verbosity 99: "unknown options <key>:<value>", the value of a secret's key (a caller
  // context's signature among them) masked.
  static void traceUnknownOption(const std::string& key, const std::string& value);
};
