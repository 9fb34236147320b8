// Dialect-neutral helpers of the object store: URL decoding, date parsing, and the XML request
// bodies and reply readers shared by both dialects. Stateless; all operations are static.
// Readers take a node of a document the caller parsed in place; writers return printed text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object/qvdc_object_utils.h"
#include "core/qvo_object_entries.h"
#include "core/qvo_object_records.h"
#include "core/qvo_object_summary.h"

class QvdcStoreHandleCtx;

// One per-key failure of a DeleteMultipleObjects reply.
struct QvdcDeleteError {
  QvoSharedString key;
  QvoSharedString versionId;
  QvoSharedString code;
  QvoSharedString message;
};
using QvdcDeleteErrorList = std::vector<QvdcDeleteError>;

class QvdcUtils {
 public:
  QvdcUtils() = delete;

  // "%XX" (either case) becomes the byte, "+" a blank; returns the bytes written (zero-terminated
  // output) or -1 for a malformed escape. The shared-string form replaces out only on success.
  static int64_t urlDecode(const char* in, char* out);
  static int32_t urlDecode(const QvoSharedString& in, QvoSharedString& out);
  // Seconds since the epoch in UTC, 0 (logged) when the text does not parse.
  static int64_t convertGMTtoTimeStamp(const std::string& text, const std::string& format);

  // Request bodies.
  static QvoSharedString buildDeleteMultipleObjectsXml(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                       const QvoObjectSummaryListPtr& objects, bool includeVersionIds,
                                                       const std::string& quiet);
  static QvoSharedString buildMultipartsObjectsXml(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                   const QvoObjectPartInfoListPtr& parts);
  static QvoSharedString buildPutObjectTaggingXml(const QvoStringPairMapPtr& tags);
  static QvoSharedString buildBucketConfiguartionXml(const QvoSharedString& storageClass,
                                                     const QvoSharedString& dataRedundancyType);
  static QvoSharedString buildPutBucketInventoryXml(const std::shared_ptr<QvoBucketInventoryConfiguration>& config);
  static QvoSharedString newXmlBuff(rapidxml::xml_document<char>* document) {
    return QvdcObjectUtils::newXmlBuff(document);
  }

  // Reply readers.
  static QvoSharedString getXmlNodeValue(rapidxml::xml_node<char>* node, const char* name) {
    return QvdcObjectUtils::getXmlNodeValue(node, name);
  }
  // True when an "IsTruncated" child holds anything but exactly "false".
  static bool getTruncatedFromXml(rapidxml::xml_node<char>* node);
  static void getObjectList(rapidxml::xml_node<char>* node, const QvoObjectSummaryListPtr& list);
  static void getObjectListWithKey(rapidxml::xml_node<char>* node, const QvoObjectSummaryListPtr& list,
                                   const char* name);
  static void parseObjectSummaryCommonElements(rapidxml::xml_node<char>* entry,
                                               const std::shared_ptr<QvoObjectSummary>& summary);
  static void getCommonPrefix(rapidxml::xml_node<char>* node, const QvoStringsPtr& prefixes);
  static QvoObjectListPartResultListPtr getUploadList(rapidxml::xml_node<char>* node);
  static QvoObjectPartInfoListPtr getPartList(rapidxml::xml_node<char>* node);
  static QvoBatchCopySummaryListPtr getBatchCopySuccessList(rapidxml::xml_node<char>* node);
  static QvoBatchCopySummaryListPtr getBatchCopyFailedList(rapidxml::xml_node<char>* node);
  static void parseBatchCopyList(rapidxml::xml_node<char>* listNode, const QvoBatchCopySummaryListPtr& list,
                                 bool success);
  static QvoObjectDeleteResultListPtr getDeleteResult(rapidxml::xml_node<char>* node);
  // The "Error" entries of a DeleteMultipleObjects reply (quiet or not).
  static QvdcDeleteErrorList getDeleteErrors(rapidxml::xml_node<char>* node);
  // The requested objects the reply did not report deleted; the requested list is sorted by key
  // in place. Quiet replies list no deleted keys: then only the reply's errors tell failures.
  static QvoObjectSummaryListPtr getFailedDeleteResult(const QvoObjectSummaryListPtr& requested,
                                                       const QvoObjectDeleteResultListPtr& deleted, bool quiet);
  static QvoStringPairMapPtr getObjectTaggingList(rapidxml::xml_node<char>* node);
  static std::shared_ptr<QvoBucketInventoryConfiguration> getInventoryConfiguration(rapidxml::xml_node<char>* node);
  static void getBucketLoggingStatus(rapidxml::xml_node<char>* node, QvoSharedString& targetBucket,
                                     QvoSharedString& targetPrefix);
  static QvoSharedString getHeaderStr(QvdcHeaderMap& headers, const std::string& name, const QvoSharedString& def) {
    return QvdcObjectUtils::getHeaderStr(headers, name, def);
  }
  static int64_t getHeaderInt64(const QvdcHeaderMap& headers, const std::string& name) {
    return QvdcObjectUtils::getHeaderInt64(headers, name);
  }

  // A text longer than 2 characters that starts with a double quote loses its first and last
  // character.
  static std::string stripQuotes(std::string text);
};
