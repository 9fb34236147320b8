// Abstract options that select and identify one credential provider.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_class_export.h"

class QVO_CLASS_EXPORT QvoAuthCredentialsProviderOptions {
 public:
  virtual ~QvoAuthCredentialsProviderOptions() = default;

  // Type name under which the provider's identity and creation functions are registered.
  virtual std::string type() const = 0;
  // Finer kind of provider; provider creation is serialised per kind.
  virtual std::string getProviderType() const = 0;
  // Distinguishes providers of one type by their options; keys only the in-process provider cache.
  virtual std::shared_ptr<std::string> getCacheKey() const = 0;
};
