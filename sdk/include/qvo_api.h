/*
 * Public C interface of libtarvosdk.
 *
 * Every handle is an opaque pointer that the library allocates and the host releases with the
 * matching qvo_free* function (each ignores a null handle). Handles returned by list iterators
 * and indexed getters are borrowed: they belong to their container and are never released.
 * Texts returned as char* are heap copies released with qvo_free; texts returned as
 * const char* belong to the record or handle context that returned them.
 * Operation functions report through their handle context (qvo_getHandleCtxErrorCode,
 * qvo_getHandleCtxErrorMsg); their return value carries the result or a failure value.
 * Times are milliseconds since 1970-01-01 UTC; permissions are 16-bit modes
 * (other bits 0-2, group 3-5, user 6-8, sticky bit 9).
 */
#ifndef QVO_API_H_
#define QVO_API_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
/* GCC and Clang honour this attribute even when the library is built with -fvisibility=hidden, so
   a function stays reachable for a host as long as its declaration carries the macro. Other
   compilers get an empty macro and fall back on their own default for exporting symbols. */
#define QVO_EXPORT __attribute__((visibility("default")))
#else
#define QVO_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Handles: untyped pointers (void*), one name per kind of object handed across the interface. */
typedef void* qvo_options_t;
/* Comes from qvo_createStore or qvo_createStoreJava and goes back through qvo_freeStore. Since
   this and the other handle names are plain void*, the compiler accepts a store where a handle
   context is expected; the caller has to keep the kinds apart. */
typedef void* qvo_store_t;
/* Carries one error code and one message, so read the status of an operation before starting the
   next one on the same context. Two operations that share a context also share that one status. */
typedef void* qvo_handle_ctx_t;
/* Stands for an opened stream. The stream functions don't take it directly: it is first bound to a
   handle context with qvo_createHandleCtx2, and that context is what qvo_read, qvo_write and
   qvo_close receive. */
typedef void* qvo_io_context_t;
/* Identifies one asynchronous operation between its start and its release with
   qvo_freeOperationCall. It carries no result accessor; the result travels through the typed
   callback of the options record. */
typedef void* qvo_operation_call_t;
/* Alternative to a plain user name when a context is initialised: qvo_init takes the text,
   qvo_init2 takes this handle. */
typedef void* qvo_login_user_t;
/* Obtained for a path with qvo_getStoreType and released with qvo_freeStoreType. The name read
   from it is a const text that lives no longer than this handle. */
typedef void* qvo_store_type_t;

/* Record and list handles. */
typedef void* qvo_file_status_t;
/* Pairs a file status with a corruption flag. It is not itself a file status, so passing it to a
   qvo_getFileStatus... accessor compiles but hands over the wrong record; go through
   qvo_getCheckedFileStatus first. */
typedef void* qvo_file_status_with_corrupt_check_t;
typedef void* qvo_list_dir_result_t;
/* One page of a marker-driven listing: its truncated flag and next marker feed the following
   qvo_getListingCorruptFileBlocks call. */
typedef void* qvo_listing_corrupt_file_blocks_result_t;
typedef void* qvo_content_summary_t;
typedef void* qvo_file_checksum_t;
typedef void* qvo_concat_source_t;
/* Input of qvo_concat. The order in which sources are appended is the order in which the
   iterator's indexes address them, so append them in the order meant for the target. */
typedef void* qvo_concat_source_list_t;
/* Serves twice in one qvo_preadv call, once for the lengths and once for the offsets. Both
   arguments have this same type, so exchanging them is not caught at compile time. */
typedef void* qvo_longs_t;
/* Holds addresses without sizes, which is why qvo_preadv needs a separate list of lengths beside
   it. */
typedef void* qvo_file_buffers_t;
typedef void* qvo_xattr_t;
/* Used in both directions: as the result of the attribute queries and as the list of wanted names
   given to qvo_getXAttrs2. */
typedef void* qvo_xattr_list_t;
typedef void* qvo_acl_entry_t;
/* Argument of the three ACL calls that take entries, and also the source from which
   qvo_setAclStatusAclEntries fills a status record. */
typedef void* qvo_acl_entry_list_t;
typedef void* qvo_acl_status_t;
typedef void* qvo_lock_info_t;
/* Bundles the attributes that one qvo_setMeta call hands over together, where qvo_setOwner,
   qvo_setPermission and qvo_setTimes each take their values as separate arguments. */
typedef void* qvo_file_meta_info_t;
typedef void* qvo_finalize_reply_result_t;
/* Describes an object without its content. It has its own accessor family (qvo_getObjectMeta...)
   and its own free function, distinct from those of the fetched-object record below. */
typedef void* qvo_get_object_meta_result_t;
/* Describes an object whose content was requested into a caller's buffer. The record offers size,
   time, ETag, version and checksum, but no accessor for the bytes, which belong to the buffer
   given to the call. */
typedef void* qvo_get_object_result_t;
typedef void* qvo_list_objects_result_t;
/* One entry of an object listing. When obtained by index from the listing it is borrowed, so it
   becomes invalid once the listing is released. */
typedef void* qvo_object_summary_t;
typedef void* qvo_put_object_result_t;
typedef void* qvo_copy_object_result_t;
typedef void* qvo_delete_object_result_t;
typedef void* qvo_initiate_multipart_upload_result_t;
typedef void* qvo_complete_multipart_upload_result_t;
typedef void* qvo_object_part_info_t;
/* Collects the part records of one multipart upload for qvo_completeMultipartUpload. */
typedef void* qvo_object_part_info_list_t;

/* Result handles with no accessors: they can be tested against null and released. */
typedef void* qvo_server_defaults_t;
/* Released with qvo_freeSnapshotDiffReport. A null test is the one thing a host can learn from the
   handle itself, so the reason for a failure has to come from the handle context. */
typedef void* qvo_snapshot_diff_report_t;
typedef void* qvo_archive_result_t;
typedef void* qvo_unarchive_result_t;
typedef void* qvo_restore_result_t;
/* Result of qvo_checkPermission, released with qvo_freeCredentialsProviderOptions, whose name
   differs from that of the operation. */
typedef void* qvo_credentials_provider_options_t;
typedef void* qvo_bucket_info_t;
typedef void* qvo_list_multipart_uploads_result_t;
typedef void* qvo_tag_set_t;
/* Each batch operation has its own result kind with its own free function. A result fetched
   through qvo_getBatchJobResult arrives as a bare void*, so the caller must remember the job type
   to choose the right one. */
typedef void* qvo_rename_batch_result_t;
typedef void* qvo_remove_batch_result_t;
typedef void* qvo_get_content_summary_batch_result_t;
typedef void* qvo_get_file_status_batch_result_t;
typedef void* qvo_list_dir_batch_result_t;

/* Batch task lists; built by hosts that link against the library's own record types. */
typedef void* qvo_rename_batch_tasks_t;
typedef void* qvo_remove_batch_tasks_t;
typedef void* qvo_get_content_summary_batch_tasks_t;
typedef void* qvo_get_file_status_batch_tasks_t;
typedef void* qvo_list_dir_batch_tasks_t;
/* Generic task-list name used by qvo_getBatchJobResult, where the job type is given as text and
   the parameter therefore can't name one specific list kind. */
typedef void* qvo_batch_tasks_t;

/* Open flags of qvo_open and qvo_openAsync. */
enum {
  /* The flags are separate bits to be joined with |, and their values are this interface's own. On
     Linux O_WRONLY is 1, which here would read as QVO_OPEN_CREATE, so the constants of fcntl.h
     can't be passed instead. */
  QVO_OPEN_CREATE = 0x1,
  /* Example: QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY is 0x1 + 0x2 + 0x8000 =
     0x8003. */
  QVO_OPEN_OVERWRITE = 0x2,
  /* Example: QVO_OPEN_CREATE | QVO_OPEN_APPEND | QVO_OPEN_WRITE_ONLY is 0x1 + 0x4 + 0x8000 =
     0x8005. */
  QVO_OPEN_APPEND = 0x4,
  /* The three access modes have a bit each, unlike POSIX, where read-only is 0 and can't be tested
     with &. Here a flag word without 0x8000, 0x10000 or 0x20000 names no access mode. */
  QVO_OPEN_WRITE_ONLY = 0x8000,
  /* The value 65536 needs 17 bits, so flags must travel as int. Stored in a 16-bit variable,
     0x10000 would lose its single set bit and become 0. */
  QVO_OPEN_READ_ONLY = 0x10000,
  /* A bit of its own and not the union of the other two modes: QVO_OPEN_WRITE_ONLY |
     QVO_OPEN_READ_ONLY is 0x18000, which differs from 0x20000. */
  QVO_OPEN_READ_WRITE = 0x20000
};

/*
 * Completion callbacks: (new handle context carrying the operation's status, result, callback
 * context). The callee owns the handle context and any record handle or text it receives.
 */
typedef void (*qvo_bool_callback_t)(qvo_handle_ctx_t ctx, bool result, void* context);
/* The 64-bit result shares the parameter with a possible failure value, so look at the error code
   of ctx before using it as a count or a position. */
typedef void (*qvo_int64_callback_t)(qvo_handle_ctx_t ctx, int64_t result, void* context);
/* The text is a non-const char*, hence a heap copy that the callee releases with qvo_free after
   use, in addition to releasing ctx with qvo_freeHandleCtx. */
typedef void (*qvo_string_callback_t)(qvo_handle_ctx_t ctx, char* result, void* context);
/* The callee ends up with two handles to release: ctx with qvo_freeHandleCtx and the record with
   qvo_freeFileStatus. Both frees ignore null, so they can run unconditionally on the failure path
   too. */
typedef void (*qvo_file_status_callback_t)(qvo_handle_ctx_t ctx, qvo_file_status_t result,
                                           void* context);
/* Release the listing with qvo_freeListDirResult. File statuses taken from it by index are
   borrowed, so copy out what is needed before that. */
typedef void (*qvo_list_dir_result_callback_t)(qvo_handle_ctx_t ctx,
                                               qvo_list_dir_result_t result, void* context);
/* Release the record with qvo_freeContentSummary once its three numbers have been read. */
typedef void (*qvo_content_summary_callback_t)(qvo_handle_ctx_t ctx,
                                               qvo_content_summary_t result, void* context);
/* The lock record is a new one owned by the callee, to be released with qvo_freeLockInfo
   independently of the record that was passed as the query. */
typedef void (*qvo_lock_info_callback_t)(qvo_handle_ctx_t ctx, qvo_lock_info_t result,
                                         void* context);
/* Freeing the list with qvo_freeXAttrList is enough for the attributes read through its iterator,
   because those handles are borrowed. */
typedef void (*qvo_xattr_list_callback_t)(qvo_handle_ctx_t ctx, qvo_xattr_list_t result,
                                          void* context);
/* Release the record with qvo_freeAclStatus; the entries reached by index go with it. */
typedef void (*qvo_acl_status_callback_t)(qvo_handle_ctx_t ctx, qvo_acl_status_t result,
                                          void* context);
typedef void (*qvo_file_checksum_callback_t)(qvo_handle_ctx_t ctx, qvo_file_checksum_t result,
                                             void* context);
/* The record has no accessors, so the status in ctx and a null test are what a callee can evaluate
   before calling qvo_freeServerDefaults. */
typedef void (*qvo_server_defaults_callback_t)(qvo_handle_ctx_t ctx,
                                               qvo_server_defaults_t result, void* context);
typedef void (*qvo_snapshot_diff_report_callback_t)(qvo_handle_ctx_t ctx,
                                                    qvo_snapshot_diff_report_t result,
                                                    void* context);
/* A callee that pages through the listing must pass on, or copy, the next marker before it calls
   qvo_freeListingCorruptFileBlocksResult, since the marker text belongs to the listing. */
typedef void (*qvo_get_listing_corrupt_file_blocks_callback_t)(
    qvo_handle_ctx_t ctx, qvo_listing_corrupt_file_blocks_result_t result, void* context);
/* Delivers an opened stream. The callee keeps the handle for as long as the stream is in use,
   binds it with qvo_createHandleCtx2, and later releases it with qvo_freeIOContext; the ctx
   received here can be freed at once. */
typedef void (*qvo_io_context_callback_t)(qvo_handle_ctx_t ctx, qvo_io_context_t result,
                                          void* context);
/* The blocking qvo_putObject returns a number, whereas this callback delivers a record with
   version id, checksum and ETag. A host that moves from one form to the other has to handle the
   different result and its release. */
typedef void (*qvo_put_object_callback_t)(qvo_handle_ctx_t ctx, qvo_put_object_result_t result,
                                          void* context);
/* The upload id needed for the later part calls is a borrowed text of this record, so keep the
   record, or a copy of the id, until the upload has been completed or aborted. */
typedef void (*qvo_initiate_multipart_upload_result_callback_t)(
    qvo_handle_ctx_t ctx, qvo_initiate_multipart_upload_result_t result, void* context);
/* Append the received part to the list for qvo_completeMultipartUpload, then free the handle with
   qvo_freeObjectPartInfo; the list shares the part and keeps it. */
typedef void (*qvo_upload_part_callback_t)(qvo_handle_ctx_t ctx, qvo_object_part_info_t result,
                                           void* context);
typedef void (*qvo_complete_multipart_upload_callback_t)(
    qvo_handle_ctx_t ctx, qvo_complete_multipart_upload_result_t result, void* context);
/* Has the same signature as qvo_bool_callback_t but its own slot in the options record. The
   compiler therefore accepts a handler in the wrong setter, and the mistake shows up only at run
   time. */
typedef void (*qvo_abort_multipart_upload_callback_t)(qvo_handle_ctx_t ctx, bool result,
                                                      void* context);
/* Identical in signature to qvo_int64_callback_t, yet registered through qvo_setGetObjectCallback.
   The result is a number; the content itself lies in the buffer passed when the operation was
   started. */
typedef void (*qvo_get_object_callback_t)(qvo_handle_ctx_t ctx, int64_t result, void* context);
/* Delivers a record in place of the plain number of the callback above. Release it with
   qvo_freeGetObjectResult, which leaves the content buffer to the host that supplied it. */
typedef void (*qvo_get_object_with_meta_callback_t)(qvo_handle_ctx_t ctx,
                                                    qvo_get_object_result_t result,
                                                    void* context);
typedef void (*qvo_get_object_meta_callback_t)(qvo_handle_ctx_t ctx,
                                               qvo_get_object_meta_result_t result,
                                               void* context);
/* Release the listing with qvo_freeListObjectsResult after reading its prefixes and summaries, all
   of which are borrowed from it. */
typedef void (*qvo_list_objects_callback_t)(qvo_handle_ctx_t ctx,
                                            qvo_list_objects_result_t result, void* context);
typedef void (*qvo_delete_object_callback_t)(qvo_handle_ctx_t ctx,
                                             qvo_delete_object_result_t result, void* context);
typedef void (*qvo_copy_object_callback_t)(qvo_handle_ctx_t ctx, qvo_copy_object_result_t result,
                                           void* context);

/* Store lifecycle, handle contexts and their status, release of returned texts. */
QVO_EXPORT qvo_store_t qvo_createStore(qvo_options_t options, const char* uri);
/* The Java VM is passed as void*, so a host without Java can include this header without needing
   jni.h. */
QVO_EXPORT qvo_store_t qvo_createStoreJava(qvo_options_t options, const char* uri, void* javaVm);
/* For operations that name their target by path. It binds no stream, so it fits qvo_open but not
   qvo_read, qvo_write or the other functions that work on an opened stream. */
QVO_EXPORT qvo_handle_ctx_t qvo_createHandleCtx1(qvo_store_t store);
/* Joins a store with the stream returned by qvo_open. The usual order is: open on a first context,
   create this second one from the returned stream, read or write, close, then release both
   contexts and the stream handle. */
QVO_EXPORT qvo_handle_ctx_t qvo_createHandleCtx2(qvo_store_t store, qvo_io_context_t ioContext);
/* Also ends the life of the message text returned by qvo_getHandleCtxErrorMsg, so print or copy
   that text first. */
QVO_EXPORT void qvo_freeHandleCtx(qvo_handle_ctx_t ctx);
/* Reports through ctx, having no return value; check qvo_getHandleCtxErrorCode before going on to
   file operations. */
QVO_EXPORT void qvo_init(qvo_handle_ctx_t ctx, const char* userName);
/* Counterpart of qvo_init for a host that holds a login-user handle. The handle comes from
   qvo_createLoginUser and has its own release, qvo_freeLoginUser. */
QVO_EXPORT void qvo_init2(qvo_handle_ctx_t ctx, qvo_login_user_t loginUser);
QVO_EXPORT void qvo_registerJava(qvo_handle_ctx_t ctx, void* javaVm);
/* A false result may mean that the capability is absent or that the question could not be
   answered; the error code in ctx tells the two apart. */
QVO_EXPORT bool qvo_hasCapOf(qvo_handle_ctx_t ctx, const char* path, int32_t capabilityId);
QVO_EXPORT qvo_store_type_t qvo_getStoreType(qvo_handle_ctx_t ctx, const char* path);
/* Returns a heap copy, so each successful call needs a matching qvo_free. */
QVO_EXPORT char* qvo_resolvePath(qvo_handle_ctx_t ctx, const char* path);
/* Reads the status left by an operation that used this context. It matters most after calls whose
   failure value can't be told from a real answer, such as false from qvo_exists. */
QVO_EXPORT int32_t qvo_getHandleCtxErrorCode(qvo_handle_ctx_t ctx);
/* The text belongs to ctx and must not be passed to qvo_free. Copy it if it has to outlast the
   context. */
QVO_EXPORT const char* qvo_getHandleCtxErrorMsg(qvo_handle_ctx_t ctx);
/* Does nothing for the store qvo_createStore makes: the store keeps working and closes once
 * qvo_freeStore released it and no running call holds it. */
QVO_EXPORT void qvo_destroyStore(qvo_store_t store);
/* Gives up the host's hold on the store. Calling qvo_destroyStore instead leaves that hold in
   place, so a host that skips this call keeps the store open. */
QVO_EXPORT void qvo_freeStore(qvo_store_t store);
/* For the char* texts handed out by the library. Use it rather than the host's own free, because
   library and host may be linked to different allocators. Record handles have their own release
   functions, and const char* texts must not come here. */
QVO_EXPORT void qvo_free(void* text);

/* Options record: option map, callback context and typed completion callbacks. */
QVO_EXPORT qvo_options_t qvo_createOptions(void);
/* Releases the record that holds the option map and the callback settings. The callback context is
   a host pointer without a destructor parameter, so its memory stays the host's business. */
QVO_EXPORT void qvo_freeOptions(qvo_options_t options);
/* Values are text even where they mean a number: the metrics level, for example, is given as key
   "fs.qvo.metrics.level" with value "0". */
QVO_EXPORT void qvo_setOption(qvo_options_t options, const char* key, const char* value);
/* Returns a const text, so it is not for qvo_free. Keep both the options record and the default
   value alive while the returned pointer is in use. */
QVO_EXPORT const char* qvo_getOption(qvo_options_t options, const char* key,
                                     const char* defaultValue);
/* Sets the pointer that completion callbacks receive as their last argument. One record has one
   such context for its different callback kinds, and it must stay valid until the last operation
   using it has completed. */
QVO_EXPORT void qvo_setCallbackContext(qvo_options_t options, void* context);
QVO_EXPORT void* qvo_getCallbackContext(qvo_options_t options);
/* Sets the slot for yes-or-no results. The slots are separate by result type, so one options
   record can hold a handler for mkdir-like calls next to one for listings. */
QVO_EXPORT void qvo_setBoolCallback(qvo_options_t options, qvo_bool_callback_t callback);
QVO_EXPORT qvo_bool_callback_t qvo_getBoolCallback(qvo_options_t options);
/* Sets the slot for plain 64-bit results. Object fetches have a separate slot with the same
   function type, set by qvo_setGetObjectCallback. */
QVO_EXPORT void qvo_setInt64Callback(qvo_options_t options, qvo_int64_callback_t callback);
QVO_EXPORT qvo_int64_callback_t qvo_getInt64Callback(qvo_options_t options);
QVO_EXPORT void qvo_setStringCallback(qvo_options_t options, qvo_string_callback_t callback);
QVO_EXPORT qvo_string_callback_t qvo_getStringCallback(qvo_options_t options);
QVO_EXPORT void qvo_setFileStatusCallback(qvo_options_t options,
                                          qvo_file_status_callback_t callback);
/* Returns the function pointer itself and not a handle, so there is nothing to release. The same
   holds for the other callback getters. */
QVO_EXPORT qvo_file_status_callback_t qvo_getFileStatusCallback(qvo_options_t options);
QVO_EXPORT void qvo_setListDirResultCallback(qvo_options_t options,
                                             qvo_list_dir_result_callback_t callback);
QVO_EXPORT qvo_list_dir_result_callback_t qvo_getListDirResultCallback(qvo_options_t options);
QVO_EXPORT void qvo_setContentSummaryCallback(qvo_options_t options,
                                              qvo_content_summary_callback_t callback);
QVO_EXPORT qvo_content_summary_callback_t qvo_getContentSummaryCallback(qvo_options_t options);
QVO_EXPORT void qvo_setLockInfoCallback(qvo_options_t options, qvo_lock_info_callback_t callback);
QVO_EXPORT qvo_lock_info_callback_t qvo_getLockInfoCallback(qvo_options_t options);
QVO_EXPORT void qvo_setXAttrListCallback(qvo_options_t options,
                                         qvo_xattr_list_callback_t callback);
QVO_EXPORT qvo_xattr_list_callback_t qvo_getXAttrListCallback(qvo_options_t options);
QVO_EXPORT void qvo_setAclStatusCallback(qvo_options_t options,
                                         qvo_acl_status_callback_t callback);
QVO_EXPORT qvo_acl_status_callback_t qvo_getAclStatusCallback(qvo_options_t options);
QVO_EXPORT void qvo_setFileChecksumCallback(qvo_options_t options,
                                            qvo_file_checksum_callback_t callback);
QVO_EXPORT qvo_file_checksum_callback_t qvo_getFileChecksumCallback(qvo_options_t options);
QVO_EXPORT void qvo_setServerDefaultsCallback(qvo_options_t options,
                                              qvo_server_defaults_callback_t callback);
QVO_EXPORT qvo_server_defaults_callback_t qvo_getServerDefaultsCallback(qvo_options_t options);
QVO_EXPORT void qvo_setSnapshotDiffReportCallback(qvo_options_t options,
                                                  qvo_snapshot_diff_report_callback_t callback);
QVO_EXPORT qvo_snapshot_diff_report_callback_t qvo_getSnapshotDiffReportCallback(
    qvo_options_t options);
/* The doubled verb in the name is a setter for the callback of a "get" operation; its getter is
   accordingly qvo_getGetListingCorruptFileBlocksCallback. */
QVO_EXPORT void qvo_setGetListingCorruptFileBlocksCallback(
    qvo_options_t options, qvo_get_listing_corrupt_file_blocks_callback_t callback);
QVO_EXPORT qvo_get_listing_corrupt_file_blocks_callback_t
qvo_getGetListingCorruptFileBlocksCallback(qvo_options_t options);
/* Belongs with qvo_openAsync: an open yields a stream handle, which is the result type of this
   callback. */
QVO_EXPORT void qvo_setIOContextCallback(qvo_options_t options,
                                         qvo_io_context_callback_t callback);
QVO_EXPORT qvo_io_context_callback_t qvo_getIOContextCallback(qvo_options_t options);
QVO_EXPORT void qvo_setPutObjectCallback(qvo_options_t options,
                                         qvo_put_object_callback_t callback);
QVO_EXPORT qvo_put_object_callback_t qvo_getPutObjectCallback(qvo_options_t options);
/* The multipart steps have different result types and therefore a slot each: initiate, upload
   part, complete and abort. A host driving a whole upload asynchronously sets four callbacks. */
QVO_EXPORT void qvo_setInitiateMultipartUploadResultCallback(
    qvo_options_t options, qvo_initiate_multipart_upload_result_callback_t callback);
QVO_EXPORT qvo_initiate_multipart_upload_result_callback_t
qvo_getInitiateMultipartUploadResultCallback(qvo_options_t options);
QVO_EXPORT void qvo_setUploadPartCallback(qvo_options_t options,
                                          qvo_upload_part_callback_t callback);
QVO_EXPORT qvo_upload_part_callback_t qvo_getUploadPartCallback(qvo_options_t options);
QVO_EXPORT void qvo_setCompleteMultipartUploadCallback(
    qvo_options_t options, qvo_complete_multipart_upload_callback_t callback);
QVO_EXPORT qvo_complete_multipart_upload_callback_t qvo_getCompleteMultipartUploadCallback(
    qvo_options_t options);
QVO_EXPORT void qvo_setAbortMultipartUploadCallback(
    qvo_options_t options, qvo_abort_multipart_upload_callback_t callback);
QVO_EXPORT qvo_abort_multipart_upload_callback_t qvo_getAbortMultipartUploadCallback(
    qvo_options_t options);
/* Not to be confused with qvo_setGetObjectWithMetaCallback: this one matches the numeric result of
   qvo_getObject, the other the record returned by qvo_getObjectWithMeta. */
QVO_EXPORT void qvo_setGetObjectCallback(qvo_options_t options,
                                         qvo_get_object_callback_t callback);
QVO_EXPORT qvo_get_object_callback_t qvo_getGetObjectCallback(qvo_options_t options);
QVO_EXPORT void qvo_setGetObjectWithMetaCallback(qvo_options_t options,
                                                 qvo_get_object_with_meta_callback_t callback);
QVO_EXPORT qvo_get_object_with_meta_callback_t qvo_getGetObjectWithMetaCallback(
    qvo_options_t options);
QVO_EXPORT void qvo_setGetObjectMetaCallback(qvo_options_t options,
                                             qvo_get_object_meta_callback_t callback);
QVO_EXPORT qvo_get_object_meta_callback_t qvo_getGetObjectMetaCallback(qvo_options_t options);
QVO_EXPORT void qvo_setListObjectsCallback(qvo_options_t options,
                                           qvo_list_objects_callback_t callback);
QVO_EXPORT qvo_list_objects_callback_t qvo_getListObjectsCallback(qvo_options_t options);
QVO_EXPORT void qvo_setDeleteObjectCallback(qvo_options_t options,
                                            qvo_delete_object_callback_t callback);
QVO_EXPORT qvo_delete_object_callback_t qvo_getDeleteObjectCallback(qvo_options_t options);
QVO_EXPORT void qvo_setCopyObjectCallback(qvo_options_t options,
                                          qvo_copy_object_callback_t callback);
QVO_EXPORT qvo_copy_object_callback_t qvo_getCopyObjectCallback(qvo_options_t options);

/* Operation-call control for the handles returned by the qvo_*Async functions. */
QVO_EXPORT void qvo_perform(qvo_handle_ctx_t ctx, qvo_operation_call_t call);
/* Check the call handle for null first. The asynchronous archive, storage-policy and
   permission-check functions return null in every case, so there is no operation to wait for. */
QVO_EXPORT void qvo_wait(qvo_handle_ctx_t ctx, qvo_operation_call_t call);
/* Cancelling does not replace the release: the call handle still has to go through
   qvo_freeOperationCall. */
QVO_EXPORT void qvo_cancel(qvo_handle_ctx_t ctx, qvo_operation_call_t call);
/* Releases the call handle alone. The handle context that started the operation, the options
   record and whatever the callback received have separate releases. */
QVO_EXPORT void qvo_freeOperationCall(qvo_operation_call_t call);

/* Login user and store type. */
QVO_EXPORT qvo_login_user_t qvo_createLoginUser(const char* userName);
/* Pairs with qvo_createLoginUser; null is ignored, so cleanup code can call it without a test. */
QVO_EXPORT void qvo_freeLoginUser(qvo_login_user_t loginUser);
QVO_EXPORT qvo_store_type_t qvo_createStoreType(void);
QVO_EXPORT void qvo_freeStoreType(qvo_store_type_t storeType);
QVO_EXPORT bool qvo_isStoreTypeXengineEnabled(qvo_store_type_t storeType);
/* The name is borrowed from the store-type handle, so copy it before calling qvo_freeStoreType if
   it is needed longer. */
QVO_EXPORT const char* qvo_getStoreTypeName(qvo_store_type_t storeType);

/* Namespace: mkdir, rename, remove, file status, existence, listing. */
QVO_EXPORT bool qvo_mkdir(qvo_handle_ctx_t ctx, const char* path, bool createParent,
                          int16_t permission, qvo_options_t options);
/* Both paths have the same type, so swapped arguments compile: the existing name comes first, the
   new one second. */
QVO_EXPORT bool qvo_rename(qvo_handle_ctx_t ctx, const char* oldPath, const char* newPath,
                           qvo_options_t options);
/* The recursive flag is the one argument that separates removing a single entry from asking for a
   whole tree, and a false return needs the context's error code to be understood. */
QVO_EXPORT bool qvo_remove(qvo_handle_ctx_t ctx, const char* path, bool recursive,
                           qvo_options_t options);
/* Returns a record owned by the host. A null result is explained by the context: the error code
   distinguishes the reasons, the record can't. */
QVO_EXPORT qvo_file_status_t qvo_getFileStatus(qvo_handle_ctx_t ctx, const char* path,
                                               qvo_options_t options);
/* The return value false covers both "not there" and a failed query. Code that creates a file when
   this returns false should first make sure that the context holds no unexpected error. */
QVO_EXPORT bool qvo_exists(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options);
/* Returns the listing as one handle that owns its entries: iterate with qvo_getListDirResultSize
   and qvo_getListDirFileStatus, then release the listing once. */
QVO_EXPORT qvo_list_dir_result_t qvo_listDir(qvo_handle_ctx_t ctx, const char* path,
                                             bool recursive, qvo_options_t options);
/* Like the other Async functions, it takes the arguments of its blocking form and returns a call
   handle instead of the result. For mkdir that result is a bool, which corresponds to
   qvo_bool_callback_t. */
QVO_EXPORT qvo_operation_call_t qvo_mkdirAsync(qvo_handle_ctx_t ctx, const char* path,
                                               bool createParent, int16_t permission,
                                               qvo_options_t options);
/* Keeps the argument order of qvo_rename: old path, then new path. */
QVO_EXPORT qvo_operation_call_t qvo_renameAsync(qvo_handle_ctx_t ctx, const char* oldPath,
                                                const char* newPath, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_removeAsync(qvo_handle_ctx_t ctx, const char* path,
                                                bool recursive, qvo_options_t options);
/* The file status arrives in qvo_file_status_callback_t, where it belongs to the callee; the value
   returned here is the call handle and no record. */
QVO_EXPORT qvo_operation_call_t qvo_getFileStatusAsync(qvo_handle_ctx_t ctx, const char* path,
                                                       qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_existsAsync(qvo_handle_ctx_t ctx, const char* path,
                                                qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_listDirAsync(qvo_handle_ctx_t ctx, const char* path,
                                                 bool recursive, qvo_options_t options);

/* Namespace: content summary, permission, owner, times, truncate, concat. */
QVO_EXPORT qvo_content_summary_t qvo_getContentSummary(qvo_handle_ctx_t ctx, const char* path,
                                                       bool recursive, qvo_options_t options);
/* The mode is built from octal digits: 0750 is 7*64 + 5*8 + 0 = 488, giving user bits 6-8 the
   value 7 and group bits 3-5 the value 5. Decimal 755 is octal 01363, which sets the sticky bit
   and a quite different set of rights. */
QVO_EXPORT bool qvo_setPermission(qvo_handle_ctx_t ctx, const char* path, short permission,
                                  qvo_options_t options);
/* User and group are adjacent texts of the same type, so an exchange goes unnoticed by the
   compiler; the user comes first. */
QVO_EXPORT bool qvo_setOwner(qvo_handle_ctx_t ctx, const char* path, const char* user,
                             const char* group, qvo_options_t options);
/* Modification time precedes access time, both in milliseconds. A value in seconds would land near
   the start of 1970: 1700000000 read as milliseconds is about 19.7 days after the epoch. */
QVO_EXPORT bool qvo_setTimes(qvo_handle_ctx_t ctx, const char* path, int64_t modificationTime,
                             int64_t accessTime, qvo_options_t options);
/* The length is the wanted file size as a signed 64-bit value, so sizes beyond 2 GiB need no
   special form. */
QVO_EXPORT bool qvo_truncate(qvo_handle_ctx_t ctx, const char* path, int64_t length,
                             qvo_options_t options);
/* The target is named by its path, the sources by a list of records built with
   qvo_createConcatSource, qvo_setConcatSourcePath and qvo_appendConcatSourceList. The list handle
   has its own release, qvo_freeConcatSourceList. */
QVO_EXPORT bool qvo_concat(qvo_handle_ctx_t ctx, const char* target,
                           qvo_concat_source_list_t sources, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getContentSummaryAsync(qvo_handle_ctx_t ctx,
                                                           const char* path, bool recursive,
                                                           qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_setPermissionAsync(qvo_handle_ctx_t ctx, const char* path,
                                                       short permission, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_setOwnerAsync(qvo_handle_ctx_t ctx, const char* path,
                                                  const char* user, const char* group,
                                                  qvo_options_t options);
/* Takes the two times in the same order and unit as qvo_setTimes. */
QVO_EXPORT qvo_operation_call_t qvo_setTimesAsync(qvo_handle_ctx_t ctx, const char* path,
                                                  int64_t modificationTime, int64_t accessTime,
                                                  qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_truncateAsync(qvo_handle_ctx_t ctx, const char* path,
                                                  int64_t length, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_concatAsync(qvo_handle_ctx_t ctx, const char* target,
                                                qvo_concat_source_list_t sources,
                                                qvo_options_t options);

/* Namespace: checksum, server defaults, lease recovery, closed check, corrupt blocks. */
QVO_EXPORT qvo_file_checksum_t qvo_getFileChecksum(qvo_handle_ctx_t ctx, const char* path,
                                                   signed char checksumType,
                                                   qvo_options_t options);
/* Returns a handle without accessors, to be released with qvo_freeServerDefaults, which is
   declared at the end of this group. */
QVO_EXPORT qvo_server_defaults_t qvo_getServerDefaults(qvo_handle_ctx_t ctx, const char* path,
                                                       qvo_options_t options);
/* Returns a bool for the recovery request; qvo_isFileClosed is the separate question of whether
   the file is closed. */
QVO_EXPORT bool qvo_recoverLease(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options);
QVO_EXPORT bool qvo_isFileClosed(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options);
QVO_EXPORT qvo_listing_corrupt_file_blocks_result_t qvo_getListingCorruptFileBlocks(
    qvo_handle_ctx_t ctx, const char* path, const char* marker, int maxKeys,
    qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getFileChecksumAsync(qvo_handle_ctx_t ctx, const char* path,
                                                         signed char checksumType,
                                                         qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getServerDefaultsAsync(qvo_handle_ctx_t ctx,
                                                           const char* path,
                                                           qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_recoverLeaseAsync(qvo_handle_ctx_t ctx, const char* path,
                                                      qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_isFileClosedAsync(qvo_handle_ctx_t ctx, const char* path,
                                                      qvo_options_t options);
/* Takes marker and maxKeys like the blocking form. A further page is a new operation, started with
   the next marker of the page delivered to the callback. */
QVO_EXPORT qvo_operation_call_t qvo_getListingCorruptFileBlocksAsync(qvo_handle_ctx_t ctx,
                                                                     const char* path,
                                                                     const char* marker,
                                                                     int maxKeys,
                                                                     qvo_options_t options);
QVO_EXPORT void qvo_freeServerDefaults(qvo_server_defaults_t serverDefaults);

/* Snapshots. */
QVO_EXPORT bool qvo_createSnapshot(qvo_handle_ctx_t ctx, const char* path,
                                   const char* snapshotName, qvo_options_t options);
QVO_EXPORT bool qvo_deleteSnapshot(qvo_handle_ctx_t ctx, const char* path,
                                   const char* snapshotName, qvo_options_t options);
/* Renames within the snapshots of one path: the first text is the path, the two following are
   snapshot names and not paths. */
QVO_EXPORT bool qvo_renameSnapshot(qvo_handle_ctx_t ctx, const char* path, const char* oldName,
                                   const char* newName, qvo_options_t options);
/* The two snapshot names give the report its direction, from the first to the second. Exchanging
   them asks for the opposite comparison and still compiles. */
QVO_EXPORT qvo_snapshot_diff_report_t qvo_snapshotDiff(qvo_handle_ctx_t ctx, const char* path,
                                                       const char* fromSnapshot,
                                                       const char* toSnapshot,
                                                       qvo_options_t options);
QVO_EXPORT bool qvo_allowSnapshot(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options);
QVO_EXPORT bool qvo_disallowSnapshot(qvo_handle_ctx_t ctx, const char* path,
                                     qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_createSnapshotAsync(qvo_handle_ctx_t ctx, const char* path,
                                                        const char* snapshotName,
                                                        qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_deleteSnapshotAsync(qvo_handle_ctx_t ctx, const char* path,
                                                        const char* snapshotName,
                                                        qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_renameSnapshotAsync(qvo_handle_ctx_t ctx, const char* path,
                                                        const char* oldName,
                                                        const char* newName,
                                                        qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_snapshotDiffAsync(qvo_handle_ctx_t ctx, const char* path,
                                                      const char* fromSnapshot,
                                                      const char* toSnapshot,
                                                      qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_allowSnapshotAsync(qvo_handle_ctx_t ctx, const char* path,
                                                       qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_disallowSnapshotAsync(qvo_handle_ctx_t ctx,
                                                          const char* path,
                                                          qvo_options_t options);
QVO_EXPORT void qvo_freeSnapshotDiffReport(qvo_snapshot_diff_report_t report);

/* Metadata, symbolic links, mknod and fallocate. */
QVO_EXPORT bool qvo_setMeta(qvo_handle_ctx_t ctx, const char* path, qvo_file_meta_info_t meta,
                            qvo_options_t options);
/* Follows the order of the shell's ln -s: what the link points to comes first, the path of the new
   link second. */
QVO_EXPORT bool qvo_createSymlink(qvo_handle_ctx_t ctx, const char* target, const char* link,
                                  bool createParent, qvo_options_t options);
/* Returns the target text as a heap copy for qvo_free, unlike the const texts read from records. */
QVO_EXPORT char* qvo_getLinkTarget(qvo_handle_ctx_t ctx, const char* path,
                                   qvo_options_t options);
/* Returns the same record type as qvo_getFileStatus, so the same accessors and the same
   qvo_freeFileStatus apply. */
QVO_EXPORT qvo_file_status_t qvo_getFileLinkStatus(qvo_handle_ctx_t ctx, const char* path,
                                                   qvo_options_t options);
/* The permission is a mode of the same layout as in qvo_setPermission: 0644 is 6*64 + 4*8 + 4 =
   420. */
QVO_EXPORT bool qvo_mknod(qvo_handle_ctx_t ctx, const char* path, short permission,
                          qvo_options_t options);
/* Offset and length describe a byte range, in that order: offset 4096 with length 8192 covers the
   bytes 4096 to 12287. */
QVO_EXPORT bool qvo_fallocate(qvo_handle_ctx_t ctx, const char* path, int64_t offset,
                              int64_t length, int flag, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_setMetaAsync(qvo_handle_ctx_t ctx, const char* path,
                                                 qvo_file_meta_info_t meta,
                                                 qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_createSymlinkAsync(qvo_handle_ctx_t ctx, const char* target,
                                                       const char* link, bool createParent,
                                                       qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getLinkTargetAsync(qvo_handle_ctx_t ctx, const char* path,
                                                       qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getFileLinkStatusAsync(qvo_handle_ctx_t ctx,
                                                           const char* path,
                                                           qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_mknodAsync(qvo_handle_ctx_t ctx, const char* path,
                                               short permission, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_fallocateAsync(qvo_handle_ctx_t ctx, const char* path,
                                                   int64_t offset, int64_t length, int flag,
                                                   qvo_options_t options);

/* Extended-attribute record and list. */
QVO_EXPORT qvo_xattr_t qvo_createXAttr(void);
/* Releases the host's own handle. This stays necessary after the attribute was appended to a list,
   since the list shares the attribute without taking the host's handle over. */
QVO_EXPORT void qvo_freeXAttr(qvo_xattr_t xattr);
QVO_EXPORT void qvo_setXAttrNamespace(qvo_xattr_t xattr, int xattrNamespace);
QVO_EXPORT int qvo_getXAttrNamespace(qvo_xattr_t xattr);
QVO_EXPORT void qvo_setXAttrName(qvo_xattr_t xattr, const char* name);
/* Returns a heap copy, although the similar-looking getters of the file status return borrowed
   texts. The return type tells them apart: char* is for qvo_free, const char* is not. */
QVO_EXPORT char* qvo_getXAttrName(qvo_xattr_t xattr);
/* There is no length parameter, so the value ends at its first zero byte: of the five bytes 'a',
   'b', 0, 'c', 'd' a reader of this argument sees just "ab". Binary values need a text encoding. */
QVO_EXPORT void qvo_setXAttrValue(qvo_xattr_t xattr, const char* value);
QVO_EXPORT char* qvo_getXAttrValue(qvo_xattr_t xattr);
QVO_EXPORT qvo_xattr_list_t qvo_createXAttrList(void);
/* Frees the list handle. Attribute handles that the host created itself are still its own to free,
   while those obtained from the iterator are borrowed and must not be freed. */
QVO_EXPORT void qvo_freeXAttrList(qvo_xattr_list_t list);
QVO_EXPORT int64_t qvo_getXAttrListSize(qvo_xattr_list_t list);
/* Shares the attribute (no copy): the caller still frees its handle with qvo_freeXAttr. */
QVO_EXPORT void qvo_appendXAttrList(qvo_xattr_list_t list, qvo_xattr_t xattr);
/* The index counts from 0 to size - 1. The returned handle is borrowed from the list and must not
   be used after qvo_freeXAttrList. */
QVO_EXPORT qvo_xattr_t qvo_getXAttrsListIterator(qvo_xattr_list_t list, int64_t index);

/* Extended-attribute operations. */
QVO_EXPORT bool qvo_setXAttr(qvo_handle_ctx_t ctx, const char* path, qvo_xattr_t xattr,
                             int flag, qvo_options_t options);
/* Takes a whole attribute record, as qvo_setXAttr does, because an attribute is identified by its
   namespace together with its name. */
QVO_EXPORT bool qvo_removeXAttr(qvo_handle_ctx_t ctx, const char* path, qvo_xattr_t xattr,
                                qvo_options_t options);
QVO_EXPORT qvo_xattr_list_t qvo_getXAttrs(qvo_handle_ctx_t ctx, const char* path,
                                          qvo_options_t options);
/* Differs from qvo_getXAttrs in the list of wanted attributes. That input list and the returned
   list are separate handles, and each needs its own qvo_freeXAttrList. */
QVO_EXPORT qvo_xattr_list_t qvo_getXAttrs2(qvo_handle_ctx_t ctx, const char* path,
                                           qvo_xattr_list_t names, qvo_options_t options);
QVO_EXPORT qvo_xattr_list_t qvo_listXAttrs(qvo_handle_ctx_t ctx, const char* path,
                                           qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_setXAttrAsync(qvo_handle_ctx_t ctx, const char* path,
                                                  qvo_xattr_t xattr, int flag,
                                                  qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_removeXAttrAsync(qvo_handle_ctx_t ctx, const char* path,
                                                     qvo_xattr_t xattr, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getXAttrsAsync(qvo_handle_ctx_t ctx, const char* path,
                                                   qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getXAttrs2Async(qvo_handle_ctx_t ctx, const char* path,
                                                    qvo_xattr_list_t names,
                                                    qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_listXAttrsAsync(qvo_handle_ctx_t ctx, const char* path,
                                                    qvo_options_t options);

/* ACL entry, ACL-entry list and ACL status records. */
QVO_EXPORT qvo_acl_entry_t qvo_createAclEntry(void);
QVO_EXPORT void qvo_freeAclEntry(qvo_acl_entry_t entry);
/* Type, scope and permission are three plain int fields of an entry, so the compiler accepts a
   value meant for one in the setter of another. */
QVO_EXPORT void qvo_setAclEntryType(qvo_acl_entry_t entry, int type);
QVO_EXPORT int qvo_getAclEntryType(qvo_acl_entry_t entry);
QVO_EXPORT void qvo_setAclEntryPermission(qvo_acl_entry_t entry, int permission);
QVO_EXPORT int qvo_getAclEntryPermission(qvo_acl_entry_t entry);
QVO_EXPORT void qvo_setAclEntryScope(qvo_acl_entry_t entry, int scope);
QVO_EXPORT int qvo_getAclEntryScope(qvo_acl_entry_t entry);
QVO_EXPORT void qvo_setAclEntryName(qvo_acl_entry_t entry, const char* name);
QVO_EXPORT char* qvo_getAclEntryName(qvo_acl_entry_t entry);
QVO_EXPORT qvo_acl_entry_list_t qvo_createAclEntryList(void);
QVO_EXPORT void qvo_freeAclEntryList(qvo_acl_entry_list_t list);
QVO_EXPORT int64_t qvo_getAclEntryListSize(qvo_acl_entry_list_t list);
/* Shares the entry (no copy): the caller still frees its handle with qvo_freeAclEntry. */
QVO_EXPORT void qvo_appendAclEntryList(qvo_acl_entry_list_t list, qvo_acl_entry_t entry);
/* Returns a borrowed entry: it is valid while the list lives and is not for qvo_freeAclEntry. */
QVO_EXPORT qvo_acl_entry_t qvo_getAclEntrysListIterator(qvo_acl_entry_list_t list,
                                                        int64_t index);
QVO_EXPORT qvo_acl_status_t qvo_createAclStatus(void);
QVO_EXPORT void qvo_freeAclStatus(qvo_acl_status_t status);
QVO_EXPORT void qvo_setAclStatusOwner(qvo_acl_status_t status, const char* owner);
QVO_EXPORT char* qvo_getAclStatusOwner(qvo_acl_status_t status);
QVO_EXPORT void qvo_setAclStatusGroup(qvo_acl_status_t status, const char* group);
QVO_EXPORT char* qvo_getAclStatusGroup(qvo_acl_status_t status);
/* Fills the entries from a list handle, whereas reading goes entry by entry through
   qvo_getAclStatusAclEntry. */
QVO_EXPORT void qvo_setAclStatusAclEntries(qvo_acl_status_t status, qvo_acl_entry_list_t list);
/* Borrowed from the status record, so the entry must not be freed and is gone after
   qvo_freeAclStatus. */
QVO_EXPORT qvo_acl_entry_t qvo_getAclStatusAclEntry(qvo_acl_status_t status, int64_t index);
QVO_EXPORT void qvo_setAclStatusPermission(qvo_acl_status_t status, int permission);
QVO_EXPORT int qvo_getAclStatusPermission(qvo_acl_status_t status);
/* The record has a flag of its own for the sticky bit besides the permission. In a 16-bit mode the
   bit is number 9, so the mode for permission 0755 with the flag set is 493 + 512 = 1005, octal
   01755. */
QVO_EXPORT void qvo_setAclStatusStickyBit(qvo_acl_status_t status, bool stickyBit);
QVO_EXPORT bool qvo_isAclStatusStickyBit(qvo_acl_status_t status);

/* ACL operations. */
QVO_EXPORT bool qvo_setAcl(qvo_handle_ctx_t ctx, const char* path, qvo_acl_entry_list_t entries,
                           qvo_options_t options);
QVO_EXPORT bool qvo_modifyAclEntries(qvo_handle_ctx_t ctx, const char* path,
                                     qvo_acl_entry_list_t entries, qvo_options_t options);
QVO_EXPORT bool qvo_removeAclEntries(qvo_handle_ctx_t ctx, const char* path,
                                     qvo_acl_entry_list_t entries, qvo_options_t options);
/* Needs no entry list, in contrast to qvo_removeAclEntries, which names the entries to take away. */
QVO_EXPORT bool qvo_removeAcl(qvo_handle_ctx_t ctx, const char* path, qvo_options_t options);
QVO_EXPORT bool qvo_removeDefaultAcl(qvo_handle_ctx_t ctx, const char* path,
                                     qvo_options_t options);
/* Returns a record for qvo_freeAclStatus; its owner and group texts are heap copies with a
   separate qvo_free each. */
QVO_EXPORT qvo_acl_status_t qvo_getAclStatus(qvo_handle_ctx_t ctx, const char* path,
                                             qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_setAclAsync(qvo_handle_ctx_t ctx, const char* path,
                                                qvo_acl_entry_list_t entries,
                                                qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_modifyAclEntriesAsync(qvo_handle_ctx_t ctx,
                                                          const char* path,
                                                          qvo_acl_entry_list_t entries,
                                                          qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_removeAclEntriesAsync(qvo_handle_ctx_t ctx,
                                                          const char* path,
                                                          qvo_acl_entry_list_t entries,
                                                          qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_removeAclAsync(qvo_handle_ctx_t ctx, const char* path,
                                                   qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_removeDefaultAclAsync(qvo_handle_ctx_t ctx,
                                                          const char* path,
                                                          qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getAclStatusAsync(qvo_handle_ctx_t ctx, const char* path,
                                                      qvo_options_t options);

/* Lock-info record and byte-range locks. */
QVO_EXPORT qvo_lock_info_t qvo_createLockInfo(void);
QVO_EXPORT void qvo_freeLockInfo(qvo_lock_info_t lockInfo);
/* Offset and length together describe the locked byte range: offset 100 with length 50 covers the
   bytes 100 to 149. */
QVO_EXPORT void qvo_setLockInfoOffset(qvo_lock_info_t lockInfo, int64_t offset);
QVO_EXPORT int64_t qvo_getLockInfoOffset(qvo_lock_info_t lockInfo);
QVO_EXPORT void qvo_setLockInfoLength(qvo_lock_info_t lockInfo, int64_t length);
QVO_EXPORT int64_t qvo_getLockInfoLength(qvo_lock_info_t lockInfo);
QVO_EXPORT void qvo_setLockInfoType(qvo_lock_info_t lockInfo, short type);
QVO_EXPORT short qvo_getLockInfoType(qvo_lock_info_t lockInfo);
QVO_EXPORT void qvo_setLockInfoPid(qvo_lock_info_t lockInfo, int64_t pid);
QVO_EXPORT int64_t qvo_getLockInfoPid(qvo_lock_info_t lockInfo);
/* The owner is an unsigned 64-bit number, unlike the signed process id. Printing or comparing it
   as a signed value turns numbers from 2^63 upwards negative. */
QVO_EXPORT void qvo_setLockInfoOwner(qvo_lock_info_t lockInfo, uint64_t owner);
QVO_EXPORT uint64_t qvo_getLockInfoOwner(qvo_lock_info_t lockInfo);
QVO_EXPORT bool qvo_setLock(qvo_handle_ctx_t ctx, const char* path, qvo_lock_info_t lockInfo,
                            qvo_options_t options);
/* The record passed in describes the lock being asked about; the answer comes back in a separate
   record. The host therefore releases two records after a successful query. */
QVO_EXPORT qvo_lock_info_t qvo_getLock(qvo_handle_ctx_t ctx, const char* path,
                                       qvo_lock_info_t lockInfo, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_setLockAsync(qvo_handle_ctx_t ctx, const char* path,
                                                 qvo_lock_info_t lockInfo,
                                                 qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getLockAsync(qvo_handle_ctx_t ctx, const char* path,
                                                 qvo_lock_info_t lockInfo,
                                                 qvo_options_t options);

/* Archive, storage policy and permission check; the asynchronous forms always return null. */
QVO_EXPORT qvo_archive_result_t qvo_archive(qvo_handle_ctx_t ctx, const char* path,
                                            signed char storageClass, qvo_options_t options);
QVO_EXPORT qvo_unarchive_result_t qvo_unarchive(qvo_handle_ctx_t ctx, const char* path,
                                                signed char storageClass,
                                                qvo_options_t options);
/* The restore takes a number of days where the archive calls take a storage class. */
QVO_EXPORT qvo_restore_result_t qvo_restore(qvo_handle_ctx_t ctx, const char* path, int days,
                                            qvo_options_t options);
QVO_EXPORT bool qvo_setStoragePolicy(qvo_handle_ctx_t ctx, const char* path,
                                     signed char storagePolicy, qvo_options_t options);
QVO_EXPORT bool qvo_unsetStoragePolicy(qvo_handle_ctx_t ctx, const char* path,
                                       qvo_options_t options);
/* The result is a signed char, not a plain char, whose signedness depends on the platform. A
   negative value thus stays negative on ARM Linux, where plain char is unsigned. Consult the
   context's error code before using the value as a policy. */
QVO_EXPORT signed char qvo_getStoragePolicy(qvo_handle_ctx_t ctx, const char* path,
                                            qvo_options_t options);
QVO_EXPORT signed char qvo_getLocalStoragePolicy(qvo_handle_ctx_t ctx, const char* path,
                                                 qvo_options_t options);
/* Returns a text, in contrast to the numeric getters above, and that text has to be released with
   qvo_free. */
QVO_EXPORT char* qvo_checkStoragePolicy(qvo_handle_ctx_t ctx, const char* path,
                                        qvo_options_t options);
QVO_EXPORT qvo_credentials_provider_options_t qvo_checkPermission(qvo_handle_ctx_t ctx,
                                                                  const char* path,
                                                                  int actionType,
                                                                  qvo_options_t options);
/* Since this returns null, completion code must not count on a callback; use the blocking
   qvo_archive for the actual result. */
QVO_EXPORT qvo_operation_call_t qvo_archiveAsync(qvo_handle_ctx_t ctx, const char* path,
                                                 signed char storageClass,
                                                 qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_unarchiveAsync(qvo_handle_ctx_t ctx, const char* path,
                                                   signed char storageClass,
                                                   qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_restoreAsync(qvo_handle_ctx_t ctx, const char* path,
                                                 int days, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_setStoragePolicyAsync(qvo_handle_ctx_t ctx,
                                                          const char* path,
                                                          signed char storagePolicy,
                                                          qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_unsetStoragePolicyAsync(qvo_handle_ctx_t ctx,
                                                            const char* path,
                                                            qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getStoragePolicyAsync(qvo_handle_ctx_t ctx,
                                                          const char* path,
                                                          qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_checkStoragePolicyAsync(qvo_handle_ctx_t ctx,
                                                            const char* path,
                                                            qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getLocalStoragePolicyAsync(qvo_handle_ctx_t ctx,
                                                               const char* path,
                                                               qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_checkPermissionAsync(qvo_handle_ctx_t ctx, const char* path,
                                                         int actionType,
                                                         qvo_options_t options);
QVO_EXPORT void qvo_freeArchiveResult(qvo_archive_result_t result);
QVO_EXPORT void qvo_freeUnarchiveResult(qvo_unarchive_result_t result);
QVO_EXPORT void qvo_freeRestoreResult(qvo_restore_result_t result);
QVO_EXPORT void qvo_freeCredentialsProviderOptions(
    qvo_credentials_provider_options_t credentials);

/* Batch jobs; qvo_getBatchJobResult returns the batch-result handle kind of the job type. */
QVO_EXPORT qvo_rename_batch_result_t qvo_renameBatch(qvo_handle_ctx_t ctx,
                                                     qvo_rename_batch_tasks_t tasks,
                                                     qvo_options_t options);
QVO_EXPORT qvo_remove_batch_result_t qvo_removeBatch(qvo_handle_ctx_t ctx,
                                                     qvo_remove_batch_tasks_t tasks,
                                                     qvo_options_t options);
QVO_EXPORT qvo_get_content_summary_batch_result_t qvo_getContentSummaryBatch(
    qvo_handle_ctx_t ctx, qvo_get_content_summary_batch_tasks_t tasks, qvo_options_t options);
QVO_EXPORT qvo_get_file_status_batch_result_t qvo_getFileStatusBatch(
    qvo_handle_ctx_t ctx, qvo_get_file_status_batch_tasks_t tasks, qvo_options_t options);
QVO_EXPORT qvo_list_dir_batch_result_t qvo_listDirBatch(qvo_handle_ctx_t ctx,
                                                        qvo_list_dir_batch_tasks_t tasks,
                                                        qvo_options_t options);
/* The job type decides which result kind the void* stands for, and with it the free function: a
   rename job's result goes to qvo_freeRenameBatchResult, a remove job's to
   qvo_freeRemoveBatchResult. Job type and job id are both plain texts, so mind their order. */
QVO_EXPORT void* qvo_getBatchJobResult(qvo_handle_ctx_t ctx, const char* path,
                                       const char* jobType, const char* jobId,
                                       const char* continuationToken, qvo_batch_tasks_t tasks,
                                       qvo_options_t options);
QVO_EXPORT void qvo_freeRenameBatchResult(qvo_rename_batch_result_t result);
QVO_EXPORT void qvo_freeRemoveBatchResult(qvo_remove_batch_result_t result);
QVO_EXPORT void qvo_freeGetContentSummaryBatchResult(
    qvo_get_content_summary_batch_result_t result);
QVO_EXPORT void qvo_freeGetFileStatusBatchResult(qvo_get_file_status_batch_result_t result);
QVO_EXPORT void qvo_freeListDirBatchResult(qvo_list_dir_batch_result_t result);

/* Metrics dump: a nonzero prometheus selects Prometheus text, zero JSON; dumperType 0 process
 * metrics, 1 static, 2 labelled, 3 process and static, 4 bucket series with process and static,
 * 5 (and any other value) all. The text is a heap copy for qvo_free. While no store has started
 * the metrics (fs.qvo.metrics.level 0) the text is empty ("[]") and ctx holds 4001. */
QVO_EXPORT char* qvo_dumpMetrics(qvo_handle_ctx_t ctx, signed char dumperType,
                                 signed char prometheus, qvo_options_t options);

/* Streams; every function but qvo_open takes a handle context made with qvo_createHandleCtx2. */
QVO_EXPORT qvo_io_context_t qvo_open(qvo_handle_ctx_t ctx, const char* path, int flags,
                                     short permission, qvo_options_t options);
/* Ends the stream but releases no handle: the stream handle still needs qvo_freeIOContext and the
   context qvo_freeHandleCtx. The bool matters for written streams, because an error may surface no
   earlier than at the close. */
QVO_EXPORT bool qvo_close(qvo_handle_ctx_t ctx, qvo_options_t options);
/* Returns a record for qvo_freeFinalizeReplyResult, whose texts are borrowed from it. */
QVO_EXPORT qvo_finalize_reply_result_t qvo_getFinalizeReply(qvo_handle_ctx_t ctx,
                                                            qvo_options_t options);
/* The buffer must hold at least length bytes, since the library knows its size from this argument
   alone. Advance by the returned count and not by the requested length, after ruling out a failure
   value. */
QVO_EXPORT int64_t qvo_read(qvo_handle_ctx_t ctx, char* buffer, int64_t length,
                            qvo_options_t options);
/* Has the same signature as qvo_read, so a host can exchange one for the other without a compile
   error; choose deliberately. */
QVO_EXPORT int64_t qvo_readFully(qvo_handle_ctx_t ctx, char* buffer, int64_t length,
                                 qvo_options_t options);
/* The position is part of the call, after the length. Both are int64_t, so an exchange compiles:
   length 4096 at position 0 becomes length 0 at position 4096. */
QVO_EXPORT int64_t qvo_pread(qvo_handle_ctx_t ctx, char* buffer, int64_t length,
                             int64_t position, qvo_options_t options);
/* The three lists belong together by index. With buffers {a, b}, lengths {4096, 512} and offsets
   {0, 8192}, a stands for bytes 0 to 4095 and b for 8192 to 8703. The lists should have equal
   sizes, and each buffer room for its own length. */
QVO_EXPORT int64_t qvo_preadv(qvo_handle_ctx_t ctx, qvo_file_buffers_t buffers,
                              qvo_longs_t lengths, qvo_longs_t offsets, qvo_options_t options);
/* Length counts bytes, so the data may contain zero bytes and needs no terminator. The returned
   count, not the requested length, tells how far the write got. */
QVO_EXPORT int64_t qvo_write(qvo_handle_ctx_t ctx, const char* buffer, int64_t length,
                             qvo_options_t options);
QVO_EXPORT bool qvo_flush(qvo_handle_ctx_t ctx, qvo_options_t options);
/* Takes a single position without an origin argument like that of lseek. To move relative to the
   current place, add the distance to the result of qvo_tell. */
QVO_EXPORT int64_t qvo_seek(qvo_handle_ctx_t ctx, int64_t position, qvo_options_t options);
QVO_EXPORT int64_t qvo_tell(qvo_handle_ctx_t ctx, qvo_options_t options);
QVO_EXPORT int64_t qvo_getFileLength(qvo_handle_ctx_t ctx, qvo_options_t options);
/* The stream handle arrives through qvo_io_context_callback_t. What this returns is the call
   handle, which must not be passed to qvo_createHandleCtx2. */
QVO_EXPORT qvo_operation_call_t qvo_openAsync(qvo_handle_ctx_t ctx, const char* path, int flags,
                                              short permission, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_closeAsync(qvo_handle_ctx_t ctx, qvo_options_t options);
/* The function returns before the data has arrived, so the buffer must stay allocated and
   untouched until the callback has run. A buffer on the stack of a function that returns earlier
   would be written after its end of life. */
QVO_EXPORT qvo_operation_call_t qvo_readAsync(qvo_handle_ctx_t ctx, char* buffer, int64_t length,
                                              qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_readFullyAsync(qvo_handle_ctx_t ctx, char* buffer,
                                                   int64_t length, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_preadAsync(qvo_handle_ctx_t ctx, char* buffer,
                                               int64_t length, int64_t position,
                                               qvo_options_t options);
/* Both the memory behind the buffer list and the lists themselves should be kept until completion;
   the list holds addresses and does not keep the memory alive. */
QVO_EXPORT qvo_operation_call_t qvo_preadvAsync(qvo_handle_ctx_t ctx, qvo_file_buffers_t buffers,
                                                qvo_longs_t lengths, qvo_longs_t offsets,
                                                qvo_options_t options);
/* Keep the source bytes unchanged until completion, as the signature promises no copy of them. */
QVO_EXPORT qvo_operation_call_t qvo_writeAsync(qvo_handle_ctx_t ctx, const char* buffer,
                                               int64_t length, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_flushAsync(qvo_handle_ctx_t ctx, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_seekAsync(qvo_handle_ctx_t ctx, int64_t position,
                                              qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_tellAsync(qvo_handle_ctx_t ctx, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getFileLengthAsync(qvo_handle_ctx_t ctx,
                                                       qvo_options_t options);
/* Releases the stream handle obtained from qvo_open or from the open callback. Do this after
   qvo_close and after the last use of a handle context that was created with it. */
QVO_EXPORT void qvo_freeIOContext(qvo_io_context_t ioContext);

/* File-buffer list of qvo_preadv: buffer addresses only, never the memory behind them. */
QVO_EXPORT qvo_file_buffers_t qvo_createFileBuffers(void);
/* Frees the list and not the buffers whose addresses it holds; those stay with the host. */
QVO_EXPORT void qvo_freeFileBuffers(qvo_file_buffers_t buffers);
/* Stores the buffer's address only: the caller keeps the memory alive while the list is used. */
QVO_EXPORT void qvo_appendFileBuffer(qvo_file_buffers_t buffers, char* buffer);
QVO_EXPORT uint64_t qvo_getFileBuffersSize(qvo_file_buffers_t buffers);
/* Returns the stored address itself. Although the type is char*, this is host memory and not a
   heap copy of the library, so it must not go to qvo_free. */
QVO_EXPORT char* qvo_getFileBuffersIterator(qvo_file_buffers_t buffers, uint64_t index);

/* Objects: bucket info, put, get, metadata, listing, delete, copy. */
QVO_EXPORT qvo_bucket_info_t qvo_getBucketInfo(qvo_handle_ctx_t ctx, const char* path,
                                               qvo_options_t options);
/* The explicit length lets an object contain zero bytes. The numeric return differs from the
   record that the asynchronous form's callback type delivers. */
QVO_EXPORT int64_t qvo_putObject(qvo_handle_ctx_t ctx, const char* path, const char* data,
                                 int64_t length, qvo_options_t options);
/* Length precedes offset here as in qvo_pread. The buffer needs room for length bytes, and the
   offset is the place in the object where reading starts: length 100 with offset 200 asks for the
   bytes 200 to 299. */
QVO_EXPORT int64_t qvo_getObject(qvo_handle_ctx_t ctx, const char* path, char* buffer,
                                 int64_t length, int64_t offset, qvo_options_t options);
/* Fills the same kind of buffer as qvo_getObject but returns a record, so size and failure are
   read from the record and the context instead of from the return value. */
QVO_EXPORT qvo_get_object_result_t qvo_getObjectWithMeta(qvo_handle_ctx_t ctx, const char* path,
                                                         char* buffer, int64_t length,
                                                         int64_t offset, qvo_options_t options);
QVO_EXPORT qvo_get_object_meta_result_t qvo_getObjectMeta(qvo_handle_ctx_t ctx,
                                                          const char* path,
                                                          qvo_options_t options);
/* Pages are linked by the marker: while qvo_getListObjectsTruncated is true, call again with the
   text of qvo_getListObjectsNextMarker. With 2500 keys, maxKeys 1000 and full pages, that takes
   three calls. Free the old page after the next call, since it owns the marker text. */
QVO_EXPORT qvo_list_objects_result_t qvo_listObjects(qvo_handle_ctx_t ctx, const char* path,
                                                     const char* delimiter, const char* marker,
                                                     int32_t maxKeys, qvo_options_t options);
QVO_EXPORT qvo_delete_object_result_t qvo_deleteObject(qvo_handle_ctx_t ctx, const char* path,
                                                       qvo_options_t options);
/* Source path first, destination path second; both are the same type, so the order is the caller's
   responsibility. */
QVO_EXPORT qvo_copy_object_result_t qvo_copyObject(qvo_handle_ctx_t ctx, const char* srcPath,
                                                   const char* dstPath, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_putObjectAsync(qvo_handle_ctx_t ctx, const char* path,
                                                   const char* data, int64_t length,
                                                   qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getObjectAsync(qvo_handle_ctx_t ctx, const char* path,
                                                   char* buffer, int64_t length, int64_t offset,
                                                   qvo_options_t options);
/* The name puts "Async" before "WithMeta", unlike the blocking function plus suffix. Its result
   type corresponds to qvo_get_object_with_meta_callback_t. */
QVO_EXPORT qvo_operation_call_t qvo_getObjectAsyncWithMeta(qvo_handle_ctx_t ctx,
                                                           const char* path, char* buffer,
                                                           int64_t length, int64_t offset,
                                                           qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_getObjectMetaAsync(qvo_handle_ctx_t ctx, const char* path,
                                                       qvo_options_t options);
/* For further pages start a new operation from the callback with the marker of the delivered
   listing, and free that listing after the start. */
QVO_EXPORT qvo_operation_call_t qvo_listObjectsAsync(qvo_handle_ctx_t ctx, const char* path,
                                                     const char* delimiter, const char* marker,
                                                     int32_t maxKeys, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_deleteObjectAsync(qvo_handle_ctx_t ctx, const char* path,
                                                      qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_copyObjectAsync(qvo_handle_ctx_t ctx, const char* srcPath,
                                                    const char* dstPath, qvo_options_t options);
QVO_EXPORT void qvo_freeBucketInfo(qvo_bucket_info_t bucketInfo);

/* Multipart uploads and tagging. */
QVO_EXPORT qvo_initiate_multipart_upload_result_t qvo_initMultipartUpload(qvo_handle_ctx_t ctx,
                                                                          const char* path,
                                                                          qvo_options_t options);
/* The upload id comes from the record returned by qvo_initMultipartUpload, which must still be
   alive at this point unless the id was copied. The returned part is appended to the list for
   completion. The part number goes in as 64 bits but is read back as int32_t, so keep it within
   2147483647. */
QVO_EXPORT qvo_object_part_info_t qvo_uploadPart(qvo_handle_ctx_t ctx, const char* path,
                                                 const char* uploadId, int64_t partNumber,
                                                 const char* data, int64_t length,
                                                 qvo_options_t options);
/* Takes its content from an existing object, so it has a start and an end where qvo_uploadPart has
   data and length. The end is a position and not a count: a range starting at 1000 must not be
   given its size as the end. */
QVO_EXPORT qvo_object_part_info_t qvo_uploadPartCopy(qvo_handle_ctx_t ctx, const char* srcPath,
                                                     const char* dstPath, const char* uploadId,
                                                     int64_t partNumber, int64_t start,
                                                     int64_t end, qvo_options_t options);
/* Final step of an upload: initiate, upload the parts, append each returned part to a list, then
   pass that list here. The list is what connects the uploaded parts with the finished object.
   Afterwards the list, the part handles and the returned record are released separately. */
QVO_EXPORT qvo_complete_multipart_upload_result_t qvo_completeMultipartUpload(
    qvo_handle_ctx_t ctx, const char* path, const char* uploadId,
    qvo_object_part_info_list_t parts, qvo_options_t options);
QVO_EXPORT qvo_list_multipart_uploads_result_t qvo_listMultipartUpload(qvo_handle_ctx_t ctx,
                                                                       const char* path,
                                                                       qvo_options_t options);
/* The other way to end an upload, for a sequence that won't be completed. It needs the upload id,
   so keep the initiate record or a copy of the id for the error path as well. */
QVO_EXPORT bool qvo_abortMultipartUpload(qvo_handle_ctx_t ctx, const char* path,
                                         const char* uploadId, qvo_options_t options);
/* The tag set is an opaque handle without accessors here; one can come from qvo_getObjectTagging
   and is released with qvo_freeTagSet. */
QVO_EXPORT bool qvo_putObjectTagging(qvo_handle_ctx_t ctx, const char* path,
                                     qvo_tag_set_t tagSet, qvo_options_t options);
QVO_EXPORT qvo_tag_set_t qvo_getObjectTagging(qvo_handle_ctx_t ctx, const char* path,
                                              qvo_options_t options);
QVO_EXPORT bool qvo_putTagging(qvo_handle_ctx_t ctx, const char* path, qvo_tag_set_t tagSet,
                               qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_initMultipartUploadAsync(qvo_handle_ctx_t ctx,
                                                             const char* path,
                                                             qvo_options_t options);
/* The part is delivered through qvo_upload_part_callback_t. Parts running side by side may
   complete in another order than they were started, so read the number from the part instead of
   counting callbacks. */
QVO_EXPORT qvo_operation_call_t qvo_uploadPartAsync(qvo_handle_ctx_t ctx, const char* path,
                                                    const char* uploadId, int64_t partNumber,
                                                    const char* data, int64_t length,
                                                    qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_completeMultipartUploadAsync(
    qvo_handle_ctx_t ctx, const char* path, const char* uploadId,
    qvo_object_part_info_list_t parts, qvo_options_t options);
QVO_EXPORT qvo_operation_call_t qvo_abortMultipartUploadAsync(qvo_handle_ctx_t ctx,
                                                              const char* path,
                                                              const char* uploadId,
                                                              qvo_options_t options);
QVO_EXPORT void qvo_freeListMultipartUploadsResult(qvo_list_multipart_uploads_result_t result);
QVO_EXPORT void qvo_freeTagSet(qvo_tag_set_t tagSet);

/* File status, listing and corrupt-file listing records. */
QVO_EXPORT qvo_file_status_t qvo_createFileStatus(void);
QVO_EXPORT void qvo_freeFileStatus(qvo_file_status_t status);
/* The path, like user, group, ETag and version id, is borrowed from the status. For a status taken
   from a listing this means that the text ends with the listing. */
QVO_EXPORT const char* qvo_getFileStatusPath(qvo_file_status_t status);
QVO_EXPORT const char* qvo_getFileStatusUser(qvo_file_status_t status);
QVO_EXPORT const char* qvo_getFileStatusGroup(qvo_file_status_t status);
QVO_EXPORT int8_t qvo_getFileStatusType(qvo_file_status_t status);
/* A mode in the layout described at the top: 493 is octal 0755, so (perm >> 6) & 7 gives 7 for the
   user and perm & 7 gives 5 for others. */
QVO_EXPORT int16_t qvo_getFileStatusPerm(qvo_file_status_t status);
QVO_EXPORT int64_t qvo_getFileStatusSize(qvo_file_status_t status);
/* Milliseconds: divide by 1000 for a time_t, otherwise the value lies thousands of years ahead. */
QVO_EXPORT int64_t qvo_getFileStatusMtime(qvo_file_status_t status);
QVO_EXPORT int64_t qvo_getFileStatusAtime(qvo_file_status_t status);
QVO_EXPORT const char* qvo_getFileStatusEtag(qvo_file_status_t status);
QVO_EXPORT const char* qvo_getFileStatusVersionId(qvo_file_status_t status);
QVO_EXPORT int64_t qvo_getFileStatusFileIdInt64(qvo_file_status_t status);
QVO_EXPORT qvo_file_status_with_corrupt_check_t qvo_createFileStatusWithCorruptCheck(void);
QVO_EXPORT void qvo_freeFileStatusWithCorruptCheck(qvo_file_status_with_corrupt_check_t entry);
QVO_EXPORT bool qvo_isFileStatusCheckCorrupt(qvo_file_status_with_corrupt_check_t entry);
/* Unwraps the plain status so that the usual accessors for path, size and times can be used on it. */
QVO_EXPORT qvo_file_status_t qvo_getCheckedFileStatus(qvo_file_status_with_corrupt_check_t entry);
QVO_EXPORT qvo_list_dir_result_t qvo_createListDirResult(void);
QVO_EXPORT void qvo_freeListDirResult(qvo_list_dir_result_t listing);
/* The count is signed while the index of qvo_getListDirFileStatus is unsigned. Rule out a negative
   count before converting it for a loop, because -1 becomes 18446744073709551615. */
QVO_EXPORT int64_t qvo_getListDirResultSize(qvo_list_dir_result_t listing);
QVO_EXPORT bool qvo_isListDirResultTruncated(qvo_list_dir_result_t listing);
QVO_EXPORT const char* qvo_getListDirResultNextMarker(qvo_list_dir_result_t listing);
/* With a size of 3 the indexes are 0, 1 and 2. The returned status is borrowed, so calling
   qvo_freeFileStatus on it would release something the listing still owns. */
QVO_EXPORT qvo_file_status_t qvo_getListDirFileStatus(qvo_list_dir_result_t listing,
                                                      uint64_t index);
QVO_EXPORT qvo_listing_corrupt_file_blocks_result_t qvo_createListingCorruptFileBlocksResult(
    void);
QVO_EXPORT void qvo_freeListingCorruptFileBlocksResult(
    qvo_listing_corrupt_file_blocks_result_t listing);
QVO_EXPORT int64_t qvo_getListingCorruptFileBlocksResultSize(
    qvo_listing_corrupt_file_blocks_result_t listing);
QVO_EXPORT bool qvo_isListingCorruptFileBlocksResultTruncated(
    qvo_listing_corrupt_file_blocks_result_t listing);
/* Valid as long as the page is. Hand it to the next qvo_getListingCorruptFileBlocks call before
   freeing this page. */
QVO_EXPORT const char* qvo_getListingCorruptFileBlocksResultNextMarker(
    qvo_listing_corrupt_file_blocks_result_t listing);
/* Returns the wrapper with the corruption flag, not a file status; it is borrowed from the
   listing. */
QVO_EXPORT qvo_file_status_with_corrupt_check_t qvo_getListingFileStatusWithCorruptCheck(
    qvo_listing_corrupt_file_blocks_result_t listing, uint64_t index);

/* Content summary, file checksum, concat sources and lists of 64-bit numbers. */
QVO_EXPORT qvo_content_summary_t qvo_createContentSummary(void);
QVO_EXPORT void qvo_freeContentSummary(qvo_content_summary_t summary);
/* The size counts bytes; the two getters after it count entries, files and directories separately. */
QVO_EXPORT int64_t qvo_getContentSummaryFileSize(qvo_content_summary_t summary);
QVO_EXPORT int64_t qvo_getContentSummaryFileCount(qvo_content_summary_t summary);
QVO_EXPORT int64_t qvo_getContentSummaryDirectoryCount(qvo_content_summary_t summary);
QVO_EXPORT void qvo_freeFileChecksum(qvo_file_checksum_t checksum);
QVO_EXPORT int32_t qvo_getFileChecksumMode(qvo_file_checksum_t checksum);
/* Returns the checksum as text in a heap copy, so it outlives the checksum record and needs its
   own qvo_free. */
QVO_EXPORT char* qvo_getFileChecksumToString(qvo_file_checksum_t checksum);
QVO_EXPORT qvo_concat_source_t qvo_createConcatSource(void);
QVO_EXPORT void qvo_freeConcatSource(qvo_concat_source_t source);
QVO_EXPORT void qvo_setConcatSourcePath(qvo_concat_source_t source, const char* path);
/* A heap copy for qvo_free, so reading the path of each source in a loop without freeing leaks one
   text per round. */
QVO_EXPORT char* qvo_getConcatSourcePath(qvo_concat_source_t source);
QVO_EXPORT qvo_concat_source_list_t qvo_createConcatSourceList(void);
/* Pairs with qvo_createConcatSourceList; sources that the host created need qvo_freeConcatSource
   besides this. */
QVO_EXPORT void qvo_freeConcatSourceList(qvo_concat_source_list_t list);
QVO_EXPORT int64_t qvo_getConcatSourceListSize(qvo_concat_source_list_t list);
/* Shares the source (no copy): the caller still frees its handle with qvo_freeConcatSource. */
QVO_EXPORT void qvo_appendConcatSourceList(qvo_concat_source_list_t list,
                                           qvo_concat_source_t source);
QVO_EXPORT qvo_concat_source_t qvo_getConcatSourceListIterator(qvo_concat_source_list_t list,
                                                               uint64_t index);
QVO_EXPORT qvo_longs_t qvo_createLongs(void);
QVO_EXPORT void qvo_freeLongs(qvo_longs_t longs);
QVO_EXPORT int64_t qvo_getLongsSize(qvo_longs_t longs);
/* Copies the value into the list. */
QVO_EXPORT void qvo_appendLong(qvo_longs_t longs, int64_t value);
/* Returns the number itself and no handle. A stored value may equal whatever stands for a failure,
   so check the index against qvo_getLongsSize beforehand instead of judging by the result. */
QVO_EXPORT int64_t qvo_getLongsIterator(qvo_longs_t longs, uint64_t index);

/* File meta-info record of qvo_setMeta. */
QVO_EXPORT qvo_file_meta_info_t qvo_createFileMetaInfo(void);
QVO_EXPORT void qvo_freeFileMetaInfo(qvo_file_meta_info_t info);
QVO_EXPORT void qvo_setFileMetaInfoOwner(qvo_file_meta_info_t info, const char* owner);
QVO_EXPORT char* qvo_getFileMetaInfoOwner(qvo_file_meta_info_t info);
QVO_EXPORT void qvo_setFileMetaInfoGroup(qvo_file_meta_info_t info, const char* group);
QVO_EXPORT char* qvo_getFileMetaInfoGroup(qvo_file_meta_info_t info);
/* Set as 32 bits but read back as int16_t. Modes in the documented layout fit both: the largest,
   01777, is 1023, well below 32767. */
QVO_EXPORT void qvo_setFileMetaInfoPermission(qvo_file_meta_info_t info, int32_t permission);
QVO_EXPORT int16_t qvo_getFileMetaInfoPermission(qvo_file_meta_info_t info);
/* Takes a list handle built with qvo_appendXAttrList, so one qvo_setMeta call can carry several
   attributes. */
QVO_EXPORT void qvo_setFileMetaInfoXAttrList(qvo_file_meta_info_t info, qvo_xattr_list_t list);
QVO_EXPORT qvo_xattr_list_t qvo_getFileMetaInfoXAttrList(qvo_file_meta_info_t info);
/* Here the ACL is given as text, whereas qvo_setAcl and its relatives work on lists of entry
   records. */
QVO_EXPORT void qvo_setFileMetaInfoAclSpec(qvo_file_meta_info_t info, const char* aclSpec);
QVO_EXPORT char* qvo_getFileMetaInfoAclSpec(qvo_file_meta_info_t info);
/* Milliseconds, as in qvo_setTimes, but as two separate fields for modification and access time. */
QVO_EXPORT void qvo_setFileMetaInfoMtime(qvo_file_meta_info_t info, int64_t mtime);
QVO_EXPORT int64_t qvo_getFileMetaInfoMtime(qvo_file_meta_info_t info);
QVO_EXPORT void qvo_setFileMetaInfoAtime(qvo_file_meta_info_t info, int64_t atime);
QVO_EXPORT int64_t qvo_getFileMetaInfoAtime(qvo_file_meta_info_t info);
QVO_EXPORT void qvo_setFileMetaInfoReplication(qvo_file_meta_info_t info, int16_t replication);
QVO_EXPORT int16_t qvo_getFileMetaInfoReplication(qvo_file_meta_info_t info);
QVO_EXPORT void qvo_setFileMetaInfoBlockSize(qvo_file_meta_info_t info, int64_t blockSize);
QVO_EXPORT int64_t qvo_getFileMetaInfoBlockSize(qvo_file_meta_info_t info);

/* Finalize reply of a written stream. */
QVO_EXPORT qvo_finalize_reply_result_t qvo_createFinalizeReplyResult(void);
QVO_EXPORT void qvo_freeFinalizeReplyResult(qvo_finalize_reply_result_t reply);
/* The texts of the reply are owned by the record. Note or copy them before
   qvo_freeFinalizeReplyResult. */
QVO_EXPORT const char* qvo_getFinalizeReplyResultUri(qvo_finalize_reply_result_t reply);
QVO_EXPORT const char* qvo_getFinalizeReplyResultUploadId(qvo_finalize_reply_result_t reply);
QVO_EXPORT const char* qvo_getFinalizeReplyResultBucket(qvo_finalize_reply_result_t reply);
QVO_EXPORT const char* qvo_getFinalizeReplyResultDestinationKey(
    qvo_finalize_reply_result_t reply);
QVO_EXPORT int64_t qvo_getFinalizeReplyResultCreated(qvo_finalize_reply_result_t reply);
QVO_EXPORT int64_t qvo_getFinalizeReplyResultSaved(qvo_finalize_reply_result_t reply);
QVO_EXPORT const char* qvo_getFinalizeReplyResultDate(qvo_finalize_reply_result_t reply);
QVO_EXPORT const char* qvo_getFinalizeReplyResultClientCrc(qvo_finalize_reply_result_t reply);
QVO_EXPORT int64_t qvo_getFinalizeReplyResultPartSize(qvo_finalize_reply_result_t reply);
/* The returned text is borrowed from the reply like the unindexed ones above. */
QVO_EXPORT const char* qvo_getFinalizeReplyResultPart(qvo_finalize_reply_result_t reply,
                                                      uint64_t index);

/* Object result records: metadata, fetched object, listing and its summaries, put, copy, delete. */
QVO_EXPORT void qvo_freeGetObjectMetaResult(qvo_get_object_meta_result_t meta);
/* Takes the record from qvo_getObjectMeta. The similarly named qvo_getObjectSize takes the record
   of a fetched object, and void* handles let either be called with the wrong one. */
QVO_EXPORT int64_t qvo_getObjectMetaSize(qvo_get_object_meta_result_t meta);
QVO_EXPORT int64_t qvo_getObjectMetaMtime(qvo_get_object_meta_result_t meta);
QVO_EXPORT const char* qvo_getObjectMetaETag(qvo_get_object_meta_result_t meta);
QVO_EXPORT const char* qvo_getObjectMetaVersionId(qvo_get_object_meta_result_t meta);
QVO_EXPORT const char* qvo_getObjectMetaStorageClass(qvo_get_object_meta_result_t meta);
/* The checksum is handed over as text, not as a 64-bit number, so compare it as text or parse it
   first. */
QVO_EXPORT const char* qvo_getObjectMetaChecksumCrc64(qvo_get_object_meta_result_t meta);
QVO_EXPORT void qvo_freeGetObjectResult(qvo_get_object_result_t object);
QVO_EXPORT int64_t qvo_getObjectSize(qvo_get_object_result_t object);
QVO_EXPORT int64_t qvo_getObjectMtime(qvo_get_object_result_t object);
QVO_EXPORT const char* qvo_getObjectETag(qvo_get_object_result_t object);
QVO_EXPORT const char* qvo_getObjectVersionId(qvo_get_object_result_t object);
QVO_EXPORT const char* qvo_getObjectChecksumCrc64(qvo_get_object_result_t object);
QVO_EXPORT void qvo_freeListObjectsResult(qvo_list_objects_result_t listing);
/* True means that the listing continues: the loop goes on with the next marker. Deciding by an
   empty page or by a count below maxKeys is not a substitute for this flag. */
QVO_EXPORT bool qvo_getListObjectsTruncated(qvo_list_objects_result_t listing);
QVO_EXPORT int32_t qvo_getListObjectsMaxKeys(qvo_list_objects_result_t listing);
QVO_EXPORT int32_t qvo_getListObjectsKeyCount(qvo_list_objects_result_t listing);
QVO_EXPORT const char* qvo_getListObjectsNextMarker(qvo_list_objects_result_t listing);
/* The number of common prefixes, which bounds the index of the getter below. Prefixes and object
   summaries are two separate sequences, so a complete pass over a page needs two loops. */
QVO_EXPORT int64_t qvo_getListObjectsCommonPrefixSize(qvo_list_objects_result_t listing);
QVO_EXPORT const char* qvo_getListObjectsCommonPrefix(qvo_list_objects_result_t listing,
                                                      uint64_t index);
QVO_EXPORT int64_t qvo_getListObjectsObjectListSize(qvo_list_objects_result_t listing);
/* Gives a borrowed summary whose texts in turn belong to it. Copy a key that must survive
   qvo_freeListObjectsResult. */
QVO_EXPORT qvo_object_summary_t qvo_getListObjectsObjectList(qvo_list_objects_result_t listing,
                                                             uint64_t index);
/* Not for summaries obtained from qvo_getListObjectsObjectList, since those are borrowed from the
   listing and go with it. */
QVO_EXPORT void qvo_freeObjectSummary(qvo_object_summary_t summary);
QVO_EXPORT const char* qvo_getObjectSummaryKey(qvo_object_summary_t summary);
QVO_EXPORT const char* qvo_getObjectSummaryETag(qvo_object_summary_t summary);
QVO_EXPORT const char* qvo_getObjectSummaryStorageClass(qvo_object_summary_t summary);
QVO_EXPORT int64_t qvo_getObjectSummarySize(qvo_object_summary_t summary);
QVO_EXPORT int64_t qvo_getObjectSummaryMtime(qvo_object_summary_t summary);
QVO_EXPORT const char* qvo_getObjectSummaryVersionId(qvo_object_summary_t summary);
QVO_EXPORT qvo_put_object_result_t qvo_createPutObjectResult(void);
QVO_EXPORT void qvo_freePutObjectResult(qvo_put_object_result_t put);
QVO_EXPORT const char* qvo_getPutObjectResultVersionId(qvo_put_object_result_t put);
QVO_EXPORT const char* qvo_getPutObjectResultChecksumCrc64(qvo_put_object_result_t put);
QVO_EXPORT const char* qvo_getPutObjectResultETag(qvo_put_object_result_t put);
/* The copy record, like the deletion record below, offers nothing to read, so success is judged by
   a null test and the error code of the context. */
QVO_EXPORT void qvo_freeCopyObjectResult(qvo_copy_object_result_t copy);
QVO_EXPORT void qvo_freeDeleteObjectResult(qvo_delete_object_result_t deletion);

/* Multipart result records and the part-info list. */
QVO_EXPORT qvo_initiate_multipart_upload_result_t qvo_createInitiateMultipartUploadResult(void);
/* Also ends the life of the upload id text. Free the record after the last part, complete or abort
   call that uses that pointer. */
QVO_EXPORT void qvo_freeInitiateMultipartUploadResult(
    qvo_initiate_multipart_upload_result_t initiated);
QVO_EXPORT const char* qvo_getInitiateMultipartUploadResultBucket(
    qvo_initiate_multipart_upload_result_t initiated);
QVO_EXPORT const char* qvo_getInitiateMultipartUploadResultKey(
    qvo_initiate_multipart_upload_result_t initiated);
/* The text that ties the steps of one upload together: it is passed to the part, complete and
   abort calls. */
QVO_EXPORT const char* qvo_getInitiateMultipartUploadResultUploadId(
    qvo_initiate_multipart_upload_result_t initiated);
QVO_EXPORT qvo_complete_multipart_upload_result_t qvo_createCompleteMultipartUploadResult(void);
QVO_EXPORT void qvo_freeCompleteMultipartUploadResult(
    qvo_complete_multipart_upload_result_t completed);
QVO_EXPORT const char* qvo_getCompleteMultipartUploadResultBucket(
    qvo_complete_multipart_upload_result_t completed);
QVO_EXPORT const char* qvo_getCompleteMultipartUploadResultKey(
    qvo_complete_multipart_upload_result_t completed);
QVO_EXPORT const char* qvo_getCompleteMultipartUploadResultETag(
    qvo_complete_multipart_upload_result_t completed);
QVO_EXPORT const char* qvo_getCompleteMultipartUploadResultLocation(
    qvo_complete_multipart_upload_result_t completed);
QVO_EXPORT const char* qvo_getCompleteMultipartUploadResultChecksumCrc64(
    qvo_complete_multipart_upload_result_t completed);
QVO_EXPORT const char* qvo_getCompleteMultipartUploadResultVersionId(
    qvo_complete_multipart_upload_result_t completed);
QVO_EXPORT qvo_object_part_info_t qvo_createObjectPartInfo(void);
/* Releases the host's handle, which remains due after qvo_appendObjectPartInfo. */
QVO_EXPORT void qvo_freeObjectPartInfo(qvo_object_part_info_t part);
/* Tells which part a record describes. This allows parts that finished out of order to be sorted
   before they are appended to the list. */
QVO_EXPORT int32_t qvo_getObjectPartInfoPartNum(qvo_object_part_info_t part);
QVO_EXPORT int64_t qvo_getObjectPartInfoPartSize(qvo_object_part_info_t part);
/* Borrowed from the part record. The completion call takes the records themselves, so the host
   need not collect these texts on its own. */
QVO_EXPORT const char* qvo_getObjectPartInfoETag(qvo_object_part_info_t part);
QVO_EXPORT qvo_object_part_info_list_t qvo_createObjectPartInfos(void);
/* Frees the list; do this after qvo_completeMultipartUpload has returned or, for the asynchronous
   form, after its callback has run. */
QVO_EXPORT void qvo_freeObjectPartInfos(qvo_object_part_info_list_t parts);
/* Shares the part (no copy): the caller still frees its handle with qvo_freeObjectPartInfo. */
QVO_EXPORT void qvo_appendObjectPartInfo(qvo_object_part_info_list_t parts,
                                         qvo_object_part_info_t part);

#ifdef __cplusplus
}
#endif

#endif /* QVO_API_H_ */
