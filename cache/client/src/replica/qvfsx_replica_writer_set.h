// The storage nodes and remote replica writers the cache writers of one file write through: the
// nodes the namespace service names for the file (2011, offering the client's own node), and one
// replica writer per node up to the context's replica count.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QvfsxCacheEngineClients;
class QvfsxWriteCacheContext;
class QvfsxReplicaWriter;

namespace qvfsx_replica_writers {

using StrPtr = std::shared_ptr<std::string>;
using NodeList = std::vector<StrPtr>;
using WriterList = std::vector<std::shared_ptr<QvfsxReplicaWriter>>;

// The storage node the context's client is registered with (null without a client record).
StrPtr transferAddress(const QvfsxWriteCacheContext& context);
// Appends the nodes of a proxy-nodes reply to `nodes`; -1 (WARNING "Failed to fetch any write
// location") when it named none (no text, or separators alone).
int getDestNodes(const std::shared_ptr<QvfsxCacheEngineClients>& engine, const QvfsxWriteCacheContext& context,
                 const StrPtr& preferred, NodeList& nodes);
// Fetches nodes and appends a replica writer for each of the first n of them (n = the replica
// count; a negative count or one above the node count: all; 0 never counts down, so all too).
// A writer whose init fails is dropped. -1 when no node was named or no writer is left.
int initWriter(const std::shared_ptr<QvfsxCacheEngineClients>& engine,
               const std::shared_ptr<QvfsxWriteCacheContext>& context, const StrPtr& preferred, NodeList& nodes,
               WriterList& writers);

}  // namespace qvfsx_replica_writers
