// Cache-client fakes for unified metadata call tests: a cache operation group that lists scripted
// mount points under a path, and a setup that turns an OFakeStore into a cache client with a
// mount table, that group and a scripted metadata group.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/qvo_cache_operation.h"
#include "core/qvo_meta_operation.h"
#include "helpers/o_fake_stores.h"

// Mount points listed under a path: the entries' URIs by the listed path, or a failure code.
struct RMountScript {
  std::map<std::string, std::vector<std::string>> entries;
  int32_t code = 0;
  std::string message;

  std::mutex mutex;
  std::vector<std::string> asked;  // paths the listing was asked for
  std::vector<std::string> takeAsked();
};

class RFakeCacheOperation : public QvoCacheOperation {
 public:
  explicit RFakeCacheOperation(std::shared_ptr<RMountScript> script) : _script(std::move(script)) {}
  std::shared_ptr<QvoListMountPointsUnderPathCall> listMountPointsUnderPathCall(
      std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoListMountPointsUnderPathOptions> options) override;

 private:
  std::shared_ptr<RMountScript> _script;
};

// A cache client: mount table for path resolution, `mounts` for listings, `meta` as family 1.
OScopedBackend::Setup rCacheClientSetup(std::map<std::string, std::string> mountTable,
                                        std::shared_ptr<RMountScript> mounts, std::shared_ptr<QvoMetaOperation> meta);
// A plain back end with `meta` as family 1.
OScopedBackend::Setup rBackendSetup(std::shared_ptr<QvoMetaOperation> meta);
