#include "core/marsk/response/marsk_inner_responses.h"

#include "core/marsk/response/marsk_json_reader.h"
#include "core/vev2_glog.h"

bool MarskInitVolumeInnerResponse::parseJson(std::string& body) {
  if (MarskJsonReader::read(body, *this)) return true;
  LOG(INFO) << "parseJson cannot parse marsk init volume result";
  return false;
}

bool MarskGetVolumeFileInfoInnerResponse::parseJson(std::string& body) {
  if (MarskJsonReader::read(body, *this)) return true;
  LOG(INFO) << "parseJson cannot parse marsk get volume file info result";
  return false;
}

bool MarskListVolumeFilesInnerResponse::parseJson(std::string& body) {
  if (MarskJsonReader::read(body, *this)) return true;
  LOG(INFO) << "parseJson cannot parse marsk list volume files result";
  return false;
}

bool MarskListVolumeFilesBatchInnerResponse::parseJson(std::string& body) {
  if (MarskJsonReader::read(body, *this)) return true;
  LOG(INFO) << "parseJson cannot parse marsk list volume files result";
  return false;
}
