/*
 * Asks the proxy-nodes call where a file may be written and turns the answer into initialised
 * remote replica writers. Control runs through initWriter: it fetches nodes with getDestNodes,
 * builds writers for the leading ones, then initialises them and drops those that fail. Both
 * output lists belong to the caller and are appended to, not cleared.
 */
#include "replica/qvfsx_replica_writer_set.h"

#include "common/qvfsx_client.h"
#include "common/qvfsx_write_cache_context.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_cache_proxy_nodes_call.h"
#include "replica/qvfsx_remote_replica_writer.h"

namespace qvfsx_replica_writers {

StrPtr transferAddress(const QvfsxWriteCacheContext& context) {
  const auto& client = context.getClient();
  return client ? client->getStorageTransferAddress() : nullptr;
}

int getDestNodes(const std::shared_ptr<QvfsxCacheEngineClients>& engine, const QvfsxWriteCacheContext& context,
                 const StrPtr& preferred, NodeList& nodes) {
  auto call = std::make_shared<QvfsxCacheProxyNodesCall>(engine, context.getHeader(), preferred);
  call->execute();
  call->waitFinish();
  const auto addresses = call->getNodeAddresses();
  // The caller's list may already hold nodes, so success is judged by growth rather than by the
  // list being non-empty.
  const std::size_t before = nodes.size();
  QvoStrUtil::splitString(addresses, ";", nodes);
  // A node text of separators alone names no node either.
  if (nodes.size() == before) {
    LOG(WARNING) << "Failed to fetch any write location";
    return -1;
  }
  return 0;
}

int initWriter(const std::shared_ptr<QvfsxCacheEngineClients>& engine,
               const std::shared_ptr<QvfsxWriteCacheContext>& context, const StrPtr& preferred, NodeList& nodes,
               WriterList& writers) {
  if (getDestNodes(engine, *context, preferred, nodes) != 0) return -1;
  int64_t n = context->getReplica();
  if (n < 0 || n > static_cast<int64_t>(nodes.size())) n = static_cast<int64_t>(nodes.size());
  for (const auto& node : nodes) {
    writers.push_back(std::make_shared<QvfsxRemoteReplicaWriter>(engine, context, node));
    if (--n == 0) break;
  }
  // erase returns the iterator after the removed writer, so only the success branch advances. A
  // dropped writer is not replaced from the remaining nodes: three writers with one failed init
  // leave two.
  for (auto it = writers.begin(); it != writers.end();) {
    if ((*it)->init() != 0) {
      LOG(WARNING) << "Failed to init other replica writer, will remove this replica writer";
      it = writers.erase(it);
    } else {
      ++it;
    }
  }
  if (writers.empty()) {
    LOG(WARNING) << "No replica writer for any of the " << nodes.size() << " write locations";
    return -1;
  }
  return 0;
}

}  // namespace qvfsx_replica_writers
