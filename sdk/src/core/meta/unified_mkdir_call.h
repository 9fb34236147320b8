// Directory creation through the unified store. In a store opened on a catalog of the data-lake
// storage service, a path of a catalog table ("/tbl-" in its text) asked with create-parent is
// created level by level, from the full path up to the outermost table directory.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_meta_operation_calls.h"

class UnifiedMetaCallFrame;

class UnifiedMkdirCall : public QvoMkdirCall {
 public:
  static constexpr const char* kTableMarker = "/tbl-";

  explicit UnifiedMkdirCall(std::shared_ptr<QvoMkdirOptions> options) : QvoMkdirCall(std::move(options)) {}
  ~UnifiedMkdirCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // Parent of a URI text, authority kept as written: the path part without its trailing "/"
  // characters, cut before its last "/" ("/" when nothing is left; the root is its own parent).
  // Empty for a text that is no URI.
  static std::string parentOf(const std::string& uri);

 private:
  // Creates one level: cache first, then the back end of `path`.
  void executeOnce(UnifiedMetaCallFrame& frame, const std::shared_ptr<std::string>& path, bool createParent,
                   const std::shared_ptr<QvoAuthCredentialsProviderOptions>& providerOptions);
};
