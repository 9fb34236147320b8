// Sending a cache-engine call through one of its engine's fixed clients. An engine that has none
// (stopped, or without a storage address) fails the call with 13008 and the client's message.
#pragma once

#include <memory>

class QvfsxCacheCallBase;

// Through the engine's namespace client: 13008 "Failed to get CacheNssQvClient" without one.
void qvfsxSendToNss(const std::shared_ptr<QvfsxCacheCallBase>& call);
// Through the engine's storage client of the local node: 13008 "Failed to get CacheStsQvClient"
// without one.
void qvfsxSendToLocalSts(const std::shared_ptr<QvfsxCacheCallBase>& call);
