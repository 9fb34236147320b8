/*
 * Runs the storage-policy calls and the access- and root-policy calls, mostly by giving run() a
 * plan whose checkPaths validates the target first. Setting a storage policy refuses the root,
 * while setting a root policy accepts nothing but a URL that points to the root. Where a check
 * rewrites a path, the new form is put back into the request, so what is sent is what was checked.
 * Root paths may be URLs, so log lines and messages show them through printable().
 */
#include "core/meta/call/qvfs_policy_calls.h"

#include <ostream>
#include <string>

#include "ccapi/qvfs_storage_type.h"
#include "core/meta/call/qvfs_namespace_info_calls.h"
#include "core/qvcom_fast_url.h"
#include "core/qvcom_uri.h"
#include "core/qvo_storage_policy.h"

namespace {

constexpr char kRootRefused[] = "Should not set policy on root.";

// A root path as log lines and messages show it (a password in a URL masked).
std::string printable(const QvoSharedString& rootPath) { return QvcomUri::redact(QvoStrUtil::toPrint(rootPath)); }

// The URL with another path, its query kept.
QvoSharedString withPath(QvcomFastUrl url, const std::string& path) {
  // The URL is taken by value, so the caller's copy keeps its path.
  url.setPath(path);
  const auto query = url.getQuery();
  return QvoStrUtil::toPtr(url.toString() + (query.empty() ? "" : "?" + query));
}

}  // namespace

// ---- storage policies ----

QvfsGetStoragePolicyInnerCall::~QvfsGetStoragePolicyInnerCall() = default;

void QvfsGetStoragePolicyInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"getStoragePolicy path ", "Successfully getStoragePolicy path ",
                         "Failed to getStoragePolicy path "}});
}

QvfsGetLocalStoragePolicyInnerCall::~QvfsGetLocalStoragePolicyInnerCall() = default;

void QvfsGetLocalStoragePolicyInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"getLocalStoragePolicy path ", "Successfully getLocalStoragePolicy path ",
                     "Failed to getLocalStoragePolicy path "}};
  // Turns off the timeout reset that the other plans here leave at its default.
  plan.resetTimeout = false;
  run(ctx, plan);
}

QvfsSetStoragePolicyInnerCall::~QvfsSetStoragePolicyInnerCall() = default;

void QvfsSetStoragePolicyInnerCall::setStoragePolicyOptions(std::shared_ptr<QvfsStoragePolicyInfo> options) {
  _request->setStoragePolicyOptions(std::move(options));
}

void QvfsSetStoragePolicyInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"setStoragePolicy path ", "Successfully setStoragePolicy path ",
                     "Failed to setStoragePolicy path "}};
  // The root is refused as set ("/", without a line) and as checked ("//", "/a/.." and the like),
  // since the checked form is the one sent.
  plan.checkPaths = [this](const std::shared_ptr<QvfsStoreHandleCtx>& c) {
    auto path = _request->getPath();
    // Compared before checkPath runs, so a plain "/" is refused without that method's log line.
    if (QvoStrUtil::equals(path, "/")) {
      c->setQvfsStatus(QvfsStatus::InvalidArgument(kRootRefused));
      return false;
    }
    if (!checkPath(c, path, "Failed to checkPath")) return false;
    // Needed a second time because checkPath rewrites the path: "/a/.." passes the first test and
    // is "/" by now.
    if (QvoStrUtil::equals(path, "/")) {
      c->setQvfsStatus(QvfsStatus::InvalidArgument(kRootRefused));
      return false;
    }
    _request->setPath(path);
    return true;
  };
  // The id printed as a number.
  plan.startValues = [this](std::ostream& os) {
    // The cast makes the stream print a number even if the id is a one-byte type, which would
    // otherwise come out as a character.
    os << path() << " with storagePolicy: " << static_cast<int32_t>(_request->getStoragePolicy()) << " from bucket "
       << bucket();
  };
  run(ctx, plan);
}

QvfsUnsetStoragePolicyInnerCall::~QvfsUnsetStoragePolicyInnerCall() = default;

void QvfsUnsetStoragePolicyInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"unsetStoragePolicy path ", "Successfully unsetStoragePolicy path ",
                         "Failed to unsetStoragePolicy path "}});
}

// ---- access and root policies ----

QvfsListAccessPoliciesInnerCall::~QvfsListAccessPoliciesInnerCall() = default;

QvfsListAccessPoliciesInnerCall::Policies QvfsListAccessPoliciesInnerCall::rootPoliciesOf(const Policies& policies) {
  // Callers get a list even for a null input, so they can loop over the result without a null
  // test.
  auto roots = std::make_shared<Policies::element_type>();
  if (policies == nullptr) return roots;
  for (const auto& policy : *policies) {
    // Type 1 marks a root policy here. From entries of type 1, 0, null and 1, for example, the
    // first and the last are returned, in that order.
    if (policy != nullptr && policy->getPolicyType() == 1) roots->push_back(policy);
  }
  return roots;
}

// Kept apart from execute so that the namespace access info call can log the same lines.
QvfsCallPlan QvfsListAccessPoliciesInnerCall::listPlan(const char* bucket) {
  return qvfsBucketCallPlan(
      {"List access policies ", "Successfully list access policies ", "Failed to list access policies "}, bucket);
}

void QvfsListAccessPoliciesInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, listPlan(bucket()));
}

QvfsSetRootPolicyInnerCall::~QvfsSetRootPolicyInnerCall() = default;

bool QvfsSetRootPolicyInnerCall::isRootPath(const char* text) {
  if (text == nullptr) return false;
  QvcomFastUrl url(text);
  // Compares the normalised path, not the raw one, so a URL ending in "//" counts as the root too.
  // Text that does not parse as a URL is not a root path, not even a plain "/" unless QvcomFastUrl
  // accepts it.
  return url.isValid() && url.getPath() == "/";
}

void QvfsSetRootPolicyInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"setRootPolicy with root path ", "Successfully setRootPolicy rootPath ",
                     "Failed to setRootPolicy rootPath "}};
  plan.checkPaths = [this](const std::shared_ptr<QvfsStoreHandleCtx>& c) {
    const auto root = _request->getRootPath();
    if (root != nullptr && isRootPath(root->c_str())) {
      // Sent in its checked form: a doubled final "/" is the root.
      QvcomFastUrl url(*root);
      // Rewritten just when the raw path differs from "/", so a URL already in that form is sent
      // exactly as the caller gave it.
      if (url.getRawPath() != "/") _request->setRootPath(withPath(url, "/"));
      return true;
    }
    // The message goes back to the caller, so the text is masked here just as it is in the log
    // lines.
    c->setQvfsStatus(QvfsStatus::InvalidArgument(printable(root) +
                                                 " is not a valid url, should use a path pointing to fs root."));
    return false;
  };
  plan.values = [this](std::ostream& os) { os << printable(_request->getRootPath()) << " for bucket " << bucket(); };
  run(ctx, plan);
}

QvfsUnsetRootPolicyInnerCall::~QvfsUnsetRootPolicyInnerCall() = default;

void QvfsUnsetRootPolicyInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"unsetRootPolicy with root path ", "Successfully unsetRootPolicy rootPath ",
                     "Failed to unsetRootPolicy rootPath "}};
  // A URL's path is checked and sent in its checked form; any other text is checked as a path.
  plan.checkPaths = [this](const std::shared_ptr<QvfsStoreHandleCtx>& c) {
    auto root = _request->getRootPath();
    QvcomFastUrl url(QvoStrUtil::toStrAllowingEmtpy(root));
    // Empty text, a leading "/" or text that is no valid URL takes the plain-path route. The
    // leading "/" is tested by itself, so "/data" counts as a path whatever the URL parser makes
    // of it.
    if (QvoStrUtil::isEmpty(root) || root->front() == '/' || !url.isValid()) {
      if (!checkPath(c, root, "Failed to checkPath")) return false;
      _request->setRootPath(root);
      return true;
    }
    // The raw path is used so that checkPath sees what the caller wrote, not a form the URL class
    // has already tidied.
    auto path = QvoStrUtil::toPtr(url.getRawPath());
    if (!checkPath(c, path, "Failed to checkPath")) return false;
    // Rebuilt just when the check changed the path. For example, if "/a/../b" is checked to "/b",
    // the URL keeps its host and query and gets "/b"; an unchanged URL is sent as given.
    if (*path != url.getRawPath()) _request->setRootPath(withPath(url, *path));
    return true;
  };
  plan.values = [this](std::ostream& os) { os << printable(_request->getRootPath()) << " for bucket " << bucket(); };
  run(ctx, plan);
}
