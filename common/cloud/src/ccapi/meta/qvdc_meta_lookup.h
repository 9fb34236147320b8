// Steps shared by the metadata calls that look a path up before changing it (tagging, metadata,
// owner, permission, restore, unarchive), beside the status lookup they share with the read
// calls: the lookup's start values, the record of what it found, and the rewrite of the file-metadata record kept in the object's user metadata.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ccapi/meta/qvdc_status_lookup.h"
#include "ccapi/object/qvdc_object_call_support.h"
#include "core/qvo_str_util.h"

class QvdcGetFileStatusInnerResponse;
class QvoFileMetaInfo;
class QvoOptions;

namespace qvdc_meta {

// Start values (extended on, the store's list type) replaced by the record's keys as settle
// does; `other` sees every other key.
StatusSettings settleForStore(const qvdc_object::CallSetup& setup, const QvoOptions& options,
                              const std::function<bool(const std::string& key)>& other = {});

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
