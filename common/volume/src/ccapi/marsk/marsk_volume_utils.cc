#include "ccapi/marsk/marsk_volume_utils.h"

#include <uuid/uuid.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <regex>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_options.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace {

std::mutex& formsLock() {
  static std::mutex m;
  return m;
}

MarskEndpointForms& forms() {
  static MarskEndpointForms f;
  return f;
}

std::string quoted(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\\-])");
  return std::regex_replace(text, special, R"(\$&)");
}

std::string alternatives(const std::vector<std::string>& words) {
  std::string out = "(?:";
  for (size_t i = 0; i < words.size(); ++i) out += (i ? "|" : "") + quoted(words[i]);
  return out + ")";
}

// The region of the first pattern matching the whole text.
std::string firstRegion(const std::string& endpoint, const std::vector<std::string>& patterns) {
  if (endpoint.empty()) return {};
  for (const auto& pattern : patterns) {
    std::smatch m;
    if (std::regex_match(endpoint, m, std::regex(pattern)) && m.size() > 1) return m[1].str();
  }
  return {};
}

bool dropSuffix(std::string& text, const std::string& suffix) {
  if (suffix.empty() || text.size() < suffix.size()) return false;
  if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  text.resize(text.size() - suffix.size());
  return true;
}

}  // namespace

MarskEndpointForms MarskVolumeUtils::getEndpointForms() {
  std::lock_guard<std::mutex> lock(formsLock());
  return forms();
}

void MarskVolumeUtils::setEndpointForms(MarskEndpointForms f) {
  std::lock_guard<std::mutex> lock(formsLock());
  forms() = std::move(f);
}

std::string MarskVolumeUtils::getRegionFromMarskEndpoint(const std::string& endpoint) {
  const MarskEndpointForms f = getEndpointForms();
  const std::string tail = R"(\.(.+?)\.)" + quoted(f.publicDomain);
  return firstRegion(endpoint, {alternatives(f.catalogWords) + tail, alternatives(f.preReleaseWords) + tail,
                                alternatives(f.classicWords) + tail});
}

std::string MarskVolumeUtils::getVosRegionFromOndrelEndpoint(const std::string& endpoint) {
  const MarskEndpointForms f = getEndpointForms();
  const std::string object = quoted(f.objectWord);
  std::string region = firstRegion(endpoint, {object + "-(.+?)-" + quoted(f.dataLakeWord) + R"(\.)" +
                                                  quoted(f.internalWord) + R"(\.)" + quoted(f.internalDomain)});
  if (region.empty()) region = firstRegion(endpoint, {object + R"(-(.+?)\.)" + quoted(f.publicDomain)});
  if (!dropSuffix(region, "-internal")) dropSuffix(region, f.secondSuffix);
  return region;
}

std::string MarskVolumeUtils::getVosRegionFromIncEndpoint(const std::string& endpoint) {
  const MarskEndpointForms f = getEndpointForms();
  const std::string object = quoted(f.objectWord);
  return firstRegion(endpoint, {R"((.+?)\.)" + object + R"(\.)" + quoted(f.publicDomain),
                                R"((.+?)\.)" + alternatives(f.serviceWords) + R"(\.)" + quoted(f.internalDomain),
                                quoted(f.vpcPrefix) + "-" + object + R"(-(.+?)\.)" + quoted(f.publicDomain)});
}

std::string MarskVolumeUtils::getRegionFromDataEndpoint(const std::string& endpoint) {
  std::string region = getVosRegionFromOndrelEndpoint(endpoint);
  return region.empty() ? getVosRegionFromIncEndpoint(endpoint) : region;
}

std::string MarskVolumeUtils::internalDataEndpoint(const std::string& region) {
  const MarskEndpointForms f = getEndpointForms();
  return f.objectWord + "-" + region + "-internal." + f.publicDomain;
}

std::string MarskVolumeUtils::getUuid() {
  uuid_t id;
  uuid_generate(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

int64_t MarskVolumeUtils::toInt64(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<std::string>& text) {
  auto fail = [&ctx, &text](const char* what) -> int64_t {
    if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_VALUE, what + (text ? *text : std::string()));
    return -1;
  };
  if (text == nullptr || text->empty()) return fail("Invalid int64_t type: ");
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text->c_str(), &end, 0);
  if (end == text->c_str() || end != text->c_str() + text->size()) return fail("Invalid int64_t type: ");
  if (errno == ERANGE) return fail("Underflow/Overflow int64_t type: ");
  return static_cast<int64_t>(v);
}

void MarskVolumeUtils::traceUnknownOption(const std::string& key, const std::string& value) {
  VLOG(99) << "unknown options " << key << ":" << (QvoOptions::isSecretKey(key) ? std::string("******") : value);
}
