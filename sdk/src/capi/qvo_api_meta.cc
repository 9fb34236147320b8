// Namespace exports beyond the core ones: content summary, permission, owner, times, truncate,
// concat, checksum, server defaults, lease recovery, closed check, corrupt-block listing, and the
// metadata, symbolic-link, mknod and fallocate exports.
//
// Each operation has one argument setter shared by its synchronous export and its asynchronous
// twin, so both fill the options record identically.
#include <cstdint>
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_file_checksum.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_file_status.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_namespace_records.h"
#include "qvo_api.h"

namespace {

using qvocapi::text;

// Expands to two arguments at once, the options member and the call member of one operation:
// QVO_META(truncate) becomes &QvoMetaOperation::truncateOptions, &QvoMetaOperation::truncateCall.
// Naming the operation once keeps the pair from being mixed, and a name that lacks either member
// fails to compile.
#define QVO_META(op) &QvoMetaOperation::op##Options, &QvoMetaOperation::op##Call

// Generic over the call type, so one converter serves each boolean operation below, in both its
// synchronous and its asynchronous export. The explicit return type fixes the result as bool
// whatever getResult() returns.
auto boolResult = [](auto& call) -> bool { return call.getResult(); };

// H appears in no parameter and so cannot be deduced; each use has to name the handle type. The
// lambda returned captures nothing, so it can be kept for a result that arrives after the export
// has returned.
template <typename H>
auto handleResult() {
  return [](auto& call) { return qvocapi::newHandleOrNull<H>(call.getResult()); };
}

// The text is copied to the heap because a C caller gets a bare char*, which must stay valid after
// the call object and its result are gone.
auto linkTargetText = [](QvoGetLinkTargetCall& call) { return qvocapi::heapCopy(call.getResult()); };

// Call must be spelled out, while Convert is deduced from the argument, as in
// boolSlot<QvoSetOwnerCall>(boolResult). The boolean operations here all report through the single
// boolCallback member, so the host tells them apart by its own registration, not by the slot.
template <typename Call, typename Convert>
auto boolSlot(Convert convert) {
  return qvocapi::toSlot<Call>(&QvoOptionsWithCallback::boolCallback, convert);
}

// ---- argument setters ----------------------------------------------------------------------------

auto pathOnly(const char* path) {
  // Takes the base options type, so one setter fits the operations that need only a path. It
  // captures the pointer and not the characters: it has to run while the host's string is still
  // valid.
  return [path](QvoPathedOptions& o) { o.setPath(text(path)); };
}

auto contentSummaryArgs(const char* path, bool recursive) {
  // Captures by value because the lambda outlives this function's parameters; capturing by
  // reference would leave it reading dead variables. The other setters that use [=] rely on the
  // same rule.
  return [=](QvoGetContentSummaryOptions& o) {
    o.setPath(text(path));
    o.setRecursive(recursive);
  };
}

auto permissionArgs(const char* path, short permission) {
  return [=](QvoSetPermissionOptions& o) {
    o.setPath(text(path));
    // The permission is passed on as given, with no mask or range check at this layer.
    o.setPermission(permission);
  };
}

// The three strings have the same type, so swapping user and group in a call still compiles; keep
// the order path, user, group here and in both exports.
auto ownerArgs(const char* path, const char* user, const char* group) {
  return [=](QvoSetOwnerOptions& o) {
    o.setPath(text(path));
    // User and group are both set unconditionally, unlike the marker in corruptBlocksArgs, which
    // is skipped when null.
    o.setUser(text(user));
    o.setGroup(text(group));
  };
}

// Both times are int64_t and the modification time comes first. A swapped pair would compile and
// exchange the two values without any error.
auto timesArgs(const char* path, int64_t modificationTime, int64_t accessTime) {
  return [=](QvoSetTimesOptions& o) {
    o.setPath(text(path));
    o.setModificationTime(modificationTime);
    o.setAccessTime(accessTime);
  };
}

auto truncateArgs(const char* path, int64_t length) {
  return [=](QvoTruncateOptions& o) {
    o.setPath(text(path));
    // The length in the C signature is the record's size, that is, the length the file is to have
    // and not a number of bytes to cut off.
    o.setSize(length);
  };
}

// The options record shares the host's list; a null list leaves the sources absent.
auto concatArgs(const char* target, qvo_concat_source_list_t sources) {
  return [=](QvoConcatOptions& o) {
    o.setPath(text(target));
    // The handle is resolved when the setter runs, not when concatArgs is called, so it must still
    // be live at that point. The record then shares the list, and a later change to that list by
    // the host is visible through the record too.
    if (sources != nullptr) o.setSources(qvocapi::object<QvoConcatSourceList>(sources));
  };
}

auto checksumArgs(const char* path, signed char checksumType) {
  return [=](QvoGetFileChecksumOptions& o) {
    o.setPath(text(path));
    // Any signed char value goes through unchanged; nothing is clamped or rejected here.
    o.setChecksumType(checksumType);
  };
}

// A null marker stays absent; any other marker, the empty one included, is stored as text.
auto corruptBlocksArgs(const char* path, const char* marker, int maxKeys) {
  return [=](QvoGetListingCorruptFileBlocksOptions& o) {
    o.setPath(text(path));
    if (marker != nullptr) o.setMarker(text(marker));
    // The limit is set even when the marker is not, and is passed on without a check for zero or
    // negative values.
    o.setMaxKeys(maxKeys);
  };
}

// The options record shares the host's meta-info record.
auto setMetaArgs(const char* path, qvo_file_meta_info_t meta) {
  return [=](QvoSetMetaOptions& o) {
    o.setPath(text(path));
    // Resolved when the setter runs, so the host's handle has to be live until then.
    o.setMetaInfo(qvocapi::object<QvoFileMetaInfo>(meta));
  };
}

// The link is the record's path as well.
auto symlinkArgs(const char* target, const char* link, bool createParent) {
  return [=](QvoCreateSymlinkOptions& o) {
    // Target and link are both plain strings, so their order matters: target is what the link
    // points to, link is the place where it is created.
    o.setTarget(text(target));
    o.setLink(text(link));
    o.setCreateParent(createParent);
  };
}

auto mknodArgs(const char* path, short permission) {
  return [=](QvoMknodOptions& o) {
    o.setPath(text(path));
    o.setPermission(permission);
  };
}

// Offset and length share a type and can be swapped without a compile error. They describe a start
// and a byte count, not a start and an end: offset 4096 with length 8192 covers bytes 4096 to
// 12287.
auto fallocateArgs(const char* path, int64_t offset, int64_t length, int flag) {
  return [=](QvoFallocateOptions& o) {
    o.setPath(text(path));
    o.setOffset(offset);
    o.setLength(length);
    o.setFlag(flag);
  };
}

}  // namespace

extern "C" {

// ---- content summary, permission, owner, times, truncate, concat ---------------------------------

qvo_content_summary_t qvo_getContentSummary(qvo_handle_ctx_t ctx, const char* path, bool recursive,
                                            qvo_options_t options) {
  // The pattern of the synchronous exports: the member pair selects the operation, the setter
  // fills its options, the converter turns the finished call into the return value, and the last
  // argument is the value to return when there is no result. The cast gives that null the handle
  // type instead of std::nullptr_t.
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getContentSummary),
                          contentSummaryArgs(path, recursive), handleResult<qvo_content_summary_t>(),
                          static_cast<qvo_content_summary_t>(nullptr));
}

bool qvo_setPermission(qvo_handle_ctx_t ctx, const char* path, short permission, qvo_options_t options) {
  // The fallback false equals a negative result, so the return value alone does not tell a failed
  // call from one that answered false; the same holds for the other boolean exports.
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(setPermission), permissionArgs(path, permission),
                          boolResult, false);
}

bool qvo_setOwner(qvo_handle_ctx_t ctx, const char* path, const char* user, const char* group,
                  qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(setOwner), ownerArgs(path, user, group), boolResult,
                          false);
}

bool qvo_setTimes(qvo_handle_ctx_t ctx, const char* path, int64_t modificationTime, int64_t accessTime,
                  qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(setTimes),
                          timesArgs(path, modificationTime, accessTime), boolResult, false);
}

bool qvo_truncate(qvo_handle_ctx_t ctx, const char* path, int64_t length, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(truncate), truncateArgs(path, length), boolResult,
                          false);
}

bool qvo_concat(qvo_handle_ctx_t ctx, const char* target, qvo_concat_source_list_t sources, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(concat), concatArgs(target, sources), boolResult,
                          false);
}

qvo_operation_call_t qvo_getContentSummaryAsync(qvo_handle_ctx_t ctx, const char* path, bool recursive,
                                                qvo_options_t options) {
  // The pattern of the asynchronous exports: the same member pair and setter as the synchronous
  // twin, but the converter goes into a slot together with the callback member that is to receive
  // its value. There is no fallback argument, since the export returns the call and not the
  // result.
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(getContentSummary),
                           contentSummaryArgs(path, recursive),
                           qvocapi::toSlot<QvoGetContentSummaryCall>(&QvoOptionsWithCallback::contentSummaryCallback,
                                                                     handleResult<qvo_content_summary_t>()));
}

qvo_operation_call_t qvo_setPermissionAsync(qvo_handle_ctx_t ctx, const char* path, short permission,
                                            qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(setPermission), permissionArgs(path, permission),
                           boolSlot<QvoSetPermissionCall>(boolResult));
}

qvo_operation_call_t qvo_setOwnerAsync(qvo_handle_ctx_t ctx, const char* path, const char* user, const char* group,
                                       qvo_options_t options) {
  // Uses the same ownerArgs as qvo_setOwner; a change to how the fields are filled belongs in the
  // setter, so that both exports keep agreeing.
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(setOwner), ownerArgs(path, user, group),
                           boolSlot<QvoSetOwnerCall>(boolResult));
}

qvo_operation_call_t qvo_setTimesAsync(qvo_handle_ctx_t ctx, const char* path, int64_t modificationTime,
                                       int64_t accessTime, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(setTimes),
                           timesArgs(path, modificationTime, accessTime), boolSlot<QvoSetTimesCall>(boolResult));
}

qvo_operation_call_t qvo_truncateAsync(qvo_handle_ctx_t ctx, const char* path, int64_t length,
                                       qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(truncate), truncateArgs(path, length),
                           boolSlot<QvoTruncateCall>(boolResult));
}

qvo_operation_call_t qvo_concatAsync(qvo_handle_ctx_t ctx, const char* target, qvo_concat_source_list_t sources,
                                     qvo_options_t options) {
  // The call shares the source list rather than copying its entries, so the host should not alter
  // the list while the call is running.
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(concat), concatArgs(target, sources),
                           boolSlot<QvoConcatCall>(boolResult));
}

// ---- checksum, server defaults, lease, closed check, corrupt blocks ------------------------------

qvo_file_checksum_t qvo_getFileChecksum(qvo_handle_ctx_t ctx, const char* path, signed char checksumType,
                                        qvo_options_t options) {
  // The handle type is named twice, in the converter and in the cast of the fallback, and the two
  // must match for the export to have one return type.
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getFileChecksum), checksumArgs(path, checksumType),
                          handleResult<qvo_file_checksum_t>(), static_cast<qvo_file_checksum_t>(nullptr));
}

qvo_server_defaults_t qvo_getServerDefaults(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getServerDefaults), pathOnly(path),
                          handleResult<qvo_server_defaults_t>(), static_cast<qvo_server_defaults_t>(nullptr));
}

bool qvo_recoverLease(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  // The boolean is the operation's own result, passed through unchanged.
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(recoverLease), pathOnly(path), boolResult, false);
}

bool qvo_isFileClosed(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(isFileClosed), pathOnly(path), boolResult, false);
}

qvo_listing_corrupt_file_blocks_result_t qvo_getListingCorruptFileBlocks(qvo_handle_ctx_t ctx, const char* path,
                                                                         const char* marker, int maxKeys,
                                                                         qvo_options_t options) {
  // To list page by page, the first request passes a null marker, which leaves the field unset;
  // later requests pass a marker to continue from.
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getListingCorruptFileBlocks),
                          corruptBlocksArgs(path, marker, maxKeys),
                          handleResult<qvo_listing_corrupt_file_blocks_result_t>(),
                          static_cast<qvo_listing_corrupt_file_blocks_result_t>(nullptr));
}

qvo_operation_call_t qvo_getFileChecksumAsync(qvo_handle_ctx_t ctx, const char* path, signed char checksumType,
                                              qvo_options_t options) {
  // The callback member has to accept the handle type that the converter produces; a mismatch
  // between fileChecksumCallback and qvo_file_checksum_t would be a wrong pairing of the two
  // arguments to toSlot.
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(getFileChecksum), checksumArgs(path, checksumType),
                           qvocapi::toSlot<QvoGetFileChecksumCall>(&QvoOptionsWithCallback::fileChecksumCallback,
                                                                   handleResult<qvo_file_checksum_t>()));
}

qvo_operation_call_t qvo_getServerDefaultsAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(getServerDefaults), pathOnly(path),
                           qvocapi::toSlot<QvoGetServerDefaultsCall>(&QvoOptionsWithCallback::serverDefaultsCallback,
                                                                     handleResult<qvo_server_defaults_t>()));
}

qvo_operation_call_t qvo_recoverLeaseAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(recoverLease), pathOnly(path),
                           boolSlot<QvoRecoverLeaseCall>(boolResult));
}

qvo_operation_call_t qvo_isFileClosedAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(isFileClosed), pathOnly(path),
                           boolSlot<QvoIsFileClosedCall>(boolResult));
}

qvo_operation_call_t qvo_getListingCorruptFileBlocksAsync(qvo_handle_ctx_t ctx, const char* path, const char* marker,
                                                          int maxKeys, qvo_options_t options) {
  // The marker and path are captured as pointers inside corruptBlocksArgs, so both strings must be
  // valid while the options are being filled.
  return qvocapi::runAsync(
      QVO_CAPI_HERE, ctx, options, QVO_META(getListingCorruptFileBlocks), corruptBlocksArgs(path, marker, maxKeys),
      qvocapi::toSlot<QvoGetListingCorruptFileBlocksCall>(&QvoOptionsWithCallback::getListingCorruptFileBlocksCallback,
                                                          handleResult<qvo_listing_corrupt_file_blocks_result_t>()));
}

// The template argument is the record type behind the handle, not the handle type itself. It
// serves the handles from both the synchronous export and the callback of the asynchronous one.
void qvo_freeServerDefaults(qvo_server_defaults_t serverDefaults) {
  qvocapi::freeHandle<QvoServerDefaults>(serverDefaults);
}

// ---- metadata, symbolic links, mknod, fallocate --------------------------------------------------

bool qvo_setMeta(qvo_handle_ctx_t ctx, const char* path, qvo_file_meta_info_t meta, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(setMeta), setMetaArgs(path, meta), boolResult, false);
}

bool qvo_createSymlink(qvo_handle_ctx_t ctx, const char* target, const char* link, bool createParent,
                       qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(createSymlink),
                          symlinkArgs(target, link, createParent), boolResult, false);
}

char* qvo_getLinkTarget(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  // On success the host receives a heap copy that it owns and has to release; the fallback is a
  // null char*, so null must not be read as an empty target.
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getLinkTarget), pathOnly(path), linkTargetText,
                          static_cast<char*>(nullptr));
}

qvo_file_status_t qvo_getFileLinkStatus(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  // Differs from qvo_getLinkTarget only in the operation and the converter: the result is a status
  // record behind a handle and not a string.
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(getFileLinkStatus), pathOnly(path),
                          handleResult<qvo_file_status_t>(), static_cast<qvo_file_status_t>(nullptr));
}

bool qvo_mknod(qvo_handle_ctx_t ctx, const char* path, short permission, qvo_options_t options) {
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(mknod), mknodArgs(path, permission), boolResult,
                          false);
}

bool qvo_fallocate(qvo_handle_ctx_t ctx, const char* path, int64_t offset, int64_t length, int flag,
                   qvo_options_t options) {
  // The flag is handed on as a plain int with no check of its bits here.
  return qvocapi::runSync(QVO_CAPI_HERE, ctx, options, QVO_META(fallocate), fallocateArgs(path, offset, length, flag),
                          boolResult, false);
}

qvo_operation_call_t qvo_setMetaAsync(qvo_handle_ctx_t ctx, const char* path, qvo_file_meta_info_t meta,
                                      qvo_options_t options) {
  // The call shares the meta-info record with the host, so a change made to it during the run
  // could be seen by the operation.
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(setMeta), setMetaArgs(path, meta),
                           boolSlot<QvoSetMetaCall>(boolResult));
}

qvo_operation_call_t qvo_createSymlinkAsync(qvo_handle_ctx_t ctx, const char* target, const char* link,
                                            bool createParent, qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(createSymlink),
                           symlinkArgs(target, link, createParent), boolSlot<QvoCreateSymlinkCall>(boolResult));
}

qvo_operation_call_t qvo_getLinkTargetAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  // The string callback gets a heap copy made by linkTargetText, the same form that the
  // synchronous export returns, so it does not depend on the life of the call.
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(getLinkTarget), pathOnly(path),
                           qvocapi::toSlot<QvoGetLinkTargetCall>(&QvoOptionsWithCallback::stringCallback,
                                                                 linkTargetText));
}

qvo_operation_call_t qvo_getFileLinkStatusAsync(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options) {
  // Reports through fileStatusCallback, because the result is an ordinary qvo_file_status_t
  // handle.
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(getFileLinkStatus), pathOnly(path),
                           qvocapi::toSlot<QvoGetFileLinkStatusCall>(&QvoOptionsWithCallback::fileStatusCallback,
                                                                     handleResult<qvo_file_status_t>()));
}

qvo_operation_call_t qvo_mknodAsync(qvo_handle_ctx_t ctx, const char* path, short permission,
                                    qvo_options_t options) {
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(mknod), mknodArgs(path, permission),
                           boolSlot<QvoMknodCall>(boolResult));
}

qvo_operation_call_t qvo_fallocateAsync(qvo_handle_ctx_t ctx, const char* path, int64_t offset, int64_t length,
                                        int flag, qvo_options_t options) {
  // Only the operation's boolean reaches the callback; the offset, length and flag are not
  // repeated there.
  return qvocapi::runAsync(QVO_CAPI_HERE, ctx, options, QVO_META(fallocate),
                           fallocateArgs(path, offset, length, flag), boolSlot<QvoFallocateCall>(boolResult));
}

}  // extern "C"
