// Metadata operations (family 1) of the cache store. The offered operations make a new operation
// call of the cache store on the caller's very options record; the others are refused with 4001:
// "cache store not support <operation> yet" by this table, the batch and policy operations with
// the base's "current store not support <operation> yet.". No maker does I/O or keeps state.
#pragma once

#include <memory>

#include "core/qvo_meta_operation.h"

// The served operations, as X(lowerName, UpperName), in slot order; mknod is served although the
// capability set does not declare it.
#define QVFSX_META_OFFERED(X)                                                                      \
  X(mkdir, Mkdir)                                                                                  \
  X(remove, Remove)                                                                                \
  X(getFileStatus, GetFileStatus)                                                                  \
  X(listDir, ListDir)                                                                              \
  X(rename, Rename)                                                                                \
  X(getContentSummary, GetContentSummary)                                                          \
  X(setOwner, SetOwner)                                                                            \
  X(setPermission, SetPermission)                                                                  \
  X(setTimes, SetTimes)                                                                            \
  X(truncate, Truncate)                                                                            \
  X(createSymlink, CreateSymlink)                                                                  \
  X(getLinkTarget, GetLinkTarget)                                                                  \
  X(getFileLinkStatus, GetFileLinkStatus)                                                          \
  X(mknod, Mknod)

// The operations this table refuses, as X(lowerName, UpperName, words), in slot order; the
// message is "cache store not support " + words + " yet".
#define QVFSX_META_REFUSED(X)                                                                      \
  X(concat, Concat, "concat")                                                                      \
  X(getFileChecksum, GetFileChecksum, "get file checksum")                                         \
  X(getServerDefaults, GetServerDefaults, "get server defaults")                                   \
  X(recoverLease, RecoverLease, "recover lease")                                                   \
  X(isFileClosed, IsFileClosed, "is file closed")                                                  \
  X(createSnapshot, CreateSnapshot, "create snapshot")                                             \
  X(deleteSnapshot, DeleteSnapshot, "delete snapshot")                                             \
  X(renameSnapshot, RenameSnapshot, "rename snapshot")                                             \
  X(snapshotDiff, SnapshotDiff, "snapshot diff")                                                   \
  X(allowSnapshot, AllowSnapshot, "allow snapshot")                                                \
  X(disallowSnapshot, DisallowSnapshot, "disallow snapshot")                                       \
  X(setMeta, SetMeta, "set meta")                                                                  \
  X(setAcl, SetAcl, "set acl")                                                                     \
  X(removeAcl, RemoveAcl, "remove acl")                                                            \
  X(getAclStatus, GetAclStatus, "get acl status")                                                  \
  X(removeAclEntries, RemoveAclEntries, "remove acl entries")                                      \
  X(modifyAclEntries, ModifyAclEntries, "modify acl entries")                                      \
  X(setXAttr, SetXAttr, "set xattr")                                                               \
  X(removeXAttr, RemoveXAttr, "remove xattr")                                                      \
  X(getXAttrs, GetXAttrs, "get xattrs")                                                            \
  X(listXAttrs, ListXAttrs, "list xattrs")                                                         \
  X(fallocate, Fallocate, "fallocate")                                                             \
  X(setLock, SetLock, "set lock")                                                                  \
  X(getLock, GetLock, "get lock")                                                                  \
  X(archive, Archive, "archive")                                                                   \
  X(unarchive, Unarchive, "unarchive")                                                             \
  X(restore, Restore, "restore")                                                                   \
  X(setStoragePolicy, SetStoragePolicy, "set storage policy")                                      \
  X(unsetStoragePolicy, UnsetStoragePolicy, "unset storage policy")                                \
  X(getStoragePolicy, GetStoragePolicy, "get storage policy")                                      \
  X(getLocalStoragePolicy, GetLocalStoragePolicy, "get local storage policy")                      \
  X(checkStoragePolicy, CheckStoragePolicy, "check storage policy")

// The class body is written by the two lists above: each row becomes one override of a base maker,
// and an operation in neither list keeps whatever the base does for it. The class adds no data
// member, so a maker has only its arguments and the base to work with. An operation belongs in
// exactly one list, because a row in both would declare the same member function twice and fail to
// compile.
class QvfsxMetaOperation : public QvoMetaOperation {
 public:
  QvfsxMetaOperation() = default;
  // Marking the destructor override makes the compiler check that the base destructor is virtual,
  // which is what lets a table be deleted through a base pointer.
  ~QvfsxMetaOperation() override = default;

// Turns one row into one declaration: the row mkdir, Mkdir gives mkdirCall, which takes a
// QvoStoreHandleCtx and a QvoMkdirOptions and returns a shared pointer to QvoMkdirCall. The
// trailing dots take the third argument of a refused row, its message words, and drop it, so one
// macro fits both row shapes. Because of override, a row whose name or types match no virtual
// function of the base stops the build instead of adding an unrelated function.
#define QVFSX_META_CALL_MAKER(lower, Upper, ...)                                                   \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,            \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  // Served and refused operations get the same kind of declaration, so a caller holding the base
  // type can't tell them apart until it asks for a call. Moving a row between the lists leaves its
  // declaration here as it was, apart from the order, but the maker's definition has to change
  // with it. The served list is also expanded in qvfsx_meta_op_calls.h, where each row declares a
  // call class such as QvfsxMkdirOpCall; a row added to it therefore needs an execute definition
  // too. That second use is why the lists stay defined after this class while the maker macro is
  // removed.
  QVFSX_META_OFFERED(QVFSX_META_CALL_MAKER)
  QVFSX_META_REFUSED(QVFSX_META_CALL_MAKER)
#undef QVFSX_META_CALL_MAKER
};
