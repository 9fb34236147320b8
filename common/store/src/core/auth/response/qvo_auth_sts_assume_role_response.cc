#include "core/auth/qvo_auth_sts_assume_role_response.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <vector>

#include "core/auth/qvo_auth_sts_utils.h"
#include "core/qvcom_xml_reply.h"
#include "core/qvo_auth_credentials.h"
#include "core/vev2_glog.h"

void QvoAuthStsAssumeRoleResponseBase::parseXml(const std::string& body) {
  std::vector<char> text(body.begin(), body.end());
  text.push_back('\0');
  rapidxml::xml_document<char> doc;
  try {
    QvcomXmlReply::parse(doc, text.data());
  } catch (const rapidxml::parse_error&) {
    LOG(INFO) << "parseXml" << " Bad Rest Response";
    return;
  }
  rapidxml::xml_node<char>* root = doc.first_node(_rootName, std::strlen(_rootName));
  if (root == nullptr) return;
  StrPtr requestId;
  if (QvoAuthStsUtils::getNodeString(root, "RequestId", requestId, std::make_shared<std::string>(), true) == 1) {
    _requestId = requestId;
  }
  if (auto* user = root->first_node("AssumedRoleUser")) {
    auto arn = std::make_shared<std::string>();
    auto roleId = std::make_shared<std::string>();
    QvoAuthStsUtils::getNodeString(user, "Arn", arn, nullptr, true);
    QvoAuthStsUtils::getNodeString(user, "AssumedRoleId", roleId, nullptr, true);
    _assumedRole = std::make_shared<QvoAuthStsAssumedRole>(arn, roleId);
  }
  if (auto* credentials = root->first_node("Credentials")) {
    auto id = std::make_shared<std::string>();
    auto secret = std::make_shared<std::string>();
    auto token = std::make_shared<std::string>();
    auto expiration = std::make_shared<std::string>();
    QvoAuthStsUtils::getNodeString(credentials, "AccessKeyId", id, nullptr, true);
    QvoAuthStsUtils::getNodeString(credentials, "AccessKeySecret", secret, nullptr, true);
    QvoAuthStsUtils::getNodeString(credentials, "SecurityToken", token, nullptr, true);
    QvoAuthStsUtils::getNodeString(credentials, "Expiration", expiration, nullptr, true);
    _credentials = std::make_shared<QvoAuthCredentials>(id, secret, token);
    _credentials->setExpiration(expiration);
  }
}
