/*
 * Keeps INI settings in a property tree and hands them out as strings, numbers or booleans.
 * loadConfig tries up to three places in turn, and the first file that loads replaces the whole
 * tree. Values set by hand are kept in a second map as well and are put on top of each newly
 * parsed file, so they outlive a reload. A lookup asks the environment first, then the tree, then
 * falls back to the caller's default or null. The JSON dump works on a masked copy.
 */
#include "core/qvcom_ini_reader.h"

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cctype>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "core/qvcom_file_util.h"
#include "core/qvcom_process_log.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"

namespace pt = boost::property_tree;

namespace {

// Environment override of a key: only keys with a "." qualify, so that plain names such as
// "path" or "home" are never taken from PATH or HOME.
const char* envOverride(const char* key) {
  // The section is not part of the variable name, so the same key in two sections shares one
  // override. Example: "server.max-conn" is looked up as SERVER_MAX_CONN. A variable that is set
  // but empty still gives a non-null pointer and so counts as an override.
  std::string name(key);
  if (name.find('.') == std::string::npos) {
    return nullptr;
  }
  std::locale loc;
  for (char& c : name) {
    c = std::toupper(c, loc);
    if (c == '.' || c == '-') {
      c = '_';
    }
  }
  return getenv(name.c_str());
}

std::string valuePath(const std::string& section, const char* key) { return section + "/" + key; }

// INI keys may contain dots, which the property tree would split on by default. With "/" as
// separator, "net/server.port" is two steps: section "net", key "server.port".
pt::ptree::path_type slashPath(const std::string& path) { return pt::ptree::path_type(path, '/'); }

// Directory + "/" (unless it already ends with one) + file.
std::string joinDir(const std::string& dir, const char* file) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') {
    out.push_back('/');
  }
  out.append(file);
  return out;
}

// Matches by substring and without regard to case, so "db.PassWord2" counts as secret because its
// lower-case form contains "password".
bool isSecretKey(const std::string& key) {
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"secret", "password", "passwd", "token", "credential", "private"}) {
    if (lower.find(word) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void maskSecrets(pt::ptree& node) {
  for (auto& child : node) {
    // An empty secret is left empty, so a dump still shows that no value was set.
    if (isSecretKey(child.first) && !child.second.data().empty()) {
      child.second.put_value(std::string("******"));
    }
    maskSecrets(child.second);
  }
}

template <typename T>
T convertEnv(const char* text) {
  return boost::lexical_cast<T>(text);
}

// Environment text for a bool has to be an integer: "0" gives false, "1" or "7" gives true. Text
// such as "true" makes lexical_cast throw, and getTyped then returns the default.
template <>
bool convertEnv<bool>(const char* text) {
  return boost::lexical_cast<int64_t>(text) != 0;
}

}  // namespace

QvcomOptionsImpl::QvcomOptionsImpl() : _tree(std::make_unique<Tree>()) {}

QvcomOptionsImpl::~QvcomOptionsImpl() = default;

// Null means that this source does not apply, which loadConfig takes as a cue to try the next one.
QvcomOptionsImpl::StrPtr QvcomOptionsImpl::getConfFromEnv() const {
  if (confDirEnv == nullptr || confFileName == nullptr) {
    return nullptr;
  }
  const char* dir = getenv(confDirEnv);
  if (dir == nullptr) {
    return nullptr;
  }
  return std::make_shared<std::string>(joinDir(dir, confFileName));
}

QvcomOptionsImpl::StrPtr QvcomOptionsImpl::getConfFromBase() const {
  auto base = QvcomUtil::getBasePath();
  if (!base) {
    return nullptr;
  }
  QvoStrings parts{base, QvoStrUtil::toPtr("conf"), QvoStrUtil::toPtr(confFileName ? confFileName : "")};
  return QvoStrUtil::joinStrings(parts, "/");
}

void QvcomOptionsImpl::setDefaultConfDir(const char* dir) { _defaultConfDir = dir; }

QvcomOptionsImpl::StrPtr QvcomOptionsImpl::getLoadedConfPath() const { return _loadedConfPath; }

// Order of precedence: directory from the environment, then "conf" under the base path, then the
// default directory. A file that is missing or does not parse does not end the search; the next
// place is tried.
bool QvcomOptionsImpl::loadConfig() {
  StrPtr fromEnv = getConfFromEnv();
  if (!QvoStrUtil::isEmpty(fromEnv) && loadConfigFromFile(fromEnv)) {
    return true;
  }
  StrPtr fromBase = getConfFromBase();
  if (!QvoStrUtil::isEmpty(fromBase) && loadConfigFromFile(fromBase)) {
    return true;
  }
  if (_defaultConfDir != nullptr && confFileName != nullptr) {
    if (loadConfigFromFile(std::make_shared<std::string>(joinDir(_defaultConfDir, confFileName)))) {
      return true;
    }
  }
  QVCOM_PROCESS_LOG(ERROR, std::string("Failed to load configure file ") + QvoStrUtil::toPrint(fromEnv) +
                               " or from base " + QvoStrUtil::toPrint(fromBase) + " or from default conf dir");
  return false;
}

bool QvcomOptionsImpl::loadConfigFromFile(const StrPtr& path) {
  if (QvoStrUtil::isEmpty(path)) {
    return false;
  }
  try {
    if (!QvcomFileUtil::checkFile(path->c_str())) {
      return false;
    }
  } catch (const std::exception& e) {
    QVCOM_PROCESS_LOG(ERROR, std::string("Failed to find config due to: ") + e.what());
    return false;
  }
  // Parsing goes into a separate tree, so a file that fails to parse leaves the settings in use
  // untouched.
  auto fresh = std::make_unique<Tree>();
  try {
    pt::read_ini(*path, *fresh, std::locale());
  } catch (const std::exception& e) {
    QVCOM_PROCESS_LOG(ERROR, "Failed to load config file " + *path + ", due to: " + e.what());
    return false;
  }
  _tree = std::move(fresh);
  try {
    // Values from setConfValue go on last and therefore win over the same keys in the file.
    for (const auto& [key, value] : _extraConf) {
      _tree->put(slashPath(key), value);
    }
  } catch (const std::exception& e) {
    QVCOM_PROCESS_LOG(ERROR, std::string("Failed to set extra configs due to: ") + e.what());
    return false;
  }
  _loadedConfPath = std::make_shared<std::string>(*path);
  return true;
}

// Without a default, a missing key is logged as an error and gives null, so the caller must check
// the result.
QvcomOptionsImpl::StrPtr QvcomOptionsImpl::getConfValue(const StrPtr& section, const char* key) const {
  if (!section || key == nullptr) {
    return nullptr;
  }
  if (const char* env = envOverride(key)) {
    return std::make_shared<std::string>(env);
  }
  std::string path = valuePath(*section, key);
  try {
    return std::make_shared<std::string>(_tree->get<std::string>(slashPath(path)));
  } catch (const std::exception& e) {
    QVCOM_PROCESS_LOG(ERROR, "Failed to get config " + path + ", due to: " + e.what() + "\n");
    return nullptr;
  }
}

QvcomOptionsImpl::StrPtr QvcomOptionsImpl::getConfValue(const StrPtr& section, const char* key,
                                                        const char* defaultValue) const {
  auto fallback = std::make_shared<std::string>(defaultValue ? defaultValue : "");
  if (!section || key == nullptr) {
    return fallback;
  }
  if (const char* env = envOverride(key)) {
    return std::make_shared<std::string>(env);
  }
  std::string path = valuePath(*section, key);
  try {
    // get_optional reports a missing key without throwing, so falling back to the default is not
    // logged as an error.
    auto value = _tree->get_optional<std::string>(slashPath(path));
    return value ? std::make_shared<std::string>(*value) : fallback;
  } catch (const std::exception& e) {
    QVCOM_PROCESS_LOG(ERROR, "Failed to get config " + path + ", due to: " + e.what() + "\n");
    return fallback;
  }
}

// Shared body of the numeric and bool overloads. The environment is read inside the try block
// because convertEnv throws on text that does not convert; such an override yields the default,
// not the value from the file.
template <typename T>
T QvcomOptionsImpl::getTyped(const StrPtr& section, const char* key, T defaultValue) const {
  if (!section || key == nullptr) {
    return defaultValue;
  }
  std::string path = valuePath(*section, key);
  try {
    if (const char* env = envOverride(key)) {
      return convertEnv<T>(env);
    }
    // With a default passed in, the tree returns it both for a missing key and for text that does
    // not convert to T.
    return _tree->get<T>(slashPath(path), defaultValue);
  } catch (const std::exception& e) {
    QVCOM_PROCESS_LOG(ERROR, "Failed to get config " + path + ", due to: " + e.what() + "\n");
    return defaultValue;
  }
}

int QvcomOptionsImpl::getConfValue(const StrPtr& section, const char* key, int defaultValue) const {
  return getTyped<int>(section, key, defaultValue);
}

double QvcomOptionsImpl::getConfValue(const StrPtr& section, const char* key, double defaultValue) const {
  return getTyped<double>(section, key, defaultValue);
}

long long QvcomOptionsImpl::getConfValue(const StrPtr& section, const char* key, long long defaultValue) const {
  return getTyped<long long>(section, key, defaultValue);
}

bool QvcomOptionsImpl::getConfValue(const StrPtr& section, const char* key, bool defaultValue) const {
  return getTyped<bool>(section, key, defaultValue);
}

// A null value is stored as an empty string, so the key exists afterwards and lookups return ""
// and not their default.
void QvcomOptionsImpl::setConfValue(const StrPtr& section, const char* key, const char* value) {
  if (!section || key == nullptr) {
    QVCOM_PROCESS_LOG(ERROR, std::string("Failed to set config ") + QvoStrUtil::toPrint(section) + "/" +
                                 QvoStrUtil::toPrint(key) + ", due to: null section or key\n");
    return;
  }
  std::string path = valuePath(*section, key);
  std::string text = value ? value : "";
  try {
    _tree->put(slashPath(path), text);
  } catch (const std::exception& e) {
    QVCOM_PROCESS_LOG(ERROR, "Failed to set config " + path + ", due to: " + e.what() + "\n");
  }
  // Recorded even if no file is loaded yet; loadConfigFromFile replays this map after each parse.
  _extraConf[path] = text;
}

std::shared_ptr<std::vector<QvcomOptionsImpl::StrPtr>> QvcomOptionsImpl::getConfSections() const {
  auto out = std::make_shared<std::vector<StrPtr>>();
  // Lists the direct children of the root. Keys that stand before the first section header are
  // such children too, so they show up here beside the sections.
  for (const auto& child : *_tree) {
    out->push_back(std::make_shared<std::string>(child.first));
  }
  return out;
}

std::map<std::string, std::string> QvcomOptionsImpl::getConfMap(const StrPtr& section) const {
  std::map<std::string, std::string> out;
  if (QvoStrUtil::isEmpty(section)) {
    return out;
  }
  try {
    // get_child throws for an unknown section. That is logged at INFO only, and the caller gets an
    // empty map.
    const Tree& node = _tree->get_child(pt::ptree::path_type(*section, '.'));
    for (const auto& child : node) {
      out[child.first] = child.second.data();
    }
  } catch (const std::exception& e) {
    QVCOM_PROCESS_LOG(INFO, "Failed to get config map for section " + *section + ", due to: " + e.what() + "\n");
  }
  return out;
}

QvcomOptionsImpl::StrPtr QvcomOptionsImpl::dumpToJsonString() const {
  // Masking overwrites values, so it runs on a deep copy and the live settings keep their real
  // ones.
  Tree masked = *_tree;
  maskSecrets(masked);
  std::ostringstream out;
  try {
    pt::write_json(out, masked, true);
  } catch (const std::exception& e) {
    LOG(WARNING) << "Failed to translate into json due to:" << e.what();
    return std::make_shared<std::string>();
  }
  return std::make_shared<std::string>(out.str());
}
