// User names of a file-system store: a Kerberos-style principal split into service (user) name,
// host (instance) name and realm, and the store's user record built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"

struct QvfsStringHasher {
  size_t operator()(const std::string& s) const { return std::hash<std::string>()(s); }
};

// The number hash is the identity.
struct QvfsSizeHasher {
  size_t operator()(size_t v) const { return v; }
};

// XOR of every value shifted left by one bit (so the order of the values does not matter).
size_t QvfsCombineHasher(const size_t* values, size_t count);

class QvfsKerberosName {
 public:
  QvfsKerberosName() = default;

  // Fills the fields from "name/host@REALM", "name@REALM" or a plain name. The leftmost match of
  // "([^/@]*)(/([^/@]*))?@([^/@]*)" decides; text around it is ignored, and a part that does not
  // take part keeps its value. An empty principal changes nothing.
  QvfsStatusPtr parse(const std::string& principal);

  const std::string& getName() const { return _serviceName; }
  const std::string& getHostName() const { return _hostName; }
  const std::string& getRealm() const { return _realm; }
  size_t hash_value() const;

 private:
  std::string _serviceName;
  std::string _hostName;
  std::string _realm;
};

class QvfsUserInfo {
 public:
  QvfsUserInfo() = default;

  // A null principal is treated as empty.
  QvfsStatusPtr parse(const std::shared_ptr<std::string>& principal);
  const std::string& getEffectiveUser() const { return _name.getName(); }
  const QvfsKerberosName& getKerberosName() const { return _name; }
  size_t hash_value() const;

 private:
  QvfsKerberosName _name;
  std::string _extra;  // enters only the hash
};
