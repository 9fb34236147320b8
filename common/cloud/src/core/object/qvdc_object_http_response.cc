/*
 * Keeps the outcome of an object-storage call and enriches its error text. setStatus stores the
 * code and message here and in the base class, and getStatus later adds signing details, request
 * id and service error codes to a failure. parseReplyDocument reports its own failures through
 * setStatus, so a bad reply body surfaces in the same way as a failed call. Text from the server
 * passes through escapeControl before it is added.
 */
#include "core/object/qvdc_object_http_response.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <vector>

#include "core/object/qvdc_vos_utils.h"
#include "core/qvcom_xml_reply.h"
#include "core/signer/qvdc_signing_context.h"
#include "core/vev2_glog.h"

QvdcObjectHttpResponse::QvdcObjectHttpResponse() = default;

QvdcObjectHttpResponse::~QvdcObjectHttpResponse() = default;

void QvdcObjectHttpResponse::setStatus(int32_t code, QvoSharedString message) {
  // A failure's text may carry the server's error document: it reaches logs only escaped.
  if (code != 0 && message != nullptr && escapeControl(*message).size() != message->size()) {
    message = QvoStrUtil::moveToPtr(escapeControl(*message));
  }
  QvoHttpResponse::setStatus(code, message);
  status_ = std::make_shared<QvdcObjectStatus>(code, std::move(message));
}

void QvdcObjectHttpResponse::reset() {
  QvoHttpResponse::reset();
  status_->clear();
}

std::string QvdcObjectHttpResponse::escapeControl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      // Four characters such as \x0A plus the terminating zero. Bytes from 0x80 up pass unchanged,
      // which keeps UTF-8 text readable.
      char buf[5];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::shared_ptr<QvoStatus> QvdcObjectHttpResponse::getStatus() {
  auto status = status_;
  if (status->isOk()) return status;
  // The extended text is written back into the status, so each addition first looks for its own
  // marker; without that, repeated calls would append the same details again.
  std::string text = QvoStrUtil::toStrAllowingEmtpy(status->getErrMsg());
  if (text.find("SignatureDoesNotMatch") != std::string::npos && text.find("[signingContext]") == std::string::npos &&
      signingContext_ != nullptr) {
    text = "[signingContext]: " + *signingContext_->toString() + text;
  }
  if (text.find("[RequestId]") == std::string::npos) {
    text += " [RequestId]: " + escapeControl(*getRequestId());
  }
  if (text.find("[EC]") == std::string::npos && !QvoStrUtil::isEmpty(getServiceEc())) {
    text += " [EC]: " + escapeControl(*getServiceEc());
  }
  auto error = getServiceError();
  if (text.find("[Error]") == std::string::npos && QvoStrUtil::isEmpty(getBody()) && !QvoStrUtil::isEmpty(error)) {
    // Base64 yields at most three bytes for four characters, so the buffer has room to spare: 8
    // characters give at most 6 bytes in a buffer of 9.
    std::vector<unsigned char> decoded(error->size() + 1, 0);
    int n = QvdcVosUtils::base64Decode(decoded.data(), error->c_str(), static_cast<int>(error->size()),
                                       static_cast<int>(decoded.size()));
    if (n > 0) {
      text += " [Error]: " + escapeControl(std::string_view(reinterpret_cast<char*>(decoded.data()), n));
    }
  }
  status->setErrMsg(QvoStrUtil::moveToPtr(std::move(text)));
  // The base class holds a status of its own, which has to show the same text.
  QvoHttpResponse::getStatus()->setErrMsg(status->getErrMsg());
  return status;
}

rapidxml::xml_node<char>* QvdcObjectHttpResponse::parseReplyDocument(rapidxml::xml_document<char>& doc,
                                                                    std::string& text, const char* operation) {
  auto fail = [&](const std::string& reason) -> rapidxml::xml_node<char>* {
    LOG(INFO) << "parseXml cannot parse list result";
    setStatus(QvoStatusCode::IO_ERROR, QvoStrUtil::toPtr(std::string(operation) + ": " + reason));
    return nullptr;
  };
  if (text.empty()) return fail("empty reply body");
  try {
    // rapidxml parses in place and its nodes point into this buffer, so text must stay alive and
    // unchanged for as long as doc or the returned node is used.
    QvcomXmlReply::parse(doc, text.data());
  } catch (const rapidxml::parse_error& e) {
    return fail(std::string("reply body is not XML: ") + e.what());
  }
  // A declaration or comment may come before the root, so nodes are skipped up to the first
  // element.
  rapidxml::xml_node<char>* root = doc.first_node();
  while (root != nullptr && root->type() != rapidxml::node_element) root = root->next_sibling();
  if (root == nullptr) return fail("reply body has no element");
  // An error document is well-formed XML, so it has to be recognised by its root name or it would
  // pass for a result. The length is given because a rapidxml name need not end in a zero byte.
  if (std::string_view(root->name(), root->name_size()) == "Error") {
    return fail("service error " + escapeControl(*QvdcObjectUtils::getXmlNodeValue(root, "Code")) + " " +
                escapeControl(*QvdcObjectUtils::getXmlNodeValue(root, "Message")));
  }
  return root;
}
