/*
 * Splits a Kerberos principal into service, host and realm with a POSIX regular expression, and
 * hashes the parts. QvfsUserInfo hands its principal to QvfsKerberosName and mixes that name's
 * hash with the hash of its own extra text.
 */
#include "core/ugi/qvfs_user_info.h"

#include <regex.h>

#include <array>

namespace {

// Group 1 is the service, 2 the optional host with its slash, 3 the host alone and 4 the realm.
// "nn/h1@R" gives "nn", "/h1", "h1" and "R".
constexpr const char* kPrincipalPattern = "([^/@]*)(/([^/@]*))?@([^/@]*)";
constexpr const char* kParseFailed = "QvfsKerberosName: Failed to parse Kerberos principal.";
constexpr const char* kUnknownFailure = "QvfsKerberosName: Unknown error to parse Kerberos principal.";

// The compiled pattern, made once per process; null when it does not compile.
const regex_t* principalRegex() {
  static regex_t compiled;
  // A static local is initialised once even when threads race, so regcomp runs a single time.
  static const bool ok = regcomp(&compiled, kPrincipalPattern, REG_EXTENDED) == 0;
  return ok ? &compiled : nullptr;
}

}  // namespace

size_t QvfsCombineHasher(const size_t* values, size_t count) {
  size_t seed = 0;
  QvfsSizeHasher hasher;
  for (size_t i = 0; i < count; ++i) seed ^= hasher(values[i]) << 1;
  return seed;
}

QvfsStatusPtr QvfsKerberosName::parse(const std::string& principal) {
  // An empty principal succeeds and leaves the fields as they were.
  if (principal.empty()) return QvfsStatus::OK();
  const regex_t* re = principalRegex();
  if (re == nullptr) return QvfsStatus::IOError(kParseFailed);
  // Slot 0 is the whole match; the other four are the pattern's groups.
  std::array<regmatch_t, 5> groups{};
  const int rc = regexec(re, principal.c_str(), groups.size(), groups.data(), 0);
  // A name without "@", such as "alice", cannot match and becomes the service name whole; host and
  // realm stay untouched.
  if (rc == REG_NOMATCH) {
    _serviceName = principal;
    return QvfsStatus::OK();
  }
  if (rc != 0) return QvfsStatus::IOError(kParseFailed);
  try {
    auto text = [&](const regmatch_t& m) {
      return principal.substr(static_cast<size_t>(m.rm_so), static_cast<size_t>(m.rm_eo - m.rm_so));
    };
    if (groups[1].rm_so >= 0) _serviceName = text(groups[1]);
    // For "nn@R" the optional group did not take part and its offsets are -1, so the host is not
    // set.
    if (groups[2].rm_so >= 0 && groups[3].rm_so >= 0) _hostName = text(groups[3]);
    if (groups[4].rm_so >= 0) _realm = text(groups[4]);
  } catch (...) {
    return QvfsStatus::IOError(kUnknownFailure);
  }
  return QvfsStatus::OK();
}

size_t QvfsKerberosName::hash_value() const {
  QvfsStringHasher h;
  const std::array<size_t, 3> values = {h(_serviceName), h(_hostName), h(_realm)};
  return QvfsCombineHasher(values.data(), values.size());
}

// A null principal counts as empty, and so succeeds.
QvfsStatusPtr QvfsUserInfo::parse(const std::shared_ptr<std::string>& principal) {
  return _name.parse(principal ? *principal : std::string());
}

size_t QvfsUserInfo::hash_value() const {
  const std::array<size_t, 2> values = {QvfsStringHasher()(_extra), _name.hash_value()};
  return QvfsCombineHasher(values.data(), values.size());
}
