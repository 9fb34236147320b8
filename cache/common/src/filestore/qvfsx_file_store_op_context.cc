/*
 * Collects the endpoint, credential, tuning values and extra headers of one backend operation and
 * turns them into the options object for the HTTP client. Headers pass a filter before they are
 * stored on the context, and getRequestOptions later reads the fields as they stand at that
 * moment. Settings and headers must therefore be in place before it is called.
 */
#include "filestore/qvfsx_file_store_op_context.h"

#include <cctype>

#include "common/qvfsx_util.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"

QvfsxFileStoreOpContext::QvfsxFileStoreOpContext(const std::shared_ptr<QvfsxCloudCredentialProto>& record)
    : QvfsxFileStoreOpContext(record, false) {}

QvfsxFileStoreOpContext::QvfsxFileStoreOpContext(const std::shared_ptr<QvfsxCloudCredentialProto>& record,
                                                 bool reuse)
    : reuseClient(reuse) {
  // A null record leaves the credential as its declaration initialises it, with no conversion
  // attempted.
  if (record != nullptr) {
    credential = QvfsxUtil::convertCloudCredentialInfo(record);
  }
}

QvfsxFileStoreOpContext::QvfsxFileStoreOpContext(CredentialPtr provider) : credential(std::move(provider)) {}

QvdcObjectType QvfsxFileStoreOpContext::getObjectType() const { return static_cast<QvdcObjectType>(objectType); }

void QvfsxFileStoreOpContext::setObjectType(QvdcObjectType v) { objectType = static_cast<int32_t>(v); }

namespace {

bool hasControlBreak(const std::string& text) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the string
  // would end after CR and LF.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Names the backend request sets itself: a caller's value would replace the target host, the
// signature or a signed vendor header.
bool isReservedName(const std::string& name) {
  std::string lower(name);
  // The cast to unsigned char matters because tolower is undefined for negative char values, which
  // bytes above 127 can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // rfind with position 0 is a prefix test, so "X-Vos-Date" is lowered to "x-vos-date" and
  // matches.
  return lower == "host" || lower == "authorization" || lower.rfind("x-vos-", 0) == 0;
}

}  // namespace

void QvfsxFileStoreOpContext::setUserRequestHeaders(const std::shared_ptr<HeaderList>& list) {
  if (list == nullptr) {
    return;
  }
  // The map is made once and kept, so later calls add to the headers already accepted.
  if (userRequestHeaders == nullptr) {
    userRequestHeaders = std::make_shared<HeaderMap>();
  }
  for (const auto& header : *list) {
    if (header == nullptr || header->getKey() == nullptr || header->getValue() == nullptr) {
      continue;
    }
    const std::string& key = *header->getKey();
    if (key.empty() || hasControlBreak(key) || hasControlBreak(*header->getValue())) {
      LOG(WARNING) << "User request header refused: its name or value holds CR, LF or NUL";
      continue;
    }
    if (isReservedName(key)) {
      LOG(WARNING) << "User request header " << key << " refused: the backend request sets it itself";
      continue;
    }
    // Header values may carry tokens: only the key reaches the log.
    VLOG(99) << " setUserRequestHeaders " << key;
    userRequestHeaders->emplace(key, header->getValue());
  }
}

std::shared_ptr<QvdcObjectHttpOptions> QvfsxFileStoreOpContext::getRequestOptions() const {
  auto options = std::make_shared<QvdcObjectHttpOptions>(endpoint, credential);
  options->setSecondLevelDomain(useSld);
  options->setEnableHttps(enableHttps);
  options->setRegion(region);
  options->setObjectType(getObjectType());
  options->setSignerVersion(vosSignerVersion);
  // Values below 1 mean "not set" here and in the three timeouts below: a retryCount of 0 gives
  // the default, not zero retries.
  options->setRetryCount(retryCount >= 1 ? retryCount : kDefaultRetryCount);
  options->setTimeout(timeout >= 1 ? timeout : kDefaultTimeout);
  options->setConnectionTimeout(connectionTimeout >= 1 ? connectionTimeout : kDefaultConnectionTimeout);
  options->setIdleTimeout(idleTimeout >= 1 ? idleTimeout : kDefaultIdleTimeout);
  if (userRequestHeaders != nullptr) {
    VLOG(99) << "hasUserRequestHeader" << true;
    options->setRequestHeaders(userRequestHeaders);
  }
  return options;
}
