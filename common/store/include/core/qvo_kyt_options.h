// Connection settings of the wide-table lock service.
#pragma once

#include <memory>

#include "core/qvo_str_util.h"

class QvoAuthCredentialsProviderOptions;

class QvoKytOptions {
 public:
  // The instance is taken from an endpoint of the form http(s)://<instance>.<rest> (the whole
  // text must match; no spaces); otherwise it is an empty string.
  QvoKytOptions(QvoSharedString endpoint, QvoSharedString tableName,
                std::shared_ptr<QvoAuthCredentialsProviderOptions> credentialsProviderOptions);
  virtual ~QvoKytOptions();

  QvoSharedString getInstance() const { return instance_; }
  void setInstance(QvoSharedString instance) { instance_ = std::move(instance); }
  QvoSharedString getEndpoint() const { return endpoint_; }
  // Stores the endpoint only; the instance is not derived again.
  void setEndpoint(QvoSharedString endpoint) { endpoint_ = std::move(endpoint); }
  QvoSharedString getTableName() const { return tableName_; }
  void setTableName(QvoSharedString tableName) { tableName_ = std::move(tableName); }
  std::shared_ptr<QvoAuthCredentialsProviderOptions> getCredentialsProviderOptions() const {
    return credentialsProviderOptions_;
  }
  void setCredentialsProviderOptions(std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
    credentialsProviderOptions_ = std::move(options);
  }

 private:
  QvoSharedString instance_;
  QvoSharedString endpoint_;
  QvoSharedString tableName_;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> credentialsProviderOptions_;
};
