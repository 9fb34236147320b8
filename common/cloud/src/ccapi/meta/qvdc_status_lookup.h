// The status probe of one path shared by the metadata calls: its four settings, the per-call keys
// that replace them, and one run of the directory-level status lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ccapi/object/qvdc_object_call_support.h"
#include "core/qvo_str_util.h"

class QvdcGetFileStatusInnerResponse;
class QvoOptions;
class QvoPath;

namespace qvdc_meta {

struct StatusSettings {
  bool versions = false;
  bool lsExtended = true;
  bool skipListCheck = false;
  int32_t listType = 1;
  QvoSharedString blockToken;  // vendor: sent with the object and marker probes; a secret
};

// Replaces the start values in `settings` by the record's per-call keys "QVO_LIST_OPTS_VERSIONS",
// "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "QVO_GET_FILE_STATUS_OPTS_SKIP_LIST_CHECK" (booleans,
// false for an invalid text) and "QVO_LIST_OPTS_TYPE" (1 for an invalid text); `other` sees every
// other key and returns false for one it does not know either (without it, all are unknown).
void settle(const QvoOptions& options, StatusSettings& settings,
            const std::function<bool(const std::string& key)>& other = {});

// The status of `key` in `bucket`; null, with the lookup's status in the setup's context, when it
// failed (3001 when nothing is found).
std::shared_ptr<QvdcGetFileStatusInnerResponse> lookUp(const qvdc_object::CallSetup& setup,
                                                       const QvoSharedString& bucket, const QvoSharedString& key,
                                                       const StatusSettings& settings);

// The target key of the symbolic link `key`; null, with the request's status in the context, when
// it could not be read (4120 for an empty target, which would name the bucket's root).
QvoSharedString linkTarget(const qvdc_object::CallSetup& setup, const QvoSharedString& bucket,
                           const QvoSharedString& key);

// The URI of a link's target: the scheme and bucket of `url`, the path "/" + target.
std::shared_ptr<QvoPath> linkUri(QvoPath& url, const QvoSharedString& target);

// Writes the failure line "Failed to <operation> <key> files from bucket <bucket>, errorCode: ...".
void logFailure(const qvdc_object::CallSetup& setup, const char* operation, const QvoSharedString& key,
                const QvoSharedString& bucket);

inline const char* text(const QvoSharedString& s) { return QvoStrUtil::toPrint(s); }

}  // namespace qvdc_meta
