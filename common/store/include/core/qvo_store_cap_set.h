// Capability ids and the set of them a store announces.
//
// A capability id is a 32-bit integer: its high 16 bits are the operation family (1 metadata,
// 2 stream I/O, 3 object, 4 authorization, 5 cache engine), its low 16 bits number the operation
// within the family. Valid ids are 0 to 0x5000A.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

// X(name, id) for every capability id, in ascending order.
#define QVO_OPERATION_CAP_LIST(X)                                      \
  X(QVO_OPERATION_CAP_MKDIR, 0x10001)                                  \
  X(QVO_OPERATION_CAP_REMOVE, 0x10002)                                 \
  X(QVO_OPERATION_CAP_GET_FILE_STATUS, 0x10003)                        \
  X(QVO_OPERATION_CAP_LIST_DIR, 0x10004)                               \
  X(QVO_OPERATION_CAP_RENAME, 0x10005)                                 \
  X(QVO_OPERATION_CAP_RENAME_GLOB, 0x10006)                            \
  X(QVO_OPERATION_CAP_RENAME_ATOMIC, 0x10007)                          \
  X(QVO_OPERATION_CAP_RENAME_PREFIX_LINK, 0x10008)                     \
  X(QVO_OPERATION_CAP_METRICS, 0x10009)                                \
  X(QVO_OPERATION_CAP_GET_CONTENT_SUMMARY, 0x10065)                    \
  X(QVO_OPERATION_CAP_SET_OWNER, 0x10066)                              \
  X(QVO_OPERATION_CAP_SET_PERMISSION, 0x10067)                         \
  X(QVO_OPERATION_CAP_SET_TIMES, 0x10068)                              \
  X(QVO_OPERATION_CAP_TRUNCATE, 0x10069)                               \
  X(QVO_OPERATION_CAP_CONCAT, 0x1006A)                                 \
  X(QVO_OPERATION_CAP_GET_FILE_CHECKSUM, 0x1006B)                      \
  X(QVO_OPERATION_CAP_GET_FILE_CHECKSUM_MD5MD5_CRC32, 0x1006C)         \
  X(QVO_OPERATION_CAP_GET_FILE_CHECKSUM_COMPOSITE_CRC, 0x1006D)        \
  X(QVO_OPERATION_CAP_GET_FILE_CHECKSUM_MD5, 0x1006E)                  \
  X(QVO_OPERATION_CAP_GET_FILE_CHECKSUM_CRC64, 0x1006F)                \
  X(QVO_OPERATION_CAP_GET_SERVER_DEFAULTS, 0x10097)                    \
  X(QVO_OPERATION_CAP_RECOVER_LEASE, 0x10098)                          \
  X(QVO_OPERATION_CAP_IS_FILE_CLOSED, 0x10099)                         \
  X(QVO_OPERATION_CAP_LIST_CORRUPT_FILE_BLOCKS, 0x1009A)               \
  X(QVO_OPERATION_CAP_CREATE_SNAPSHOT, 0x100C9)                        \
  X(QVO_OPERATION_CAP_DELETE_SNAPSHOT, 0x100CA)                        \
  X(QVO_OPERATION_CAP_RENAME_SNAPSHOT, 0x100CB)                        \
  X(QVO_OPERATION_CAP_SNAPSHOT_DIFF, 0x100CC)                          \
  X(QVO_OPERATION_CAP_ALLOW_SNAPSHOT, 0x100CD)                         \
  X(QVO_OPERATION_CAP_DISALLOW_SNAPSHOT, 0x100CE)                      \
  X(QVO_OPERATION_CAP_SET_META, 0x1012D)                               \
  X(QVO_OPERATION_CAP_SET_ACL, 0x1012E)                                \
  X(QVO_OPERATION_CAP_REMOVE_ACL, 0x1012F)                             \
  X(QVO_OPERATION_CAP_GET_ACL_STATUS, 0x10130)                         \
  X(QVO_OPERATION_CAP_REMOVE_ACL_ENTRIES, 0x10131)                     \
  X(QVO_OPERATION_CAP_MODIFY_ACL_ENTRIES, 0x10132)                     \
  X(QVO_OPERATION_CAP_SET_XATTR, 0x10191)                              \
  X(QVO_OPERATION_CAP_REMOVE_XATTR, 0x10192)                           \
  X(QVO_OPERATION_CAP_GET_XATTRS, 0x10193)                             \
  X(QVO_OPERATION_CAP_LIST_XATTRS, 0x10194)                            \
  X(QVO_OPERATION_CAP_CREATE_SYMLINK, 0x101F5)                         \
  X(QVO_OPERATION_CAP_GET_LINK_TARGET, 0x101F6)                        \
  X(QVO_OPERATION_CAP_GET_FILE_LINK_STATUS, 0x101F7)                   \
  X(QVO_OPERATION_CAP_MKNOD, 0x10259)                                  \
  X(QVO_OPERATION_CAP_FALLOCATE, 0x1025A)                              \
  X(QVO_OPERATION_CAP_SET_LOCK, 0x1025B)                               \
  X(QVO_OPERATION_CAP_GET_LOCK, 0x1025C)                               \
  X(QVO_OPERATION_CAP_ARCHIVE, 0x102BD)                                \
  X(QVO_OPERATION_CAP_UNARCHIVE, 0x102BE)                              \
  X(QVO_OPERATION_CAP_RESTORE, 0x102BF)                                \
  X(QVO_OPERATION_CAP_PUT_TAGGING, 0x102C0)                            \
  X(QVO_OPERATION_CAP_SET_STORAGE_POLICY, 0x102C6)                     \
  X(QVO_OPERATION_CAP_UNSET_STORAGE_POLICY, 0x102C7)                   \
  X(QVO_OPERATION_CAP_GET_STORAGE_POLICY, 0x102C8)                     \
  X(QVO_OPERATION_CAP_CHECK_STORAGE_POLICY, 0x102C9)                   \
  X(QVO_OPERATION_CAP_BATCH_JOB, 0x10321)                              \
  X(QVO_OPERATION_CAP_OPEN, 0x20001)                                   \
  X(QVO_OPERATION_CAP_OPEN_WITH_CREATE, 0x20002)                       \
  X(QVO_OPERATION_CAP_OPEN_WITH_OVERWRITE, 0x20003)                    \
  X(QVO_OPERATION_CAP_OPEN_WITH_APPEND, 0x20004)                       \
  X(QVO_OPERATION_CAP_OPEN_WITH_READ_ONLY, 0x20005)                    \
  X(QVO_OPERATION_CAP_OPEN_WITH_RANDOM_WRITE, 0x20006)                 \
  X(QVO_OPERATION_CAP_OPEN_WITH_CREATE_ONLY_PARENT_EXIST, 0x2000B)     \
  X(QVO_OPERATION_CAP_CLOSE, 0x20033)                                  \
  X(QVO_OPERATION_CAP_READ, 0x20065)                                   \
  X(QVO_OPERATION_CAP_PREAD, 0x20066)                                  \
  X(QVO_OPERATION_CAP_WRITE, 0x200C9)                                  \
  X(QVO_OPERATION_CAP_FLUSH, 0x200CA)                                  \
  X(QVO_OPERATION_CAP_SEEK, 0x2012D)                                   \
  X(QVO_OPERATION_CAP_TELL, 0x2012E)                                   \
  X(QVO_OPERATION_CAP_GET_FILE_LENGTH, 0x2012F)                        \
  X(QVO_OPERATION_CAP_COPY, 0x20191)                                   \
  X(QVO_OPERATION_CAP_GET_FINALIZE_REPLY, 0x201F5)                     \
  X(QVO_OPERATION_CAP_GET_BUCKET_INFO, 0x30001)                        \
  X(QVO_OPERATION_CAP_PUT_ARCHIVE_DIRECT_READ, 0x30032)                \
  X(QVO_OPERATION_CAP_GET_ARCHIVE_DIRECT_READ, 0x30033)                \
  X(QVO_OPERATION_CAP_PUT_OBJECT, 0x30065)                             \
  X(QVO_OPERATION_CAP_APPEND_OBJECT, 0x300C9)                          \
  X(QVO_OPERATION_CAP_INITIATE_MULTIPART_UPLOAD, 0x3012D)              \
  X(QVO_OPERATION_CAP_UPLOAD_PART, 0x3012E)                            \
  X(QVO_OPERATION_CAP_COMPLETE_MULTIPART_UPLOAD, 0x3012F)              \
  X(QVO_OPERATION_CAP_ABORT_MULTIPART_UPLOAD, 0x30130)                 \
  X(QVO_OPERATION_CAP_LIST_MULTIPART_UPLOADS, 0x30131)                 \
  X(QVO_OPERATION_CAP_LIST_PARTS, 0x30132)                             \
  X(QVO_OPERATION_CAP_UPLOAD_PART_COPY, 0x30133)                       \
  X(QVO_OPERATION_CAP_GET_OBJECT, 0x30191)                             \
  X(QVO_OPERATION_CAP_GET_OBJECT_META, 0x301F5)                        \
  X(QVO_OPERATION_CAP_HEAD_OBJECT, 0x301F6)                            \
  X(QVO_OPERATION_CAP_DELETE_OBJECT, 0x302BD)                          \
  X(QVO_OPERATION_CAP_DELETE_MULTIPLE_OBJECTS, 0x302BE)                \
  X(QVO_OPERATION_CAP_LIST_OBJECTS, 0x30321)                           \
  X(QVO_OPERATION_CAP_LIST_OBJECTS_V2, 0x30322)                        \
  X(QVO_OPERATION_CAP_LIST_OBJECT_VERSIONS, 0x30323)                   \
  X(QVO_OPERATION_CAP_PUT_OBJECT_TAGGING, 0x30385)                     \
  X(QVO_OPERATION_CAP_GET_OBJECT_TAGGING, 0x30386)                     \
  X(QVO_OPERATION_CAP_DELETE_OBJECT_TAGGING, 0x30387)                  \
  X(QVO_OPERATION_CAP_PUT_SYMLINK, 0x303E9)                            \
  X(QVO_OPERATION_CAP_GET_SYMLINK, 0x303EA)                            \
  X(QVO_OPERATION_CAP_RESTORE_OBJECT, 0x3044C)                         \
  X(QVO_OPERATION_CAP_CHECK_PERMISSION, 0x40001)                       \
  X(QVO_OPERATION_CAP_XENGINE_READ_CACHE, 0x50001)                     \
  X(QVO_OPERATION_CAP_XENGINE_META_CACHE, 0x50003)                     \
  X(QVO_OPERATION_CAP_XENGINE_PATH_REWRITE, 0x50004)                   \
  X(QVO_OPERATION_CAP_XENGINE_UNIFIED_NS, 0x50005)                     \
  X(QVO_OPERATION_CAP_XENGINE_CACHE_WARMUP, 0x50006)                   \
  X(QVO_OPERATION_CAP_XENGINE_ATOMIC_CACHE, 0x50007)                   \
  X(QVO_OPERATION_CAP_XENGINE_SLICE_CACHE, 0x50008)                    \
  X(QVO_OPERATION_CAP_XENGINE_P2P_ACCELERATE, 0x50009)                 \
  X(QVO_OPERATION_CAP_XENGINE_TIERED_CACHE, 0x5000A)

// Turns one list entry into a constant: X(QVO_OPERATION_CAP_MKDIR, 0x10001) becomes constexpr
// int32_t QVO_OPERATION_CAP_MKDIR = 0x10001. The semicolon belongs to this macro because the list
// puts no separator between its entries. A constexpr variable at namespace scope has internal
// linkage, so several source files can include the header without clashing definitions.
#define QVO_OPERATION_CAP_DEFINE_(name, id) constexpr int32_t name = id;
// The list macro stays defined after this expansion, so the same entries can be expanded again
// with another X, while the helper is removed at once. A new operation is added to the list only,
// at its place in ascending order, since capTable promises that order. A repeated name fails to
// compile here, but a repeated id does not, so check that a new id is unused.
QVO_OPERATION_CAP_LIST(QVO_OPERATION_CAP_DEFINE_)
#undef QVO_OPERATION_CAP_DEFINE_

// Registers a capability under the text of its constant: QVO_SET_CAP(*capSet, QVO_OPERATION_CAP_MKDIR).
#define QVO_SET_CAP(capSet, name) (capSet).setCap((name), #name)

class QvoStoreCapSet {
 public:
  // Inclusive lower bound of the range check in setCap and hasCapOf. The check concerns the range
  // only, not membership in the list: the smallest listed id is 0x10001, so 0 to 0x10000 pass it
  // without naming an operation.
  static constexpr int32_t kMinCapId = 0;
  // Inclusive upper bound, equal to the last list entry, QVO_OPERATION_CAP_XENGINE_TIERED_CACHE:
  // family 5 and operation 10 give (5 << 16) + 10 = 327690. Raise it together with the list when a
  // larger id is added; otherwise setCap ignores the new id and hasCapOf answers false for it. Ids
  // within the bounds may still be gaps, such as 0x50002.
  static constexpr int32_t kMaxCapId = 0x5000A;

  // One entry of the table of every capability id.
  struct CapInfo {
    // Holds family and operation in one number. For QVO_OPERATION_CAP_PUT_OBJECT, 0x30065,
    // familyOf shifts out the low half and gives 3, and the low 16 bits, 0x65, give operation 101.
    int32_t id;
    // A plain pointer that the entry neither copies nor frees, so the text must live at least as
    // long as the entry. This differs from setCap, which keeps a copy of the name it is given.
    const char* name;
  };

  // Every capability id with the name of its constant, in ascending id order.
  static const CapInfo* capTable();
  // The pointer from capTable carries no length, so a walk over the table needs this count as its
  // end. It counts entries and is not an id limit: the ids have gaps, and an index is not an id.
  // The entry at index 0, for example, is QVO_OPERATION_CAP_MKDIR with id 0x10001.
  static std::size_t capTableSize();
  // Family of an id: the id shifted right by 16 bits, as a 16-bit value.
  static int16_t familyOf(int32_t id) { return static_cast<int16_t>(id >> 16); }

  // Adds id with a copy of name (replacing an earlier name); ids outside 0 to 0x5000A are ignored.
  void setCap(int id, const char* name);
  // False for ids outside 0 to 0x5000A; otherwise whether the id was added.
  bool hasCapOf(int id) const;
  // Counts distinct ids, so adding the same capability twice counts once. Names do not enter into
  // it: after adding two capabilities and calling clear, the result is 0 although both names are
  // still kept.
  std::size_t size() const { return _ids.size(); }
  // Empties the ids; the names stay.
  void clear() { _ids.clear(); }
  // Adds the other set's ids and copies its names (replacing names of the same id).
  QvoStoreCapSet& operator|=(const QvoStoreCapSet& other);
  // Every registered name in ascending id order, each followed by a newline.
  std::string toString() const;

 private:
  // The announced capabilities, and the only member that clear empties. Nothing in the class
  // guards the two containers with a lock, so filling or merging a set while another thread reads
  // it needs ordering by the caller.
  std::set<int> _ids;
  // Names by id, as copies the set owns, so the text passed to setCap need not outlive the call.
  // The map keeps its keys sorted, which matches the ascending id order of toString. With
  // QVO_SET_CAP the stored text is the constant's own spelling, such as "QVO_OPERATION_CAP_MKDIR".
  // Because names outlast clear, a name found here does not prove that its id is currently
  // announced; _ids decides that.
  std::map<int, std::string> _names;
};
