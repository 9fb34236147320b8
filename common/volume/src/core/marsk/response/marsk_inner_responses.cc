#include "core/marsk/response/marsk_inner_responses.h"

#include "core/marsk/response/marsk_json_reader.h"
#include "core/vev2_glog.h"

void MarskInitVolumeInnerResponse::parseJson(std::string& body) {
  if (!MarskJsonReader::read(body, *this)) LOG(INFO) << "parseJson cannot parse marsk init volume result";
}

void MarskGetVolumeFileInfoInnerResponse::parseJson(std::string& body) {
  if (!MarskJsonReader::read(body, *this)) LOG(INFO) << "parseJson cannot parse marsk get volume file info result";
}

void MarskListVolumeFilesInnerResponse::parseJson(std::string& body) {
  if (!MarskJsonReader::read(body, *this)) LOG(INFO) << "parseJson cannot parse marsk list volume files result";
}

void MarskListVolumeFilesBatchInnerResponse::parseJson(std::string& body) {
  if (!MarskJsonReader::read(body, *this)) LOG(INFO) << "parseJson cannot parse marsk list volume files result";
}
