// Configuration of the local file-system store: the store's option map plus the one setting the
// store reads itself, "fs.local.async.enable".
#pragma once

#include <memory>
#include <string>

#include "core/qvo_store_config.h"

class QvoHandleCtx;

class LocalStoreConfig : public QvoStoreConfig {
 public:
  static constexpr const char* kType = "LocalStore";
  static constexpr const char* kAsyncEnableKey = "fs.local.async.enable";

  LocalStoreConfig() = default;
  ~LocalStoreConfig() override = default;

  // Registers the option descriptors of this record (after the base's).
  void configure() override;
  const char* type() const override { return kType; }
  // "URI:<uri>[;USER:<login user>];HASH:<hash of every option>"; an in-memory key only.
  std::shared_ptr<std::string> getCacheKey() const override;

  // Takes over every option of `source`, then loads the registered settings; a bad value leaves
  // the loader's status in ctx.
  void loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoOptions>& source);

  bool isAsyncEnable() const { return _asyncEnable; }

  // The running hash step used by getCacheKey.
  static uint64_t combineHash(uint64_t seed, const std::string& text);

 private:
  bool _asyncEnable = false;
};
