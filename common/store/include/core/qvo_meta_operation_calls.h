// Call classes of the metadata operations, generated from the operation table.
//
// Each call class keeps its options record and its result (false, 0 or null until a run sets
// it) and runs asynchronously on a light task of its own. A store derives its own class from
// each call class it offers, implements execute and writes the result member.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/qvo_acl.h"
#include "core/qvo_acl_operation.h"
#include "core/qvo_archive.h"
#include "core/qvo_batch.h"
#include "core/qvo_file_checksum.h"
#include "core/qvo_file_status.h"
#include "core/qvo_lock.h"
#include "core/qvo_meta_options.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_storage_policy.h"
#include "core/qvo_str_util.h"
#include "core/qvo_xattr.h"

// A forward declaration is enough here because the header names the type only inside the
// std::shared_ptr parameter of asyncExecute, and a shared_ptr to an incomplete type may be
// declared and passed on. Code that reads or sets the context through that pointer, such as the
// body of an asyncExecute or of a store's derived call, needs the full definition and must include
// it itself. Repeating the declaration in another header, as the operation group's header does, is
// allowed and keeps each of them usable without relying on the include order.
class QvoStoreHandleCtx;

// The metadata operations in slot order, as
//   OP(lowerName, UpperName, ResultType, resultGetter, callFactory, refusal)
// The options record is Qvo<UpperName>Options and the call class Qvo<UpperName>Call.
// resultGetter: GET (the call has getResult) or NONE. callFactory: PURE (every store implements
// it) or REFUSE (the default sets 4001 with the refusal text and returns a null call).
#define QVO_META_OPERATIONS(OP)                                                                         \
  OP(mkdir, Mkdir, bool, GET, PURE, "")                                                                 \
  OP(remove, Remove, bool, GET, PURE, "")                                                               \
  OP(getFileStatus, GetFileStatus, std::shared_ptr<QvoFileStatus>, GET, PURE, "")                       \
  OP(listDir, ListDir, std::shared_ptr<QvoListDirResult>, GET, PURE, "")                                \
  OP(rename, Rename, bool, GET, PURE, "")                                                               \
  OP(getContentSummary, GetContentSummary, std::shared_ptr<QvoContentSummary>, GET, PURE, "")           \
  OP(setOwner, SetOwner, bool, GET, PURE, "")                                                           \
  OP(setPermission, SetPermission, bool, GET, PURE, "")                                                 \
  OP(setTimes, SetTimes, bool, GET, PURE, "")                                                           \
  OP(truncate, Truncate, bool, GET, PURE, "")                                                           \
  OP(concat, Concat, bool, GET, PURE, "")                                                               \
  OP(getFileChecksum, GetFileChecksum, std::shared_ptr<QvoFileChecksum>, GET, PURE, "")                 \
  OP(getServerDefaults, GetServerDefaults, std::shared_ptr<QvoServerDefaults>, GET, PURE, "")           \
  OP(recoverLease, RecoverLease, bool, GET, PURE, "")                                                   \
  OP(isFileClosed, IsFileClosed, bool, GET, PURE, "")                                                   \
  OP(getListingCorruptFileBlocks, GetListingCorruptFileBlocks,                                          \
     std::shared_ptr<QvoGetListingCorruptFileBlocksResult>, GET, REFUSE,                                \
     "current store not support list corrupt file blocks yet.")                                         \
  OP(createSnapshot, CreateSnapshot, bool, GET, PURE, "")                                               \
  OP(deleteSnapshot, DeleteSnapshot, bool, GET, PURE, "")                                               \
  OP(renameSnapshot, RenameSnapshot, bool, GET, PURE, "")                                               \
  OP(snapshotDiff, SnapshotDiff, std::shared_ptr<QvoSnapshotDiffReport>, GET, PURE, "")                 \
  OP(allowSnapshot, AllowSnapshot, bool, GET, PURE, "")                                                 \
  OP(disallowSnapshot, DisallowSnapshot, bool, GET, PURE, "")                                           \
  OP(setMeta, SetMeta, bool, GET, PURE, "")                                                             \
  OP(setAcl, SetAcl, bool, GET, PURE, "")                                                               \
  OP(removeAcl, RemoveAcl, bool, GET, PURE, "")                                                         \
  OP(getAclStatus, GetAclStatus, std::shared_ptr<QvoAclStatus>, GET, PURE, "")                          \
  OP(removeAclEntries, RemoveAclEntries, bool, GET, PURE, "")                                           \
  OP(modifyAclEntries, ModifyAclEntries, bool, GET, PURE, "")                                           \
  OP(setXAttr, SetXAttr, bool, GET, PURE, "")                                                           \
  OP(removeXAttr, RemoveXAttr, bool, GET, PURE, "")                                                     \
  OP(getXAttrs, GetXAttrs, QvoXAttrListPtr, GET, PURE, "")                                              \
  OP(listXAttrs, ListXAttrs, QvoXAttrListPtr, GET, PURE, "")                                            \
  OP(createSymlink, CreateSymlink, bool, GET, PURE, "")                                                 \
  OP(getLinkTarget, GetLinkTarget, QvoSharedString, GET, PURE, "")                                      \
  OP(getFileLinkStatus, GetFileLinkStatus, std::shared_ptr<QvoFileStatus>, GET, PURE, "")               \
  OP(mknod, Mknod, bool, GET, PURE, "")                                                                 \
  OP(fallocate, Fallocate, bool, GET, PURE, "")                                                         \
  OP(setLock, SetLock, bool, GET, PURE, "")                                                             \
  OP(getLock, GetLock, std::shared_ptr<QvoLockInfo>, GET, PURE, "")                                     \
  OP(archive, Archive, std::shared_ptr<QvoArchiveResult>, GET, PURE, "")                                \
  OP(unarchive, Unarchive, std::shared_ptr<QvoUnarchiveResult>, GET, PURE, "")                          \
  OP(restore, Restore, std::shared_ptr<QvoRestoreResult>, GET, PURE, "")                                \
  OP(putTagging, PutTagging, bool, GET, REFUSE, "current store not support put tagging yet.")           \
  OP(setStoragePolicy, SetStoragePolicy, bool, GET, PURE, "")                                           \
  OP(unsetStoragePolicy, UnsetStoragePolicy, bool, GET, PURE, "")                                       \
  OP(getStoragePolicy, GetStoragePolicy, int8_t, GET, PURE, "")                                         \
  OP(getLocalStoragePolicy, GetLocalStoragePolicy, int8_t, GET, PURE, "")                               \
  OP(checkStoragePolicy, CheckStoragePolicy, QvoSharedString, GET, PURE, "")                            \
  OP(setRootPolicy, SetRootPolicy, bool, NONE, REFUSE, "current store not support set root policy yet.") \
  OP(unsetRootPolicy, UnsetRootPolicy, bool, NONE, REFUSE,                                              \
     "current store not support unset root policy yet.")                                                \
  OP(listAccessPolicy, ListAccessPolicy, std::shared_ptr<QvoListAccessPolicyResult>, GET, REFUSE,       \
     "current store not support list access policy yet.")                                               \
  OP(renameBatch, RenameBatch, std::shared_ptr<QvoRenameBatchResult>, GET, REFUSE,                      \
     "current store not support rename batch yet.")                                                     \
  OP(removeBatch, RemoveBatch, std::shared_ptr<QvoRemoveBatchResult>, GET, REFUSE,                      \
     "current store not support remove batch yet.")                                                     \
  OP(getContentSummaryBatch, GetContentSummaryBatch, std::shared_ptr<QvoGetContentSummaryBatchResult>,  \
     GET, REFUSE, "current store not support get content summary batch yet.")                           \
  OP(getFileStatusBatch, GetFileStatusBatch, std::shared_ptr<QvoGetFileStatusBatchResult>, GET, REFUSE, \
     "current store not support get file status batch yet.")                                            \
  OP(listDirBatch, ListDirBatch, std::shared_ptr<QvoListDirBatchResult>, GET, REFUSE,                   \
     "current store not support list dir batch yet.")                                                   \
  OP(getBatchJobResult, GetBatchJobResult, std::shared_ptr<QvoBatchJobResult>, GET, REFUSE,             \
     "current store not support get batch job result yet.")

// Chosen when the fourth column of a row is GET: the class macro pastes that word onto
// QVO_META_RESULT_GETTER_, so a word with no matching macro does not compile. The result is
// returned by value; for a shared_ptr result such as that of getFileStatus the copy points to the
// same object as the call's member. The read takes no lock, so after asyncExecute the caller must
// wait until the run has finished. A false, 0 or null alone does not tell a call that never ran
// from one that ended with that value.
#define QVO_META_RESULT_GETTER_GET(Result) \
  Result getResult() const { return _result; }
// Expands to nothing, so the call has no getResult and code that asks for one fails to compile;
// templates that run over the whole table have to allow for this. In the table it applies to
// setRootPolicy and unsetRootPolicy. Their classes still get ResultType and a bool _result,
// because the class macro emits both for every row, but the member is protected and so can be
// reached only from the class itself and from a store's derived class. The unused Result parameter
// stays so that both variants can be invoked in the same way.
#define QVO_META_RESULT_GETTER_NONE(Result)

// For the row OP(mkdir, Mkdir, bool, GET, PURE, "") this yields QvoMkdirCall with OptionsType
// QvoMkdirOptions, ResultType bool and _result false; lower, factory and refusal matter only to
// the factory declarations in QvoMetaOperation. A copied call shares the options record with its
// original, so a later change to the record shows in both. shared_from_this works only on a call
// already owned by a shared_ptr. Result must contain no bare comma, since the preprocessor would
// split it into two arguments; such a type needs an alias. Comments in the body must be block
// comments, because a line comment would swallow the joined lines after it.
#define QVO_META_CALL_CLASS(lower, Upper, Result, getter, factory, refusal)                         \
  class Qvo##Upper##Call : public QvoOperationCall, public std::enable_shared_from_this<Qvo##Upper##Call> { \
   public:                                                                                          \
    using OptionsType = Qvo##Upper##Options;                                                        \
    using ResultType = Result;                                                                      \
                                                                                                    \
    explicit Qvo##Upper##Call(std::shared_ptr<Qvo##Upper##Options> options) : _options(std::move(options)) {} \
    Qvo##Upper##Call(const Qvo##Upper##Call& other) = default;                                      \
    ~Qvo##Upper##Call() override = default;                                                         \
                                                                                                    \
    QVO_META_RESULT_GETTER_##getter(Result)                                                         \
    /* Runs the call on a light task of its own, with the handle context stored in the call. */     \
    void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;                            \
                                                                                                    \
   protected:                                                                                       \
    std::shared_ptr<Qvo##Upper##Options> _options;                                                  \
    Result _result{};                                                                               \
  };

// Generates one class per row; no semicolon follows because the macro ends each class itself. A
// new row needs its options record declared by one of the headers above: setLock, for example,
// finds QvoSetLockOptions in core/qvo_lock.h and becomes QvoSetLockCall. It also needs a
// definition of asyncExecute for its class, which is only declared here. Row order does not matter
// to these classes, but it fixes the order of the virtual factories in QvoMetaOperation, so a row
// inserted in the middle shifts the later ones and all users must be rebuilt. The table stays
// defined after this point because that class expands it again.
QVO_META_OPERATIONS(QVO_META_CALL_CLASS)
#undef QVO_META_CALL_CLASS
