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

  // Paths and object keys. Every result is a new string unless said otherwise.
  // "/" gives ""; one leading "/" goes; anything else is returned as given. Not null.
  static QvoSharedString pathToVosPath(const QvoSharedString& path);
  // The pieces of pathToVosPath between "/", trimmed, empty pieces dropped.
  static QvoStringsPtr getComponents(const QvoSharedString& path);
  // Match of a name against a component ending in "*": a pattern of 0 or 1 character accepts
  // everything; otherwise the name must start with the pattern without its last character.
  static bool acceptPath(const QvoSharedString& name, const QvoSharedString& pattern);
  // Trailing "/" removed ("/" and all-slash paths give "/"); null or empty gives "".
  static QvoSharedString pathToLegalPath(const QvoSharedString& path);
  // "/" appended when missing; null or empty gives "".
  static QvoSharedString maybeAddTrailingSlash(const QvoSharedString& path);
  // The S3 folder marker key: one trailing "/" removed, then "_$folder$"; null, "" and "/" give "".
  static QvoSharedString maybeAddS3FolderTrailingSlash(const QvoSharedString& path);
  // True for null or empty, else whether the last character is "/".
  static bool hasTrailingSlash(const QvoSharedString& path);
  // The parent directory; "/" when there is none.
  static QvoSharedString getParent(const QvoSharedString& path);
  // The last section after removing trailing "/" from the caller's string itself (in place);
  // "" when the path has no "/" or is "/".
  static QvoSharedString getLastSection(const QvoSharedString& path);

  // 36-character random UUID text.
  static QvoSharedString getUuid();
  // Raw 16-byte MD5 digest.
  static QvoSharedString md5(const char* data, size_t length) { return QvdcObjectUtils::md5(data, length); }
  // The current time as "Mon, 02 Jan 2023 10:00:00 GMT".
  static QvoSharedString getGmtStrTime() { return QvdcObjectUtils::getGmtStrTime(0); }
  // "Standard" 0, "IA" 1, "Archive" 2, "ColdArchive" 3, "DeepColdArchive" 4; anything else 0.
  static int32_t getStorageClass(const QvoSharedString& name);
  // 1 and 2 stay; anything else is 0.
  static int32_t vosConvert2RestoreStatus(int32_t state) { return state == 1 || state == 2 ? state : 0; }

  // Splits a URI authority into bucket and endpoint: known vendor hosts at the first ".", AWS
  // hosts before their regional S3 suffix, anything else is all bucket with an empty endpoint.
  static void parseAuthority(const QvoSharedString& authority, QvoSharedString& bucket, QvoSharedString& endpoint);
  // Host classifiers; false for null or empty. "Ends with" needs something before the domain.
  static bool isCorvaneVosEndpoint(const QvoSharedString& host);
  static bool isTencentCosEndpoint(const QvoSharedString& host);
  static bool isHuaweiObsEndpoint(const QvoSharedString& host);
  static bool isGoogleEndpoint(const QvoSharedString& host);
  static bool isAmazonEndpoint(const QvoSharedString& host);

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
  // The requested objects the reply did not report deleted, in key order; the requested list is
  // left as given. Quiet replies list no deleted keys: then only the reply's errors tell failures.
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
