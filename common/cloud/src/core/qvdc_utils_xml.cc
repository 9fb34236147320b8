/*
 * Translates between the client's request and result objects and XML, using RapidXML trees in both
 * directions. The build methods assemble a document in a local memory pool and pass it to
 * newXmlBuff for the finished text. The parsing methods take a node of an already parsed tree,
 * look up children by name and copy their text into result objects, leaving the tree unchanged.
 * They share small null-tolerant lookup helpers, so a missing element usually leaves a field at
 * its default instead of stopping the parse. No state is kept between calls.
 */
#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstring>
#include <set>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/qvdc_utils.h"
#include "core/vev2_glog.h"

// g++ 12 sees RapidXML's list links of a node with no children or attributes as maybe
// uninitialized once they are inlined here; RapidXML sets them before reading them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

using Document = rapidxml::xml_document<char>;
using Node = rapidxml::xml_node<char>;

// In the absl and cctz time formats, %E*S reads seconds with any number of fraction digits, so
// both 03:04:05Z and 03:04:05.000Z fit. The T and the Z are matched as plain letters.
constexpr const char* kIsoTimeFormat = "%Y-%m-%dT%H:%M:%E*SZ";

// RapidXML nodes hold pointers and copy nothing, so the text is copied into the document's pool,
// with one extra byte for the terminator. The name is not copied: it must be a literal or come
// from the same pool. Empty text gives a node without a value.
Node* element(Document& doc, const char* name, const std::string& text = std::string()) {
  char* value = text.empty() ? nullptr : doc.allocate_string(text.c_str(), text.size() + 1);
  return doc.allocate_node(rapidxml::node_element, name, value, 0, text.size());
}

// Accepting a null node lets lookups be nested without a test at each level, as in
// child(child(node, "Destination"), "VOSBucketDestination"). With repeated names only the first
// match is returned.
Node* child(Node* node, const char* name) { return node == nullptr ? nullptr : node->first_node(name); }

// The length is passed explicitly because a RapidXML value need not end in a zero byte. A missing
// node and an empty element both give an empty string, so callers that must tell them apart test
// the node first.
std::string textOf(Node* node) { return node == nullptr ? std::string() : std::string(node->value(), node->value_size()); }

// Unlike ifChild, this also produces a value for a missing node, made from the empty string, so
// the field it is assigned to is always overwritten.
QvoSharedString sharedText(Node* node) { return QvoStrUtil::toPtr(textOf(node)); }

// Applies fn to the text of the named child when it is present.
template <typename Fn>
void ifChild(Node* node, const char* name, Fn fn) {
  // An absent child means fn is not called and the target keeps its default. A child that is
  // present but empty does call fn, with an empty string.
  if (Node* c = child(node, name)) fn(textOf(c));
}

QvoSharedString lastPiece(const std::string& text, char separator) {
  // With '/' as separator, "zcs:kzm::123:role/reader" gives "reader". Text without the separator
  // is returned whole, and text ending in it gives an empty string.
  size_t pos = text.rfind(separator);
  return QvoStrUtil::toPtr(pos == std::string::npos ? text : text.substr(pos + 1));
}

}  // namespace

// Writes one Object element for each summary, in list order. A null list gives a document with
// only Quiet, whereas a null entry abandons the whole document and returns null.
QvoSharedString QvdcUtils::buildDeleteMultipleObjectsXml(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                         const QvoObjectSummaryListPtr& objects,
                                                         bool includeVersionIds, const std::string& quiet) {
  // The nodes live in this document's pool, so the tree has to be turned into text by newXmlBuff
  // before the method returns.
  Document doc;
  Node* root = element(doc, "Delete");
  doc.append_node(root);
  root->append_node(element(doc, "Quiet", quiet));
  if (objects != nullptr) {
    for (const auto& object : *objects) {
      if (object == nullptr) {
        // The context is optional. Without one, the null return is the only sign of the failure.
        if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "delete multiple object is null");
        return nullptr;
      }
      Node* entry = element(doc, "Object");
      if (!QvoStrUtil::isEmpty(object->getKey())) entry->append_node(element(doc, "Key", *object->getKey()));
      // A version is written only if the caller asked for versions and this object has one, so a
      // single request can mix entries with and without VersionId.
      if (includeVersionIds && !QvoStrUtil::isEmpty(object->getVersionId())) {
        entry->append_node(element(doc, "VersionId", *object->getVersionId()));
      }
      root->append_node(entry);
    }
  }
  return newXmlBuff(&doc);
}

// Writes the parts in the order of the list, without sorting them by part number. A null list
// gives an empty root element.
QvoSharedString QvdcUtils::buildMultipartsObjectsXml(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                     const QvoObjectPartInfoListPtr& parts) {
  Document doc;
  Node* root = element(doc, "CompleteMultipartUpload");
  doc.append_node(root);
  if (parts != nullptr) {
    // All entries are checked before any is written, which is why the second loop can dereference
    // each part without a test.
    for (const auto& part : *parts) {
      if (part == nullptr) {
        if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "mpu object is null");
        return nullptr;
      }
    }
    for (const auto& part : *parts) {
      Node* entry = element(doc, "Part");
      entry->append_node(element(doc, "PartNumber", std::to_string(part->getPartNum())));
      // A part without an ETag is still listed, with its number alone.
      if (!QvoStrUtil::isEmpty(part->getPartEtag())) entry->append_node(element(doc, "ETag", *part->getPartEtag()));
      root->append_node(entry);
    }
  }
  return newXmlBuff(&doc);
}

// Puts each map entry in a Tag element under TagSet. TagSet is written even for a null or empty
// map, and a tag with an empty value gets a Key but no Value element.
QvoSharedString QvdcUtils::buildPutObjectTaggingXml(const QvoStringPairMapPtr& tags) {
  Document doc;
  Node* root = element(doc, "Tagging");
  doc.append_node(root);
  Node* set = element(doc, "TagSet");
  root->append_node(set);
  if (tags != nullptr) {
    for (const auto& [key, value] : *tags) {
      Node* tag = element(doc, "Tag");
      if (!QvoStrUtil::isEmpty(key)) tag->append_node(element(doc, "Key", *key));
      if (!QvoStrUtil::isEmpty(value)) tag->append_node(element(doc, "Value", *value));
      set->append_node(tag);
    }
  }
  return newXmlBuff(&doc);
}

// Both elements are written whatever the arguments hold, so an unset option shows up as an empty
// element and not as a missing one.
QvoSharedString QvdcUtils::buildBucketConfiguartionXml(const QvoSharedString& storageClass,
                                                       const QvoSharedString& dataRedundancyType) {
  Document doc;
  Node* root = element(doc, "CreateBucketConfiguration");
  doc.append_node(root);
  root->append_node(element(doc, "StorageClass", QvoStrUtil::toStrAllowingEmtpy(storageClass)));
  root->append_node(element(doc, "DataRedundancyType", QvoStrUtil::toStrAllowingEmtpy(dataRedundancyType)));
  return newXmlBuff(&doc);
}

// Builds the inventory document that getInventoryConfiguration can read back; the role and bucket
// names are wrapped in prefixes here and unwrapped there.
QvoSharedString QvdcUtils::buildPutBucketInventoryXml(const std::shared_ptr<QvoBucketInventoryConfiguration>& config) {
  Document doc;
  // An XML declaration has to lead the document, so this node is appended before the root.
  Node* declaration = doc.allocate_node(rapidxml::node_declaration);
  declaration->append_attribute(doc.allocate_attribute("version", "1.0"));
  doc.append_node(declaration);
  Node* root = element(doc, "InventoryConfiguration");
  doc.append_node(root);
  // Stands in for a null config, so the full set of elements is still written from default values.
  // It is a named local because the reference below must stay valid to the end of the method.
  QvoBucketInventoryConfiguration empty;
  const QvoBucketInventoryConfiguration& c = config ? *config : empty;
  auto text = [](const QvoSharedString& s) { return QvoStrUtil::toStrAllowingEmtpy(s); };
  root->append_node(element(doc, "Id", text(c.id)));
  root->append_node(element(doc, "IsEnabled", c.enabled ? "true" : "false"));
  Node* destination = element(doc, "Destination");
  Node* bucket = element(doc, "VOSBucketDestination");
  destination->append_node(bucket);
  bucket->append_node(element(doc, "Format", text(c.format)));
  bucket->append_node(element(doc, "AccountId", text(c.accountId)));
  // Account 123 with role reader becomes "zcs:kzm::123:role/reader". The parser takes the text
  // after the last '/', so a role name containing a slash would not come back whole.
  bucket->append_node(element(doc, "RoleArn", "zcs:kzm::" + text(c.accountId) + ":role/" + text(c.roleName)));
  // A bucket named logs becomes "zcs:vos:::logs", and the parser recovers it as the text after the
  // last ':'.
  bucket->append_node(element(doc, "Bucket", "zcs:vos:::" + text(c.destinationBucket)));
  bucket->append_node(element(doc, "Prefix", text(c.destinationPrefix)));
  if (c.encryption != nullptr) {
    Node* encryption = element(doc, "Encryption");
    // The encryption setting is the name of the child element, not its text: SSE-KMS gives an
    // empty SSE-KMS element inside Encryption. Since element keeps the name pointer as it is, the
    // name is first copied into the pool.
    encryption->append_node(element(doc, doc.allocate_string(c.encryption->c_str(), c.encryption->size() + 1)));
    bucket->append_node(encryption);
  }
  root->append_node(destination);
  Node* schedule = element(doc, "Schedule");
  schedule->append_node(element(doc, "Frequency", text(c.frequency)));
  root->append_node(schedule);
  root->append_node(element(doc, "IncludedObjectVersions", text(c.includedObjectVersions)));
  // A null list leaves OptionalFields out altogether, while an empty list writes the element with
  // nothing in it.
  if (c.optionalFields != nullptr) {
    Node* fields = element(doc, "OptionalFields");
    for (const auto& field : *c.optionalFields) fields->append_node(element(doc, "Field", text(field)));
    root->append_node(fields);
  }
  return newXmlBuff(&doc);
}

// A missing element means not truncated. If it is present, any text other than exactly "false"
// counts as truncated, and that includes empty text.
bool QvdcUtils::getTruncatedFromXml(rapidxml::xml_node<char>* node) {
  Node* truncated = child(node, "IsTruncated");
  return truncated != nullptr && textOf(truncated) != "false";
}

void QvdcUtils::getObjectList(rapidxml::xml_node<char>* node, const QvoObjectSummaryListPtr& list) {
  getObjectListWithKey(node, list, "Contents");
}

// Appends to the list without clearing it, so results from several calls with different element
// names can be gathered in one list. The name must not be null, as it goes straight to strcmp.
void QvdcUtils::getObjectListWithKey(rapidxml::xml_node<char>* node, const QvoObjectSummaryListPtr& list,
                                     const char* name) {
  if (node == nullptr || list == nullptr) return;
  // The element's own name marks an entry as a delete marker; no child element is consulted for
  // it.
  const bool deleteMarker = std::strcmp(name, "DeleteMarker") == 0;
  // Asking for the next sibling by name steps over elements of other kinds, and the matches are
  // appended in document order.
  for (Node* entry = node->first_node(name); entry != nullptr; entry = entry->next_sibling(name)) {
    auto summary = std::make_shared<QvoObjectSummary>();
    parseObjectSummaryCommonElements(entry, summary);
    if (deleteMarker) summary->setIsDeleteMarker(true);
    list->push_back(summary);
  }
}

void QvdcUtils::parseObjectSummaryCommonElements(rapidxml::xml_node<char>* entry,
                                                 const std::shared_ptr<QvoObjectSummary>& summary) {
  if (entry == nullptr || summary == nullptr) return;
  ifChild(entry, "Key", [&](const std::string& t) { summary->setKey(QvoStrUtil::toPtr(t)); });
  // IsLatest is looked at only when the entry has a VersionId. Without one, both fields keep their
  // defaults.
  if (Node* version = child(entry, "VersionId")) {
    summary->setVersionId(sharedText(version));
    ifChild(entry, "IsLatest", [&](const std::string& t) { summary->setIsLatest(t == "true"); });
  }
  ifChild(entry, "Type", [&](const std::string& t) { summary->setType(QvoStrUtil::toPtr(t)); });
  ifChild(entry, "ETag", [&](const std::string& t) { summary->setEtag(QvoStrUtil::toPtr(stripQuotes(t))); });
  // The converted time is multiplied by 1000 before it is stored, so 1700000000 is kept as
  // 1700000000000.
  ifChild(entry, "LastModified",
          [&](const std::string& t) { summary->setLastModified(convertGMTtoTimeStamp(t, kIsoTimeFormat) * 1000); });
  ifChild(entry, "Size", [&](const std::string& t) {
    int64_t size = 0;
    // A size that cannot be parsed is logged and stored as 0, so one bad number does not drop the
    // entry. The reset means nothing depends on what a failed stoll left in the variable.
    if (!QvoStrUtil::stoll(QvoStrUtil::toPtr(t), size)) {
      LOG(ERROR) << "parse size failed " << t;
      size = 0;
    }
    summary->setSize(size);
  });
  ifChild(entry, "StorageClass", [&](const std::string& t) { summary->setStorageClass(QvoStrUtil::toPtr(t)); });
  if (Node* owner = child(entry, "Owner")) {
    ifChild(owner, "ID", [&](const std::string& t) { summary->setOwnerId(QvoStrUtil::toPtr(t)); });
    ifChild(owner, "DisplayName", [&](const std::string& t) { summary->setOwnerDisplayName(QvoStrUtil::toPtr(t)); });
    ifChild(entry, "RestoreInfo", [&](const std::string& t) {
      // The whole text is searched, not compared, because the flag is embedded in a longer value.
      // Text with neither word leaves the status unset.
      if (t.find("true") != std::string::npos) {
        summary->setRestoreStatus(1);
      } else if (t.find("false") != std::string::npos) {
        summary->setRestoreStatus(2);
      }
      // For text such as ongoing-request="false", expiry-date="D", the second piece is "D" in
      // quotes, and D is stored. Requiring exactly two pieces skips text where the marker occurs
      // more than once.
      auto pieces = QvoStrUtil::splitString(t, "expiry-date=");
      if (pieces != nullptr && pieces->size() == 2 && !QvoStrUtil::isEmpty(pieces->at(1))) {
        summary->setRestoreExpires(QvoStrUtil::toPtr(stripQuotes(*pieces->at(1))));
      }
    });
  }
}

// Appends to the caller's list. A CommonPrefixes element without a Prefix is skipped, but an empty
// Prefix still adds an entry.
void QvdcUtils::getCommonPrefix(rapidxml::xml_node<char>* node, const QvoStringsPtr& prefixes) {
  if (node == nullptr || prefixes == nullptr) return;
  for (Node* common = node->first_node("CommonPrefixes"); common != nullptr;
       common = common->next_sibling("CommonPrefixes")) {
    if (Node* prefix = common->first_node("Prefix")) prefixes->push_back(sharedText(prefix));
  }
}

// A null node gives an empty list and not null, so the result can be iterated without a test. An
// Upload with missing children still adds an entry.
QvoObjectListPartResultListPtr QvdcUtils::getUploadList(rapidxml::xml_node<char>* node) {
  auto list = std::make_shared<QvoObjectListPartResultList>();
  if (node == nullptr) return list;
  for (Node* upload = node->first_node("Upload"); upload != nullptr; upload = upload->next_sibling("Upload")) {
    auto entry = std::make_shared<QvoObjectListPartResult>();
    ifChild(upload, "Key", [&](const std::string& t) { entry->setKey(QvoStrUtil::toPtr(t)); });
    ifChild(upload, "UploadId", [&](const std::string& t) { entry->setUploadId(QvoStrUtil::toPtr(stripQuotes(t))); });
    ifChild(upload, "Initiated", [&](const std::string& t) { entry->setInitiated(QvoStrUtil::toPtr(t)); });
    ifChild(upload, "StorageClass", [&](const std::string& t) { entry->setStorageClass(QvoStrUtil::toPtr(t)); });
    list->push_back(entry);
  }
  return list;
}

// Follows getUploadList in returning an empty list for a null node. Parts keep the order they have
// in the document.
QvoObjectPartInfoListPtr QvdcUtils::getPartList(rapidxml::xml_node<char>* node) {
  auto list = std::make_shared<QvoObjectPartInfoList>();
  if (node == nullptr) return list;
  for (Node* part = node->first_node("Part"); part != nullptr; part = part->next_sibling("Part")) {
    auto entry = std::make_shared<QvoObjectPartInfo>();
    ifChild(part, "PartNumber", [&](const std::string& t) {
      int32_t number = 0;
      // Text that is not a number is stored as -1, as it is for Size below. If the element is
      // missing altogether, the field keeps its default instead.
      entry->setPartNum(QvoStrUtil::stoi(QvoStrUtil::toPtr(t), number) ? number : -1);
    });
    ifChild(part, "ETag", [&](const std::string& t) { entry->setPartEtag(QvoStrUtil::toPtr(stripQuotes(t))); });
    ifChild(part, "Size", [&](const std::string& t) {
      int64_t size = 0;
      entry->setPartSize(QvoStrUtil::stoll(QvoStrUtil::toPtr(t), size) ? size : -1);
    });
    list->push_back(entry);
  }
  return list;
}

// If there is no Success element, child passes null on and parseBatchCopyList returns at once,
// leaving the list empty.
QvoBatchCopySummaryListPtr QvdcUtils::getBatchCopySuccessList(rapidxml::xml_node<char>* node) {
  auto list = std::make_shared<QvoBatchCopySummaryList>();
  parseBatchCopyList(child(node, "Success"), list, true);
  return list;
}

// Reads the other half of the same kind of result. Both methods can be called on one node, in
// either order, since neither changes the tree.
QvoBatchCopySummaryListPtr QvdcUtils::getBatchCopyFailedList(rapidxml::xml_node<char>* node) {
  auto list = std::make_shared<QvoBatchCopySummaryList>();
  parseBatchCopyList(child(node, "Failed"), list, false);
  return list;
}

// Handles both lists, as their entries differ in one field: the flag selects ETag for copied
// objects and ErrorStatus for failed ones. The unselected field is never read from the XML.
void QvdcUtils::parseBatchCopyList(rapidxml::xml_node<char>* listNode, const QvoBatchCopySummaryListPtr& list,
                                   bool success) {
  if (listNode == nullptr || list == nullptr) return;
  for (Node* object = listNode->first_node("Object"); object != nullptr; object = object->next_sibling("Object")) {
    auto entry = std::make_shared<QvoBatchCopySummary>();
    ifChild(object, "SourceKey", [&](const std::string& t) { entry->setSourceKey(QvoStrUtil::toPtr(t)); });
    ifChild(object, "TargetKey", [&](const std::string& t) { entry->setTargetKey(QvoStrUtil::toPtr(t)); });
    if (success) {
      ifChild(object, "ETag", [&](const std::string& t) { entry->setETag(QvoStrUtil::toPtr(stripQuotes(t))); });
    } else {
      ifChild(object, "ErrorStatus", [&](const std::string& t) { entry->setErrorStatus(QvoStrUtil::toPtr(t)); });
    }
    list->push_back(entry);
  }
}

QvoObjectDeleteResultListPtr QvdcUtils::getDeleteResult(rapidxml::xml_node<char>* node) {
  auto list = std::make_shared<QvoObjectDeleteResultList>();
  if (node == nullptr) return list;
  for (Node* deleted = node->first_node("Deleted"); deleted != nullptr; deleted = deleted->next_sibling("Deleted")) {
    auto entry = std::make_shared<QvoObjectDeleteResult>();
    ifChild(deleted, "Key", [&](const std::string& t) { entry->setKey(QvoStrUtil::toPtr(t)); });
    // Anything but exactly "false" sets the flag, whereas IsLatest in the object listing needs
    // exactly "true".
    ifChild(deleted, "DeleteMarker", [&](const std::string& t) { entry->setDeleteMarker(t != "false"); });
    ifChild(deleted, "DeleteMarkerVersionId",
            [&](const std::string& t) { entry->setDeleteMarkerVersionId(QvoStrUtil::toPtr(t)); });
    list->push_back(entry);
  }
  return list;
}

// Adds one entry for each Error element, even if some or all of its children are missing; those
// members keep their defaults.
QvdcDeleteErrorList QvdcUtils::getDeleteErrors(rapidxml::xml_node<char>* node) {
  QvdcDeleteErrorList errors;
  if (node == nullptr) return errors;
  for (Node* error = node->first_node("Error"); error != nullptr; error = error->next_sibling("Error")) {
    QvdcDeleteError entry;
    ifChild(error, "Key", [&](const std::string& t) { entry.key = QvoStrUtil::toPtr(t); });
    ifChild(error, "VersionId", [&](const std::string& t) { entry.versionId = QvoStrUtil::toPtr(t); });
    ifChild(error, "Code", [&](const std::string& t) { entry.code = QvoStrUtil::toPtr(t); });
    ifChild(error, "Message", [&](const std::string& t) { entry.message = QvoStrUtil::toPtr(t); });
    errors.push_back(std::move(entry));
  }
  return errors;
}

// Works out the failures as the requested objects whose key was not reported deleted. With b, a, c
// requested and a, x reported, the result is b, c. Matching uses the key alone, not the version.
QvoObjectSummaryListPtr QvdcUtils::getFailedDeleteResult(const QvoObjectSummaryListPtr& requested,
                                                         const QvoObjectDeleteResultListPtr& deleted, bool quiet) {
  auto failed = std::make_shared<QvoObjectSummaryList>();
  // In quiet mode the result is empty whatever was deleted, so an empty list must not be read as
  // proof that every delete succeeded.
  if (quiet || requested == nullptr) return failed;
  // With nothing reported as deleted, every requested object counts as failed. This path returns
  // before the sort, so it keeps the caller's order.
  if (deleted == nullptr || deleted->empty()) {
    *failed = *requested;
    return failed;
  }
  auto keyOf = [](const QvoSharedString& key) { return key ? *key : std::string(); };
  // Sorted as a copy: the caller's list keeps its order.
  QvoObjectSummaryList ordered(*requested);
  // A null entry or null key sorts as an empty string, which puts it first. The failures therefore
  // come out in ascending key order; the order among equal keys is not fixed.
  std::sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
    return keyOf(a ? a->getKey() : nullptr) < keyOf(b ? b->getKey() : nullptr);
  });
  // A reported key that was never requested does not make later requested keys count as failed.
  std::set<std::string> deletedKeys;
  for (const auto& result : *deleted) {
    if (result) deletedKeys.insert(keyOf(result->getKey()));
  }
  for (const auto& object : ordered) {
    // Null entries are passed on as failed, so callers must be ready for null pointers in the
    // result.
    if (object == nullptr || deletedKeys.count(keyOf(object->getKey())) == 0) failed->push_back(object);
  }
  return failed;
}

// A null node gives null, but a node without a TagSet gives an empty map, so the caller can tell
// no answer from no tags.
QvoStringPairMapPtr QvdcUtils::getObjectTaggingList(rapidxml::xml_node<char>* node) {
  if (node == nullptr) return nullptr;
  auto tags = std::make_shared<QvoStringPairMap>();
  Node* set = child(node, "TagSet");
  if (set == nullptr) return tags;
  for (Node* tag = set->first_node("Tag"); tag != nullptr; tag = tag->next_sibling("Tag")) {
    Node* key = child(tag, "Key");
    Node* value = child(tag, "Value");
    if (key == nullptr || value == nullptr) continue;
    QvoSharedString decodedKey;
    QvoSharedString decodedValue;
    // Key and value are URL-decoded. If either cannot be decoded, that tag is left out and the
    // rest are still returned.
    if (urlDecode(sharedText(key), decodedKey) != 0 || urlDecode(sharedText(value), decodedValue) != 0) continue;
    tags->emplace(decodedKey, decodedValue);
  }
  return tags;
}

// Returns a configuration even for a null node, because the lookups accept null. The caller has to
// check for itself whether the element was there.
std::shared_ptr<QvoBucketInventoryConfiguration> QvdcUtils::getInventoryConfiguration(rapidxml::xml_node<char>* node) {
  auto config = std::make_shared<QvoBucketInventoryConfiguration>();
  config->id = sharedText(child(node, "Id"));
  config->enabled = QvoStrUtil::equalsIgnoreCase(textOf(child(node, "IsEnabled")), "true");
  if (Node* filter = child(node, "Filter")) config->filterPrefix = sharedText(child(filter, "Prefix"));
  if (Node* bucket = child(child(node, "Destination"), "VOSBucketDestination")) {
    config->accountId = sharedText(child(bucket, "AccountId"));
    config->roleName = lastPiece(textOf(child(bucket, "RoleArn")), '/');
    config->format = sharedText(child(bucket, "Format"));
    config->destinationBucket = lastPiece(textOf(child(bucket, "Bucket")), ':');
    config->destinationPrefix = sharedText(child(bucket, "Prefix"));
    if (Node* encryption = child(bucket, "Encryption")) {
      // The encryption type is read from the name of the child element, the reverse of what the
      // builder writes. If neither name is found, the field is left untouched.
      if (child(encryption, "SSE-VOS") != nullptr) {
        config->encryption = QvoStrUtil::toPtr("SSE-VOS");
      } else if (child(encryption, "SSE-KMS") != nullptr) {
        config->encryption = QvoStrUtil::toPtr("SSE-KMS");
      }
    }
  }
  if (Node* schedule = child(node, "Schedule")) config->frequency = sharedText(child(schedule, "Frequency"));
  config->includedObjectVersions = sharedText(child(node, "IncludedObjectVersions"));
  if (Node* fields = child(node, "OptionalFields")) {
    config->optionalFields = QvoStrUtil::makeStrings();
    for (Node* field = fields->first_node(); field != nullptr; field = field->next_sibling()) {
      // Fields are accepted whatever their element name. The type test is needed because RapidXML
      // also lists text as child nodes.
      if (field->type() == rapidxml::node_element) config->optionalFields->push_back(sharedText(field));
    }
  }
  return config;
}

// Expects the parent of BucketLoggingStatus, such as the parsed document, and not that element
// itself.
void QvdcUtils::getBucketLoggingStatus(rapidxml::xml_node<char>* node, QvoSharedString& targetBucket,
                                       QvoSharedString& targetPrefix) {
  // Both outputs are cleared first, so a response without LoggingEnabled leaves them null instead
  // of keeping values from an earlier call.
  targetBucket = nullptr;
  targetPrefix = nullptr;
  Node* enabled = child(child(node, "BucketLoggingStatus"), "LoggingEnabled");
  if (enabled == nullptr) return;
  targetBucket = sharedText(child(enabled, "TargetBucket"));
  targetPrefix = sharedText(child(enabled, "TargetPrefix"));
}
