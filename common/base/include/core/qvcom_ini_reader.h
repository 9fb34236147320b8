// INI configuration reader with per-key environment overrides.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>
// Reads one INI file into a property tree and answers typed look-ups of section/key. An
// environment variable named after a key that contains "." (upper case, "." and "-" turned
// into "_") takes precedence over the file. Failures are logged and answered with the
// caller's default or null; nothing throws. Not thread-safe.
class QvcomOptionsImpl {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvcomOptionsImpl();
  virtual ~QvcomOptionsImpl();
  QvcomOptionsImpl(const QvcomOptionsImpl&) = delete;
  QvcomOptionsImpl& operator=(const QvcomOptionsImpl&) = delete;

  // Borrowed texts, set by the owner before loadConfig and kept alive by it:
  // the file's base name, and the NAME of the environment variable holding its directory.
  const char* confFileName = nullptr;
  const char* confDirEnv = nullptr;

  // Tries $confDirEnv/<file>, <base path>/conf/<file>, then <default dir>/<file>.
  bool loadConfig();
  bool loadConfigFromFile(const StrPtr& path);
  StrPtr getConfFromEnv() const;
  StrPtr getConfFromBase() const;
  void setDefaultConfDir(const char* dir);
  // Path of the last file loaded; null until a load succeeds.
  StrPtr getLoadedConfPath() const;

  StrPtr getConfValue(const StrPtr& section, const char* key) const;
  StrPtr getConfValue(const StrPtr& section, const char* key, const char* defaultValue) const;
  int getConfValue(const StrPtr& section, const char* key, int defaultValue) const;
  double getConfValue(const StrPtr& section, const char* key, double defaultValue) const;
  long long getConfValue(const StrPtr& section, const char* key, long long defaultValue) const;
  bool getConfValue(const StrPtr& section, const char* key, bool defaultValue) const;

  // Sets a value in memory; it survives later loads and wins over the file.
  void setConfValue(const StrPtr& section, const char* key, const char* value);

  std::shared_ptr<std::vector<StrPtr>> getConfSections() const;
  std::map<std::string, std::string> getConfMap(const StrPtr& section) const;
  // The tree as pretty-printed JSON; values of secret keys (passwords, secrets, tokens) are masked.
  StrPtr dumpToJsonString() const;

 private:
  using Tree = boost::property_tree::ptree;

  template <typename T>
  T getTyped(const StrPtr& section, const char* key, T defaultValue) const;

  std::unique_ptr<Tree> _tree;
  std::map<std::string, std::string> _extraConf;
  const char* _defaultConfDir = nullptr;
  StrPtr _loadedConfPath;
};
