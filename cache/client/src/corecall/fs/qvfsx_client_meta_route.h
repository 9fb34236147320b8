// What the listing and summary client calls share: the metadata roads and the backend file
// store of the call's path.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvoHandleCtx;
class QvfsxFileStore;

namespace qvfsx_fs {

// Metadata policies that ask a peer: ALWAYS the backend file store, ONCE the namespace service.
constexpr int kMetaAlways = 0;
constexpr int kMetaOnce = 1;

// 11007 for a metadata policy that keeps no metadata (NEVER, TTL): the unified store then asks
// the backend.
void refuseUncachedMeta(QvfsxClientCallBase& call, int policy);

// The backend file store of the call's parsed path, or null once the lookup's status (13006
// when it left none) was recorded on the call.
std::shared_ptr<QvfsxFileStore> backendStoreOf(QvfsxClientCallBase& call, std::shared_ptr<QvoHandleCtx>& ctx);

}  // namespace qvfsx_fs
