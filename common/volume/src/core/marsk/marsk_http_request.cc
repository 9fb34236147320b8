#include "core/marsk/marsk_http_request.h"

#include <chrono>
#include <mutex>

#include "core/qvo_auth_credentials.h"
#include "core/qvo_str_util.h"
#include "core/signer/marsk_http_utils.h"
#include "core/signer/marsk_roa_signer_v2.h"
#include "core/vev2_glog.h"

namespace marsk_headers {
namespace {
StrPtr make(const char* s) { return std::make_shared<std::string>(s); }
}  // namespace
const StrPtr MARSK_CONTENT_TYPE = make("content-type");
const StrPtr MARSK_DATE = make("date");
const StrPtr MARSK_HOST = make("Host");
const StrPtr MARSK_ACCEPT = make("accept");
const StrPtr MARSK_CONTENT_MD5 = make("content-md5");
const StrPtr MARSK_AUTHORIZATION = make("authorization");
const StrPtr MARSK_SECURITY_TOKEN = make("x-zcs-security-token");
const StrPtr MARSK_SDK_INVOKE_TYPE_KEY = make("x-sdk-invoke-type");
const StrPtr MARSK_SDK_INVOKE_TYPE_VAL = make("common");
const StrPtr MARSK_SDK_CLIENT_KEY = make("x-sdk-client");
const StrPtr MARSK_SDK_CLIENT_VAL = make("Java/2.0.0");
const StrPtr MARSK_ZCS_VERSION_KEY = make("x-zcs-version");
const StrPtr MARSK_ZCS_VERSION_VAL = make("2024-07-05");
const StrPtr MARSK_ZCS_SIGNATURE_METHOD_KEY = make("x-zcs-signature-method");
const StrPtr MARSK_ZCS_SIGNATURE_METHOD_VAL = make("HMAC-SHA1");
const StrPtr MARSK_ZCS_SIGNATURE_VERSION_KEY = make("x-zcs-signature-version");
const StrPtr MARSK_ZCS_SIGNATURE_VERSION_VAL = make("1.0");
const StrPtr MARSK_USER_AGENT_MODULE_KEY = make("user-agent-module");
const StrPtr MARSK_USER_AGENT_FEATURES_KEY = make("user-agent-features");
const StrPtr MARSK_USER_AGENT_EXTENDED_KEY = make("user-agent-extended");
}  // namespace marsk_headers

namespace {

constexpr const char* kActionHeader = "x-zcs-action";

std::mutex& timeLock() {
  static std::mutex m;
  return m;
}

std::function<int64_t()>& timeSource() {
  static std::function<int64_t()> source;
  return source;
}

int64_t nowSeconds() {
  {
    std::lock_guard<std::mutex> lock(timeLock());
    if (timeSource()) return timeSource()();
  }
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

MarskHttpRequest::MarskHttpRequest()
    : _pathname(std::make_shared<std::string>()),
      _endpoint(std::make_shared<std::string>()),
      _region(std::make_shared<std::string>()),
      _service(std::make_shared<std::string>()) {}

MarskHttpRequest::~MarskHttpRequest() = default;

void MarskHttpRequest::setTimeSource(std::function<int64_t()> secondsNow) {
  std::lock_guard<std::mutex> lock(timeLock());
  timeSource() = std::move(secondsNow);
}

void MarskHttpRequest::setAction(const StrPtr& action) { setHeader(std::string(kActionHeader), action); }

MarskHttpRequest::StrPtr MarskHttpRequest::getAction() const { return getHeader(kActionHeader); }

MarskHttpRequest::StrPtr MarskHttpRequest::getQueryParam(const std::string& name) const {
  auto it = _queryParams.find(name);
  return it == _queryParams.end() ? nullptr : it->second;
}

void MarskHttpRequest::setUserRequestHeaders(std::shared_ptr<HeaderMap> headers) {
  VLOG(99) << "requestHeaders " << (_userHeaders ? 1 : 0);
  _userHeaders = std::move(headers);
}

void MarskHttpRequest::internalPrepareRequest() {
  using namespace marsk_headers;
  if (_credentials && !QvoStrUtil::isEmpty(_credentials->getSecurityToken())) {
    setHeader(MARSK_SECURITY_TOKEN, _credentials->getSecurityToken());
  }
  setHost(_endpoint);
  if (_userHeaders) {
    for (const auto& [name, value] : *_userHeaders) {
      VLOG(99) << "userRequestHeader " << name << "@" << QvoStrUtil::toPrint(value);
      setHeader(name, value ? value : std::make_shared<std::string>());
    }
  }
  setHeader(MARSK_CONTENT_TYPE, std::make_shared<std::string>("application/x-www-form-urlencoded"));
  auto plainQuery = MarskHttpUtils::buildQueryParams(_queryParams, false);
  auto resource = std::make_shared<std::string>(QvoStrUtil::toCtrAllowingEmpty(_pathname));
  if (!plainQuery->empty()) resource->append("?").append(*plainQuery);
  auto encodedQuery = MarskHttpUtils::buildQueryParams(_queryParams, true);
  std::string urlPath = QvoStrUtil::toCtrAllowingEmpty(_pathname);
  if (!encodedQuery->empty()) urlPath.append("?").append(*encodedQuery);
  int64_t now = nowSeconds();
  setHeader(MARSK_DATE, MarskHttpUtils::getGMTTime(now, false));
  if (!MarskSignerType::isV2(_signerVersion)) {
    LOG(WARNING) << "unsupported signer version " << _signerVersion << " for roa!!! using signer v2 instead.";
  }
  MarskROASignerV2::setAuthorizeHeader(shared_from_this(), resource, now);
  std::string root = std::string(_enableHttps ? "https://" : "http://") + QvoStrUtil::toCtrAllowingEmpty(_endpoint);
  setRootUrl(std::make_shared<std::string>(root));
  std::string url = root;
  if (!(url.ends_with('/') || urlPath.starts_with('/'))) url.push_back('/');
  url.append(urlPath);
  setUrl(std::make_shared<std::string>(std::move(url)));
}
