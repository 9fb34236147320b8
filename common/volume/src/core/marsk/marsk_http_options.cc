#include "core/marsk/marsk_http_options.h"

#include "core/marsk/marsk_http_request.h"
#include "core/qvcom_util.h"
#include "core/qvo_auth_credentials_provider_options.h"

namespace {
MarskHttpOptions::StrPtr copyOf(const MarskHttpOptions::StrPtr& s) {
  return s ? std::make_shared<std::string>(*s) : nullptr;
}
}  // namespace

MarskHttpOptions::MarskHttpOptions(const std::shared_ptr<MarskHttpOptions>& source)
    : QvoHttpClientOptions(std::static_pointer_cast<QvoHttpClientOptions>(source)) {
  if (!source) return;
  _endpoint = copyOf(source->_endpoint);
  _region = copyOf(source->_region);
  _service = copyOf(source->_service);
  _tenant = copyOf(source->_tenant);
  _providerOptions = source->_providerOptions;
  if (source->_requestHeaders) _requestHeaders = std::make_shared<HeaderMap>(*source->_requestHeaders);
  _enableMd5 = source->_enableMd5;
  _signerVersion = source->_signerVersion;
}

MarskHttpOptions::StrPtr MarskHttpOptions::getCacheKey() const {
  std::string key = "ENDPOINT:";
  key.append(_endpoint ? *_endpoint : std::string("<null>"));
  key.append(";TIMEOUT:").append(std::to_string(getTimeout()));
  if (getEnableHttps()) key.append(";HTTPS");
  if (_enableMd5) key.append(";MD5");
  if (!_service || _service->empty()) {
    key.append(";MARSK");
  } else {
    key.append(";").append(*_service);
  }
  key.append(MarskSignerType::isV3(_signerVersion) ? ":V3" : ":V2");
  if (_tenant && !_tenant->empty()) key.append(";TENANT:").append(*_tenant);
  if (!_providerOptions) {
    key.append(";EMPTY_CREDENTIAL");
  } else {
    auto providerKey = _providerOptions->getCacheKey();
    key.append(";").append(providerKey ? *providerKey : std::string());
  }
  uint64_t h = 0;
  for (const auto& [name, value] : getAll()) {
    h = QvcomUtil::combineHash(h, name);
    h = QvcomUtil::combineHash(h, value);
  }
  if (h != 0) key.append(";HASH=").append(std::to_string(h));
  return std::make_shared<std::string>(std::move(key));
}
