// Options records of the storage-policy, root-policy and access-policy operations, and the
// access-policy listing. Policy ids and types are numbered by the stores.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/qvo_meta_options_fields.h"
#include "core/qvo_options.h"
#include "core/qvo_str_util.h"

// Every caller sets the policy id.
class QvoSetStoragePolicyOptions : public QvoPathedOptions {
  QVO_OPTION_FIELD(int8_t, StoragePolicyId, storagePolicyId_, 0)
};

class QvoUnsetStoragePolicyOptions : public QvoPathedOptions {};

class QvoGetStoragePolicyOptions : public QvoPathedOptions {};

class QvoGetLocalStoragePolicyOptions : public QvoPathedOptions {};

class QvoCheckStoragePolicyOptions : public QvoPathedOptions {};

// The path is the root the policy applies to.
class QvoSetRootPolicyOptions : public QvoPathedOptions {};

// The path is the root whose policy is removed.
class QvoUnsetRootPolicyOptions : public QvoPathedOptions {};

class QvoListAccessPolicyOptions : public QvoOperationOptions {};

class QvoAccessPolicy {
 public:
  int8_t getPolicyType() const { return policyType_; }
  void setPolicyType(int8_t policyType) { policyType_ = policyType; }
  // The policy document.
  QvoSharedString getPolicyText() const { return policyText_; }
  void setPolicyText(QvoSharedString policyText) { policyText_ = std::move(policyText); }

 private:
  int8_t policyType_ = 1;
  QvoSharedString policyText_;
};

using QvoAccessPolicyList = std::vector<std::shared_ptr<QvoAccessPolicy>>;
using QvoAccessPolicyListPtr = std::shared_ptr<QvoAccessPolicyList>;

class QvoListAccessPolicyResult {
 public:
  QvoAccessPolicyListPtr getAccessPolicys() const { return accessPolicys_; }
  void setAccessPolicys(QvoAccessPolicyListPtr policies) { accessPolicys_ = std::move(policies); }

 private:
  QvoAccessPolicyListPtr accessPolicys_;
};
