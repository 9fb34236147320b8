// Action types that the unified calls pass to the permission pre-hook. The authorization service
// interprets the numbers; the names here only say which calls pass them.
#pragma once

#include <cstdint>

namespace unified_permission {

// Changes to a file's metadata, links, ACLs, attributes, locks, snapshots, tags and leases; an
// open that may create the file.
constexpr int8_t kActionModify = 5;
constexpr int8_t kActionRemove = 6;
constexpr int8_t kActionContentSummary = 7;
constexpr int8_t kActionFileChecksum = 8;
// Status, link and attribute queries.
constexpr int8_t kActionStatus = 9;
constexpr int8_t kActionList = 13;
constexpr int8_t kActionMkdir = 14;
// An open that never creates the file.
constexpr int8_t kActionOpenExisting = 15;
constexpr int8_t kActionPutObject = 16;
constexpr int8_t kActionGetObject = 17;
constexpr int8_t kActionRenameSource = 18;
constexpr int8_t kActionRenameDestination = 19;
constexpr int8_t kActionTruncate = 20;
constexpr int8_t kActionMultipartUpload = 21;
constexpr int8_t kActionSetPermission = 22;
constexpr int8_t kActionSetOwner = 23;
constexpr int8_t kActionSetTimes = 25;
// Bucket information, and the reading of a discovery root's access policies.
constexpr int8_t kActionBucketInfo = 27;
constexpr int8_t kActionArchive = 29;
constexpr int8_t kActionUnarchive = 31;
constexpr int8_t kActionRestore = 33;
constexpr int8_t kActionConcatTarget = 34;
constexpr int8_t kActionConcatSource = 35;
constexpr int8_t kActionSetStoragePolicy = 36;
constexpr int8_t kActionUnsetStoragePolicy = 37;
constexpr int8_t kActionGetStoragePolicy = 38;
// Server defaults, and the creation of a back end or a discovery store.
constexpr int8_t kActionServerDefaults = 100;

// Open flag that marks an open which does not create the file.
constexpr int32_t kOpenNoCreateFlag = 0x10000;

// The action type of an open with these flags.
constexpr int8_t openActionType(int32_t flags) {
  return (flags & kOpenNoCreateFlag) != 0 ? kActionOpenExisting : kActionModify;
}

}  // namespace unified_permission
