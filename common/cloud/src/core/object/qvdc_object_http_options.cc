/*
 * Copies the settings of an object-storage HTTP client and condenses them into a text key. The
 * copy constructor gives the new object its own strings and header map, while the credentials
 * provider stays shared with the source. getCacheKey reads those same members together with
 * settings of the base class and writes them in a fixed order, so equal settings give equal text.
 */
#include "core/object/qvdc_object_http_options.h"

#include "core/qvcom_util.h"

namespace {

QvoSharedString copyOf(const QvoSharedString& text) {
  return text ? std::make_shared<std::string>(*text) : nullptr;
}

}  // namespace

QvdcObjectHttpOptions::QvdcObjectHttpOptions(QvoSharedString endpoint,
                                             std::shared_ptr<QvoAuthCredentialsProviderOptions> credentials)
    : endpoint_(std::move(endpoint)), credentials_(std::move(credentials)) {}

QvdcObjectHttpOptions::QvdcObjectHttpOptions(const std::shared_ptr<QvdcObjectHttpOptions>& other)
    : QvoHttpClientOptions(std::static_pointer_cast<QvoHttpClientOptions>(other)) {
  // The base part was already built from the same pointer; on null the members of this class keep
  // their initial values.
  if (other == nullptr) return;
  endpoint_ = copyOf(other->endpoint_);
  s3SldSignedEndpoint_ = copyOf(other->s3SldSignedEndpoint_);
  region_ = copyOf(other->region_);
  tenant_ = copyOf(other->tenant_);
  credentials_ = other->credentials_;
  // The map is created even when the source has none, so a copy of a non-null source can count on
  // a non-null requestHeaders_.
  requestHeaders_ = std::make_shared<HeaderMap>();
  if (other->requestHeaders_ != nullptr) *requestHeaders_ = *other->requestHeaders_;
  secondLevelDomain_ = other->secondLevelDomain_;
  enableMd5_ = other->enableMd5_;
  enableCrc64_ = other->enableCrc64_;
  objectType_ = other->objectType_;
  signerVersion_ = other->signerVersion_;
}

QvoHttpClientOptions::StrPtr QvdcObjectHttpOptions::getCacheKey() const {
  auto key = std::make_shared<std::string>("ENDPOINT:");
  key->append(endpoint_ ? *endpoint_ : std::string("<null>"));
  key->append(";TIMEOUT:").append(std::to_string(getTimeout()));
  if (getEnableHttps()) key->append(";HTTPS");
  if (enableCrc64_) key->append(";CRC64");
  if (enableMd5_) key->append(";MD5");
  key->append(objectType_ != QvdcObjectType::Vos ? ";S3" : ";VOS");
  // The signer tag follows the type tag directly, as in ";S3:V4"; a version that is neither V4 nor
  // V2 for this type is tagged V1.
  if (QvdcSignerType::isV4(objectType_, signerVersion_)) {
    key->append(":V4");
  } else if (QvdcSignerType::isV2(objectType_, signerVersion_)) {
    key->append(":V2");
  } else {
    key->append(":V1");
  }
  if (secondLevelDomain_) key->append(";SLD");
  if (!QvoStrUtil::isEmpty(tenant_)) key->append(";TENANT:").append(*tenant_);
  if (credentials_ == nullptr) {
    key->append(";EMPTY_CREDENTIAL");
  } else {
    auto credentialKey = credentials_->getCacheKey();
    key->append(";").append(credentialKey ? *credentialKey : std::string());
  }
  const auto& entries = getAll();
  if (!entries.empty()) {
    uint64_t hash = 0;
    for (const auto& [name, value] : entries) {
      hash = QvcomUtil::combineHash(hash, name);
      hash = QvcomUtil::combineHash(hash, value);
    }
    // A hash of 0 adds no suffix, the same as having no entries.
    if (hash != 0) key->append(";HASH=").append(std::to_string(hash));
  }
  return key;
}
