#include "auth/client/qvauth_client_handle_ctx.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "auth/client/qvauth_store_context.h"
#include "auth/common/qvauth_common_util.h"
#include "auth/common/qvauth_request_protos.h"
#include "core/qvcom_net_util.h"
#include "core/qvo_login_user.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

std::atomic<QvauthClientHandleCtx::Ipv4Lookup> gIpv4Lookup{nullptr};

// The host address goes into every request header; listing the interfaces each time costs more
// than the rest of the header. An answer is kept for a few seconds (an address that changes is
// seen after that); an empty answer is not kept, and a new look-up function drops what was kept.
constexpr std::chrono::seconds kIpv4CacheLife{5};

struct Ipv4Cache {
  std::mutex mutex;
  std::shared_ptr<std::string> ip;  // shared by the requests that carry it, never changed
  std::chrono::steady_clock::time_point at;
  uint64_t generation = 0;
};

Ipv4Cache& ipv4Cache() {
  static Ipv4Cache cache;
  return cache;
}

constexpr int32_t kInitAuthRequestId = 4200;
constexpr int32_t kCheckPermissionRequestId = 4201;
constexpr int32_t kGetSecurityTokenRequestId = 4202;

struct KindTexts {
  const char* success;
  const char* failure;
  bool failureAtInfo;
};

const KindTexts& kindTexts(int32_t kind) {
  static const KindTexts texts[] = {
      {"Init auth success.", "Init auth failed, error code: ", false},
      {"Permission got.", "Permission denied, error code: ", false},
      {"Get security token success.", "Get security token failed, error code: ", true},
  };
  return texts[kind - 1];
}

template <typename Envelope, typename Call>
std::shared_ptr<QvauthClientCallBase> makeCall(const std::shared_ptr<QvauthStoreContext>& context,
                                               const std::shared_ptr<std::string>& header,
                                               const std::shared_ptr<std::string>& message) {
  auto envelope = std::make_shared<Envelope>();
  envelope->setRequestHeaderData(header);
  envelope->setMessage(message);
  auto request = std::make_shared<QvauthSimpleRequest>(envelope);
  auto call = std::make_shared<Call>(context);
  call->setRequest(std::move(request));
  return call;
}

}  // namespace

QvauthClientInitAuthCall::QvauthClientInitAuthCall(const std::shared_ptr<QvauthStoreContext>& storeContext)
    : QvauthClientCallBase(storeContext) {
  method = kInitAuthRequestId;
}

QvauthClientCheckPermissionCall::QvauthClientCheckPermissionCall(const std::shared_ptr<QvauthStoreContext>& storeContext)
    : QvauthClientCallBase(storeContext) {
  method = kCheckPermissionRequestId;
}

QvauthClientGetSecurityTokenCall::QvauthClientGetSecurityTokenCall(
    const std::shared_ptr<QvauthStoreContext>& storeContext)
    : QvauthClientCallBase(storeContext) {
  method = kGetSecurityTokenRequestId;
}

QvauthClientHandleCtx::QvauthClientHandleCtx(std::shared_ptr<QvauthStoreContext> storeContext,
                                             std::shared_ptr<QvoLoginUser> loginUser, StrPtr actionPath,
                                             int32_t actionType)
    // Most requests succeed: the status object is made when one is asked for or a failure sets it.
    : QvauthClientPluginHandleCtx(WithoutStatus{}),
      _storeContext(std::move(storeContext)),
      _loginUser(std::move(loginUser)),
      _actionPath(std::move(actionPath)),
      _actionType(actionType) {}

std::shared_ptr<QvoStatus> QvauthClientHandleCtx::getStatus() {
  if (!QvoHandleCtx::getStatus()) QvoHandleCtx::setStatus(std::make_shared<QvoStatus>());
  return QvoHandleCtx::getStatus();
}

QvauthClientHandleCtx::QvauthClientHandleCtx(std::shared_ptr<QvauthStoreContext> storeContext)
    : _storeContext(std::move(storeContext)), _actionPath(std::make_shared<std::string>()) {}

void QvauthClientHandleCtx::setIpv4Lookup(Ipv4Lookup lookup) {
  Ipv4Cache& cache = ipv4Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  gIpv4Lookup.store(lookup);
  cache.ip.reset();
  ++cache.generation;
}

std::string QvauthClientHandleCtx::lookupIpv4() {
  StrPtr ip = lookupIpv4Text();
  return ip ? *ip : std::string();
}

QvauthClientHandleCtx::StrPtr QvauthClientHandleCtx::lookupIpv4Text() {
  Ipv4Cache& cache = ipv4Cache();
  uint64_t generation = 0;
  Ipv4Lookup lookup = nullptr;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.ip && std::chrono::steady_clock::now() - cache.at < kIpv4CacheLife) return cache.ip;
    generation = cache.generation;
    lookup = gIpv4Lookup.load();
  }
  std::string found = lookup != nullptr ? lookup() : QvcomNetUtil::getMyIpv4();
  if (found.empty()) return nullptr;
  auto ip = std::make_shared<std::string>(std::move(found));
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.generation == generation) {
    cache.ip = ip;
    cache.at = std::chrono::steady_clock::now();
  }
  return ip;
}

QvauthClientHandleCtx::StrPtr QvauthClientHandleCtx::makeHeaderData() {
  QvauthRequestHeaderProto header;
  StrPtr ip = lookupIpv4Text();
  if (!ip) {
    LOG(WARNING) << "Cannot get my IP address.";
    ip = std::make_shared<std::string>();
  }
  header.setIp(std::move(ip));
  StrPtr userName = _loginUser ? _loginUser->getUserName() : nullptr;
  StrPtr method = _loginUser ? _loginUser->getAuthenticationMethod() : nullptr;
  if (QvoStrUtil::isEmpty(userName)) {
    std::shared_ptr<QvoStatus> failure;
    userName = QvauthCommonUtil::getLocalUser(&failure);
    if (!userName) {
      setStatus(failure);
      return nullptr;
    }
  }
  header.setUsername(userName);
  header.setAuthMethod(QvoStrUtil::isEmpty(method) ? std::make_shared<std::string>("SIMPLE") : method);
  if (QvoStrUtil::isEmpty(_actionPath)) LOG(WARNING) << "Cannot get the path.";
  header.setActionPath(_actionPath);
  header.setActionType(_actionType);
  return header.encode();
}

void QvauthClientHandleCtx::sendAuthRequest(int32_t kind, const StrPtr& message, StrPtr& reply) {
  if (kind < kInitAuth || kind > kGetSecurityToken) return;
  StrPtr header = makeHeaderData();
  if (!header) return;  // no user could be named: nothing is sent, the status says why
  std::shared_ptr<QvauthClientCallBase> call;
  switch (kind) {
    case kInitAuth:
      call = makeCall<QvauthInitAuthRequestProto, QvauthClientInitAuthCall>(_storeContext, header, message);
      break;
    case kCheckPermission:
      call = makeCall<QvauthCheckPermissionRequestProto, QvauthClientCheckPermissionCall>(_storeContext, header,
                                                                                            message);
      break;
    default:
      call = makeCall<QvauthGetSecurityTokenRequestProto, QvauthClientGetSecurityTokenCall>(_storeContext, header,
                                                                                              message);
      break;
  }
  call->execute();
  call->waitFinish();
  const auto& request = call->getRequestObject();
  const KindTexts& texts = kindTexts(kind);
  if (call->isSuccess()) {
    VLOG(99) << texts.success;
  } else {
    // The message comes from the transport or the server; no request bytes or secrets are in it.
    if (texts.failureAtInfo) {
      LOG(INFO) << texts.failure << request->getErrorCode() << ", error message: "
                << QvoStrUtil::toPrint(request->getErrorMessage());
    } else {
      VLOG(99) << texts.failure << request->getErrorCode() << ", error message: "
               << QvoStrUtil::toPrint(request->getErrorMessage());
    }
    setStatus(std::make_shared<QvoStatus>(request->getErrorCode(), request->getErrorMessage()));
  }
  reply = request->getReplyData();
}
