// Configuration of the unified store: the option map the caller set, nothing more.
#pragma once

#include <memory>

#include "core/qvo_store_config.h"

class QvoHandleCtx;

class UnifiedStoreConfig : public QvoStoreConfig {
 public:
  UnifiedStoreConfig() = default;
  ~UnifiedStoreConfig() override = default;

  const char* type() const override { return "UnifiedStore"; }

  // Replaces every option of this configuration by a copy of the options of `config` (a null
  // configuration leaves this one empty). Reports nothing.
  void loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoStoreConfig>& config);
};
