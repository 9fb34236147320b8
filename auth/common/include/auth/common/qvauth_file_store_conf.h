// The store options as a key/value view that resolves per-bucket and per-scheme settings and the
// static credentials of a path.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

class QvauthPath;

class QvauthFileStoreConf {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using Kv = std::map<std::string, std::string>;

  QvauthFileStoreConf() : user(std::make_shared<std::string>()) {}

  // Replaces the options, then refresh. False when the local user cannot be named.
  bool setKv(Kv kv);
  const Kv& getKv() const { return kv; }
  void setUser(StrPtr u) { user = std::move(u); }
  const StrPtr& getUser() const { return user; }
  // Names the local user; false (user unchanged) when the user database has no entry.
  bool refresh();

  bool contains(const std::string& key) const { return kv.count(key) != 0; }
  std::string getValue(const std::string& key, const char* def) const;
  // "fs.<scheme>.bucket.<bucket>.<key>", then "fs.<scheme>.<key>", then the default; the
  // default at once when scheme or bucket is empty.
  std::string getValue(const std::string& scheme, const std::string& bucket, std::string_view key,
                       const char* def) const;
  // Access key id, secret and token for the path; false (outputs untouched) without a key id and
  // a secret.
  bool getCredentials(const std::shared_ptr<QvauthPath>& path, StrPtr& accessKeyId, StrPtr& accessKeySecret,
                      StrPtr& securityToken) const;

 private:
  // The value getValue (scheme, bucket, key) finds, or null.
  const std::string* findLayered(const std::string& scheme, const std::string& bucket, std::string_view key) const;

  Kv kv;
  StrPtr user;
};
