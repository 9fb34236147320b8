// Credential replies as the client reads them: the token service's assume-role documents (both
// roots), the JSON key documents of the metadata service and of secret files, the namespace
// gateway's assume-role JSON, and the vendor's file-metadata header (Base64 JSON), given both
// as sent and with the input as the JSON inside it.
#include <memory>
#include <string>
#include <vector>

#include "core/auth/qvo_auth_sts_assume_role_response.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/meta/qvfs_namespace_messages.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvcom_base64.h"
#include "fuzz_input.h"

namespace {

template <class Response>
void readStsReply(const std::string& body) {
  Response response;
  response.parseXml(body);
}

void readGatewayReply(const std::string& body) {
  QvfsGatewayGetAssumeRoleTokenResponse response;
  response.setBody(std::make_shared<std::string>(body));
  response.parseResponse();
}

void readFileMeta(const std::string& text, bool encode) {
  if (!encode) {
    QvdcVosUtils::fileMetaInfoFromJsonString(nullptr, std::make_shared<std::string>(text));
    return;
  }
  std::string encoded(QvcomBase64Util::base64EncodeMaxLength(text.size()), '\0');
  encoded.resize(QvcomBase64Util::base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                               encoded.data()));
  QvdcVosUtils::fileMetaInfoFromJsonString(nullptr, std::make_shared<std::string>(encoded));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 6);
  const std::string& b = in.body;
  switch (in.pick) {
    case 0: readStsReply<QvoAuthStsAssumeRoleResponse>(b); break;
    case 1: readStsReply<QvoAuthStsAssumeRoleWithServiceIdentityResponse>(b); break;
    case 2: QvoCorvaneMetaClient::readJsonKeys(b); break;
    case 3: readGatewayReply(b); break;
    case 4: readFileMeta(b, false); break;
    case 5: readFileMeta(b, true); break;
  }
  return 0;
}
