#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <cstring>
#include <iterator>

#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/vev2_glog.h"

namespace {

using Document = rapidxml::xml_document<char>;
using Node = rapidxml::xml_node<char>;

// Element with text copied into the document's pool.
Node* element(Document& doc, const char* name, const std::string& text = std::string()) {
  char* value = text.empty() ? nullptr : doc.allocate_string(text.c_str(), text.size() + 1);
  return doc.allocate_node(rapidxml::node_element, name, value, 0, text.size());
}

QvoSharedString restoreXml(int32_t days, const QvoSharedString& tier) {
  Document doc;
  Node* root = element(doc, "RestoreRequest");
  doc.append_node(root);
  if (days != 0) root->append_node(element(doc, "Days", std::to_string(days)));
  if (!QvoStrUtil::isEmpty(tier)) {
    Node* job = element(doc, "JobParameters");
    job->append_node(element(doc, "Tier", *tier));
    root->append_node(job);
  }
  return QvdcObjectUtils::newXmlBuff(&doc);
}

}  // namespace

QvoSharedString QvdcObjectUtils::newXmlBuff(rapidxml::xml_document<char>* document) {
  if (document == nullptr) return QvoStrUtil::toPtr();
  std::string out;
  rapidxml::print(std::back_inserter(out), *document, rapidxml::print_no_indenting);
  return QvoStrUtil::moveToPtr(std::move(out));
}

QvoSharedString QvdcObjectUtils::getHeaderStr(QvdcHeaderMap& headers, const std::string& name,
                                              const QvoSharedString& def) {
  auto it = headers.find(name);
  if (it == headers.end()) return def;
  if (it->second == nullptr) it->second = QvoStrUtil::toPtr();
  std::string& value = *it->second;
  if (value.size() > 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
  return it->second;
}

int64_t QvdcObjectUtils::getHeaderInt64(const QvdcHeaderMap& headers, const std::string& name) {
  auto it = headers.find(name);
  if (it == headers.end()) return 0;
  int64_t value = 0;
  if (!QvoStrUtil::stoll(it->second, value)) {
    LOG(ERROR) << "parse header value failed " << QvoStrUtil::toPrint(it->second);
    return 0;
  }
  return value;
}

bool QvdcObjectUtils::getHeaderBool(const QvdcHeaderMap& headers, const std::string& name) {
  auto it = headers.find(name);
  return it != headers.end() && it->second != nullptr && it->second->find("true") != std::string::npos;
}

int64_t QvdcObjectUtils::getHeaderTimeStamp(const QvdcHeaderMap& headers, const std::string& name) {
  auto it = headers.find(name);
  if (it == headers.end() || it->second == nullptr) return 0;
  return convertGMTtoTimeStamp(*it->second, *VOS_HEAD_MTIME_FORMAT) * 1000;
}

QvoSharedString QvdcObjectUtils::getXmlNodeValue(rapidxml::xml_node<char>* node, const char* name) {
  if (node == nullptr || name == nullptr) return QvoStrUtil::toPtr();
  Node* child = node->first_node(name, std::strlen(name));
  if (child == nullptr) return QvoStrUtil::toPtr();
  return QvoStrUtil::toPtr(std::string(child->value(), child->value_size()));
}

QvoSharedString QvdcVosUtils::buildBatchCopyObjectsXml(const QvoStringPairMapPtr& pairs) {
  Document doc;
  Node* root = element(doc, "Copy");
  doc.append_node(root);
  if (pairs != nullptr) {
    for (const auto& [source, target] : *pairs) {
      Node* object = element(doc, "Object");
      if (!QvoStrUtil::isEmpty(source)) object->append_node(element(doc, "SourceKey", *source));
      if (!QvoStrUtil::isEmpty(target)) object->append_node(element(doc, "TargetKey", *target));
      root->append_node(object);
    }
  }
  return newXmlBuff(&doc);
}

QvoSharedString QvdcVosUtils::buildRestoreObjectXml(int32_t days, const QvoSharedString& tier) {
  return restoreXml(days, tier);
}

QvoSharedString QvdcVosUtils::buildPutArchiveDirectReadXml(bool enabled) {
  Document doc;
  Node* root = element(doc, "ArchiveDirectReadConfiguration");
  doc.append_node(root);
  root->append_node(element(doc, "Enabled", enabled ? "true" : "false"));
  return newXmlBuff(&doc);
}

QvoSharedString QvdcVosUtils::getRestoreStatusString(int32_t status) {
  if (status == 1) return QvoStrUtil::toPtr("QVO_RESTORE_STATUS_RESTORING");
  if (status == 2) return QvoStrUtil::toPtr("QVO_RESTORE_STATUS_COMPLETED");
  return QvoStrUtil::toPtr("QVO_RESTORE_STATUS_UNKNOWN");
}

QvoSharedString QvdcS3Utils::buildRestoreObjectXml(int32_t days) { return restoreXml(days, nullptr); }

void QvdcS3Utils::getCommonPrefix(rapidxml::xml_node<char>* node, const QvoStringsPtr& prefixes) {
  if (node == nullptr || prefixes == nullptr) return;
  for (Node* common = node->first_node("CommonPrefixes"); common != nullptr;
       common = common->next_sibling("CommonPrefixes")) {
    if (Node* prefix = common->first_node("Prefix")) {
      prefixes->push_back(QvoStrUtil::toPtr(std::string(prefix->value(), prefix->value_size())));
    }
  }
}
