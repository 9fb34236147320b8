// Helpers of the vendor dialect (Vos): the shared encodings and digests plus Base64 decoding, the
// sub-resource list and canonical query texts, and the region of a vendor endpoint.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/qvdc_object_utils.h"

class QvdcStoreHandleCtx;
class QvoFileMetaInfo;

class QvdcVosUtils : public QvdcObjectUtils {
 public:
  // Returns the decoded byte count or -1 (null buffer or text), -2 (bad character, misplaced "=",
  // 1 to 3 characters after the last group), -3 (bytes plus a terminating zero do not fit;
  // capacity 0 means unlimited). On -2 and -3 the first output byte is 0.
  static int base64Decode(unsigned char* out, const char* text, int n, int capacity);
  static QvoSharedString encodeSymlinkTarget(const QvoSharedString& target) { return urlEncode(target, ""); }

  static int64_t convertGMTtoTimeStamp(const std::string& text, const std::string& format) {
    return QvdcObjectUtils::convertGMTtoTimeStamp(text, format);
  }

  // The 39 sub-resource names, compared exactly.
  static bool isSubResources(const std::string& name);
  // Sub-resource text (subResourcesOnly) or parameter text: sorted, percent-encoded pairs, the
  // first one behind `firstSeparator`. An append with a position gives "?append&position=N" alone.
  static QvoSharedString buildQueryParams(const QvdcQueryParams& params, bool subResourcesOnly, char firstSeparator);
  // V4 canonical query: names keep "/", ordered by encoded name, "=" only before a non-empty value.
  static QvoSharedString buildQueryParamsV4(const QvdcQueryParams& params);

  // File metadata kept in the user-metadata header "x-vos-meta-tarvo": Base64 of a compact JSON
  // object. A null record gives "". Encoding cannot fail.
  static QvoSharedString fileMetaInfoToJsonString(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                  const std::shared_ptr<QvoFileMetaInfo>& meta);
  // Never null; on failure ctx holds 4120 (not Base64) or 4001 (not JSON) and the record the
  // defaults. Members of another type than expected are skipped.
  static std::shared_ptr<QvoFileMetaInfo> fileMetaInfoFromJsonString(const std::shared_ptr<QvdcStoreHandleCtx>& ctx,
                                                                      const QvoSharedString& text);

  // Request bodies: "Copy" with one "Object" (SourceKey, TargetKey) per pair; "RestoreRequest"
  // with Days (when not 0) and JobParameters/Tier (when a tier is given);
  // "ArchiveDirectReadConfiguration" with Enabled.
  static QvoSharedString buildBatchCopyObjectsXml(const QvoStringPairMapPtr& pairs);
  static QvoSharedString buildRestoreObjectXml(int32_t days, const QvoSharedString& tier);
  static QvoSharedString buildPutArchiveDirectReadXml(bool enabled);
  // 1 "QVO_RESTORE_STATUS_RESTORING", 2 "QVO_RESTORE_STATUS_COMPLETED", else "..._UNKNOWN".
  static QvoSharedString getRestoreStatusString(int32_t status);

  // Region of a vendor endpoint host; empty when no form matches.
  static QvoSharedString getRegionFromEndpoint(const QvoSharedString& host);
  static QvoSharedString getVosRegionFromOndrelEndpoint(const QvoSharedString& host);
  static QvoSharedString getVosRegionFromIncEndpoint(const QvoSharedString& host);
};
