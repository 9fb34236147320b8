// Steps shared by the metadata calls that look a path up before changing it (tagging, metadata,
// owner, permission, restore, unarchive): the four per-call keys that tune the lookup, the lookup
// itself, and the rewrite of the file-metadata record kept in the object's user metadata.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ccapi/object/qvdc_object_call_support.h"
#include "core/qvo_str_util.h"

class QvdcGetFileStatusInnerResponse;
class QvoFileMetaInfo;
class QvoOptions;

namespace qvdc_meta {

struct LookupSettings {
  bool versions = false;
  bool lsExtended = true;
  int32_t listType = 1;
  bool skipListCheck = false;
};

// Start values (extended on, the store's list type), then the record's keys in key order:
// "QVO_LIST_OPTS_VERSIONS", "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "QVO_LIST_OPTS_TYPE" and
// "QVO_GET_FILE_STATUS_OPTS_SKIP_LIST_CHECK" replace their value (an invalid text gives false,
// or 1 for the list type); `other` sees every other key and returns false for one it does not
// know either.
LookupSettings settle(const qvdc_object::CallSetup& setup, const QvoOptions& options,
                      const std::function<bool(const std::string& key)>& other = {});

// The directory-level status of the key; null, with the lookup's status in the context, when it
// failed.
std::shared_ptr<QvdcGetFileStatusInnerResponse> lookUp(const qvdc_object::CallSetup& setup,
                                                       const QvoSharedString& bucket, const QvoSharedString& key,
                                                       const LookupSettings& how);

// The record a lookup found, or for a directory on S3 (whose lookup reads only the
// "<key>_$folder$" marker or a listing) the record of its "<key>/" marker, which the marker
// writes carry; null when there is none.
std::shared_ptr<QvoFileMetaInfo> recordOf(const qvdc_object::CallSetup& setup, const QvoSharedString& bucket,
                                          const QvoSharedString& key, const QvdcGetFileStatusInnerResponse& found);

// Writes `record` back onto the path: a directory's marker is written again (no parent is
// made), any other object is copied onto itself with the record and the CRC-32 text it had, so
// its data and checksum stay. The outcome is the status of the context.
void rewriteRecord(const qvdc_object::CallSetup& setup, const QvoSharedString& bucket, const QvoSharedString& key,
                   const QvdcGetFileStatusInnerResponse& found, const std::shared_ptr<QvoFileMetaInfo>& record);

// ", errorCode: <code>, errorMessage: <message>" of the context.
std::string failureText(const qvdc_object::CallSetup& setup);

}  // namespace qvdc_meta
