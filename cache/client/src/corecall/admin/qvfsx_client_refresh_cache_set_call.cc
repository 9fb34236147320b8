/*
 * Sets the method id at construction, so execute() has nothing left to do but start the namespace
 * RPC.
 */
#include "corecall/admin/qvfsx_client_admin_calls.h"

#include "corecall/fs/qvfsx_client_fs_route.h"

QvfsxClientRefreshCacheSetCall::QvfsxClientRefreshCacheSetCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientCallBase(runtime) {
  _methodId = qvfsx_fs::kRefreshCacheSetMethod;
}

void QvfsxClientRefreshCacheSetCall::execute() { rpcCall2Nss(); }
