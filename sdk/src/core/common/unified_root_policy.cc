// Root access policies of the unified store: which discovery root serves the paths below a
// policy root, read once at start-up.
#include <memory>
#include <string>

#include "core/common/unified_path_util.h"
#include "core/common/unified_permission.h"
#include "core/common/unified_store_context.h"
#include "core/qvcom_fast_url.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

// The policies an object-store discovery root takes from the options: one root policy per entry.
QvoAccessPolicyListPtr policiesFromConfig(const std::shared_ptr<QvoStoreConfig>& config, const QvcomFastUrl& root) {
  // The list for this bucket wins as a whole. The shared list is read only when the bucket's own
  // list yields no entries, and the two are never merged.
  std::string list = config->getString("fs.vos.bucket." + root.getBucket() + ".rootPolicies", "");
  auto entries = unified_path::splitTrimmed(list, ',');
  if (entries.empty()) entries = unified_path::splitTrimmed(config->getString("fs.vos.rootPolicies", ""), ',');
  // A null result tells initRootPolicies that nothing is configured, which it turns into error
  // 4120.
  if (entries.empty()) return nullptr;
  auto policies = std::make_shared<QvoAccessPolicyList>();
  for (const auto& entry : entries) {
    auto policy = std::make_shared<QvoAccessPolicy>();
    // initRootPolicies skips policies of any type other than 1, so an entry without this type
    // would be ignored.
    policy->setPolicyType(1);
    policy->setPolicyText(std::make_shared<std::string>(entry));
    policies->push_back(policy);
  }
  return policies;
}

}  // namespace

// Fills rootPolicies with entries that lead from a normalized policy root to the normalized
// discovery root serving it. Roots are handled in the listed order, and the first error ends the
// work, leaving the entries already added in place. The caller must therefore check ctx
// afterwards.
void UnifiedStoreContext::initRootPolicies(const HandleCtxPtr& ctx) {
  auto config = getConfig();
  // init publishes its own copy of the options before calling this, so the initial configuration
  // is only a fallback.
  if (!config) config = getInitConfig();
  if (!config) return;
  auto roots = unified_path::splitTrimmed(config->getString("fs.accessPolicies.discovery", ""), ',');
  if (roots.empty()) return;
  // Set before any root is resolved. findMatchingRootPolicy still returns null while the map is
  // empty.
  rootPolicyEnabled = true;
  bool enforceSuffix = config->getBool("fs.accessPolicies.enforceSuffix", true);
  bool allowConflicts = config->getBool("fs.accessPolicies.allowConflictPolicies", false);

  for (const auto& rootText : roots) {
    auto root = std::make_shared<std::string>(rootText);
    QvcomFastUrl rootUrl(rootText);
    if (!rootUrl.isValid()) {
      HandleError(ctx, 4001, "Should set TarvoFS or VOS root in fs.accessPolicies.discovery");
      return;
    }
    bool bucketRoot = rootUrl.getRawPath() == "/";

    auto store = createWykeDiscoverySystem(ctx, root);
    // A null store without an error is not a failure here: it selects the branch that reads the
    // policies from the options.
    if (ctx && !ctx->isOk()) {
      LOG(ERROR) << "Unsupported access policy endpoint " << unified_path::printable(rootText);
      return;
    }

    QvoAccessPolicyListPtr policies;
    if (!store) {
      policies = policiesFromConfig(config, rootUrl);
      if (!policies) {
        HandleError(ctx, 4120,
                    std::make_shared<std::string>("Failed to get access policy for " +
                                                  unified_path::printable(rootText) + " from config"));
        return;
      }
    } else {
      // Only a root with a discovery store must be a bucket root. A root served from the options
      // may carry a path, which the suffix rule below then uses.
      if (!bucketRoot) {
        HandleError(ctx, 4112, "Should set bucket root in fs.accessPolicies.discovery");
        return;
      }
      auto providerOptions = checkPermissionPreHook(ctx, root, unified_permission::kActionBucketInfo);
      if (ctx && !ctx->isOk()) return;
      // The listing runs on the store's own context, so its outcome is judged apart from ctx and
      // reported there with the discovery root added to the message.
      auto storeCtx = createRealHandleCtx(store, nullptr);
      auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
      std::shared_ptr<QvoListAccessPolicyCall> call;
      if (meta) {
        auto options = meta->listAccessPolicyOptions(ctx);
        options->setProviderOptions(providerOptions);
        call = meta->listAccessPolicyCall(storeCtx, options);
      } else {
        // Setting an error here skips perform and sends this case through the same clean-up and
        // error report as a failed call.
        storeCtx->setError(4001, "current store not support list access policy yet.");
      }
      if (call && storeCtx->isOk()) store->perform(storeCtx, call);
      // The store context is destroyed before the outcome is checked, so the error return releases
      // it too.
      if (store->getStoreContext()) store->getStoreContext()->destroy(ctx);
      if (!storeCtx->isOk()) {
        ctx->setError(storeCtx->getErrCode(), "Failed to fetch access policy from " +
                                                  unified_path::printable(rootText) + ", for " +
                                                  QvoStrUtil::toPrint(storeCtx->getErrMsg()));
        return;
      }
      auto result = call ? call->getResult() : nullptr;
      if (result) policies = result->getAccessPolicys();
    }

    // A root without policies is passed over, and the remaining roots are still read.
    if (!policies || policies->empty()) {
      LOG(WARNING) << "No root policy found.";
      continue;
    }

    std::string value = getNormalizedPath(rootText);
    for (const auto& policy : *policies) {
      if (!policy || policy->getPolicyType() != 1) continue;
      const std::string policyText = QvoStrUtil::toStrAllowingEmtpy(policy->getPolicyText());
      QvcomFastUrl policyUrl(policyText);
      if (!policyUrl.isValid()) {
        LOG(WARNING) << "Ignoring root policy that is not a valid root: " << unified_path::printable(policyText);
        continue;
      }
      // With enforcement on, a policy must share the path of the discovery root. For a discovery
      // path of /a, a policy at /a is kept, one at / is moved to /a, and one at /b is skipped
      // without a message.
      if (enforceSuffix && policyUrl.getPath() != rootUrl.getPath()) {
        if (policyUrl.getPath() != "/") continue;
        policyUrl.setPath(rootUrl.getPath());
      }
      // The lookup expects a '/' right after the key, so a key that kept a trailing slash would
      // not cover ordinary paths below it.
      std::string key = getNormalizedPath(policyUrl.getRoot() + policyUrl.getRawPath());
      if (rootPolicies.find(key) == rootPolicies.end()) {
        VLOG(1) << "Adding (" << unified_path::printable(key) << ", " << unified_path::printable(value)
                << ") to rp map";
        rootPolicies.emplace(key, value);
      } else if (allowConflicts) {
        // The first entry for a key stays. Any repeated key counts as a conflict, even when both
        // policies lead to the same discovery root.
        LOG(WARNING) << "Encountered conflict root policies, ignoring " << unified_path::printable(policyText);
      } else {
        HandleError(ctx, 4120, "Conflict root policies");
        return;
      }
    }
  }
}

UnifiedStoreContext::StrPtr UnifiedStoreContext::findMatchingRootPolicy(const std::string& path) {
  if (!rootPolicyEnabled || rootPolicies.empty()) return nullptr;
  const std::string* best = nullptr;
  for (const auto& [key, target] : rootPolicies) {
    bool covers = path == key || (path.size() > key.size() && path.compare(0, key.size(), key) == 0 &&
                                  path[key.size()] == '/');
    // Two different keys of equal length cannot both be prefixes of one path, so the order of the
    // map does not affect the choice.
    if (covers && (best == nullptr || key.size() > best->size())) best = &key;
  }
  if (best == nullptr) return nullptr;
  VLOG(3) << "find matching policy " << unified_path::printable(*best) << " for path "
          << unified_path::printable(path);
  return std::make_shared<std::string>(*best);
}

// Looks up the exact key and does no prefix matching, so pass a root obtained from
// findMatchingRootPolicy. An unknown root gives an empty string.
std::string UnifiedStoreContext::getRootPolicyTarget(const std::string& policyRoot) const {
  auto it = rootPolicies.find(policyRoot);
  return it == rootPolicies.end() ? std::string() : it->second;
}
