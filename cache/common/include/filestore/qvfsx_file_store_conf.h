// The backend settings of the cache client's file stores: one ordered key/value map, looked up by
// a short key for a scheme and bucket under the "zidarizivi." family first, then "vozedevo.",
// then the data-lake namespace forms; plus the user name for stores that need one.
//
// Loaded once (setKv, setUser) before readers start; there is no lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QvfsxPath;

class QvfsxFileStoreConf {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using Map = std::map<std::string, std::string>;

  QvfsxFileStoreConf() : user(std::make_shared<std::string>()) {}

  // Scoped lookup; the default at once when scheme or bucket is empty.
  std::string getValue(const std::string& scheme, const std::string& bucket, const std::string& key,
                       const char* def) const;
  // The value under exactly `key`, else the default.
  std::string getValue(const std::string& key, const char* def) const;
  bool contains(const std::string& key) const { return kv.count(key) != 0; }
  const Map& getKv() const { return kv; }
  // Replaces the map by a copy and resets the user to the local effective user.
  void setKv(const Map& map);
  void refresh();
  void setUser(StrPtr name) { user = std::move(name); }
  // "user" for the path's scheme and bucket, else the stored user; "" for a null or invalid path.
  StrPtr getUser(const std::shared_ptr<QvfsxPath>& path) const;
  bool getEndpoint(const std::shared_ptr<QvfsxPath>& path, StrPtr& out) const;
  // False (outputs untouched) unless both key id and secret are set; the token may be "".
  bool getCredentials(const std::shared_ptr<QvfsxPath>& path, StrPtr& id, StrPtr& secret, StrPtr& token) const;
  bool checkWykeBucket(const std::shared_ptr<QvfsxPath>& path) const;
  bool getHdfsHAConf(const std::string& nameService, std::string& names,
                     std::vector<std::pair<std::string, std::string>>& list) const;
  // Verbose listing; values of secret keys are masked.
  static void printKv(const Map& map);
  bool isUseSld() const { return useSld; }

 private:
  Map kv;
  bool useSld = false;
  StrPtr user;
};
