#include "core/marsk/response/marsk_inner_responses.h"

#include "core/marsk/response/marsk_json_reader.h"
#include "core/vev2_glog.h"

namespace {

template <class Reply>
bool readBody(std::string& body, Reply& reply, const char* what) {
  if (MarskJsonReader::read(body, reply)) return true;
  LOG(INFO) << "parseJson cannot parse marsk " << what << " result";
  return false;
}

}  // namespace

bool MarskInitVolumeInnerResponse::parseJson(std::string& body) { return readBody(body, *this, "init volume"); }

bool MarskGetVolumeFileInfoInnerResponse::parseJson(std::string& body) {
  return readBody(body, *this, "get volume file info");
}

bool MarskListVolumeFilesInnerResponse::parseJson(std::string& body) {
  return readBody(body, *this, "list volume files");
}

bool MarskListVolumeFilesBatchInnerResponse::parseJson(std::string& body) {
  return readBody(body, *this, "list volume files");
}
