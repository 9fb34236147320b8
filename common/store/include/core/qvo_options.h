// Typed option maps: text key/value entries with typed getters and setters, plus descriptors that
// bind a key to a typed field of the owning record (filled by load).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_class_export.h"
#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_handle_ctx.h"

using QvoHandleCtxPtr = std::shared_ptr<QvoHandleCtx>;

template <typename T>
using QvoOptionChecker = std::function<void(const QvoHandleCtxPtr& ctx, const std::string& key, const T& value)>;

class QvoOptionConfig {
 public:
  explicit QvoOptionConfig(std::string key) : _key(std::move(key)) {}
  virtual ~QvoOptionConfig() = default;
  const std::string& getKey() const { return _key; }

 private:
  std::string _key;
};

template <typename T, typename Checker = QvoOptionChecker<T>>
class QvoOptionConfigTemplate : public QvoOptionConfig {
 public:
  QvoOptionConfigTemplate(std::string key, T* target, T defaultValue, Checker checker = Checker())
      : QvoOptionConfig(std::move(key)),
        _target(target),
        _default(std::move(defaultValue)),
        _checker(std::move(checker)) {}

  T* getTarget() const { return _target; }
  const T& getDefault() const { return _default; }
  const Checker& getChecker() const { return _checker; }

 private:
  T* _target;
  T _default;
  Checker _checker;
};

// Checkers for option descriptors; each failure sets 1008 with a fixed text on the context.
// The value of an option whose key names a secret is never put in the text.
class QvoOptionCheckers {
 public:
  template <typename T, T N>
  static void checkRangeGE(const QvoHandleCtxPtr& ctx, const std::string& key, const T& value) {
    if (value < N) fail(ctx, key, std::to_string(value), "larger than " + std::to_string(N) + ".");
  }

  template <typename T, T N>
  static void checkMultipleOf(const QvoHandleCtxPtr& ctx, const std::string& key, const T& value) {
    static_assert(N != 0, "the divisor must not be 0");
    if (value < 1 || value % N != 0) {
      fail(ctx, key, std::to_string(value), "larger than 0 and be the multiple of " + std::to_string(N) + ".");
    }
  }

  static void checkStringEmpty(const QvoHandleCtxPtr& ctx, const std::string& key, const std::string& value);

  // Sets 1008 "Invalid configure item: \"<key>\", value: <value>, expected value should be
  // <expectation>".
  static void fail(const QvoHandleCtxPtr& ctx, const std::string& key, const std::string& value,
                   const std::string& expectation);
};

class QVO_CLASS_EXPORT QvoOptions {
 public:
  using Entries = std::map<std::string, std::string>;
  using Descriptors = std::vector<std::shared_ptr<QvoOptionConfig>>;

  QvoOptions() = default;
  QvoOptions(const QvoOptions& other) = default;  // shares the descriptor objects
  QvoOptions& operator=(const QvoOptions& other) = default;
  explicit QvoOptions(const std::shared_ptr<QvoOptions>& other);
  virtual ~QvoOptions() = default;

  // Position of the entry for key, or the end of the entries. Derived configurations may search
  // under several prefixes; every typed getter and contains go through it.
  virtual Entries::const_iterator find(const std::string& key) const;
  // The option keys find tries for a key, in its order (the key alone here).
  virtual std::vector<std::string> keysFor(const std::string& key) const { return {key}; }
  // Every key keysFor gives for each of `keys`, joined with ", ": what a message names as the
  // settings that were looked for.
  std::string keysText(std::initializer_list<const char*> keys) const;
  // Registers the descriptors of a derived record.
  virtual void configure() {}

  std::string getString(const QvoHandleCtxPtr& ctx, const std::string& key, const std::string& def) const;
  std::string getString(const std::string& key, const std::string& def) const;
  // A malformed value sets 1008 with the parser's message followed by " for " and the key of the
  // entry read.
  int32_t getInt32(const QvoHandleCtxPtr& ctx, const std::string& key, int32_t def) const;
  int64_t getInt64(const QvoHandleCtxPtr& ctx, const std::string& key, int64_t def) const;
  double getDouble(const QvoHandleCtxPtr& ctx, const std::string& key, double def) const;
  bool getBool(const QvoHandleCtxPtr& ctx, const std::string& key, bool def) const;
  // Context-free forms: the default for a malformed value; nothing is reported.
  int32_t getInt32(const std::string& key, int32_t def) const;
  int64_t getInt64(const std::string& key, int64_t def) const;
  double getDouble(const std::string& key, double def) const;
  bool getBool(const std::string& key, bool def) const;

  // Parse one text: integers in base 0 with the whole text a number, doubles finite, booleans
  // "true"/"false" in any case or exactly "1"/"0". Failures set 1008 and give -1 or false.
  static int32_t toInt32(const QvoHandleCtxPtr& ctx, const std::string& text);
  static int64_t toInt64(const QvoHandleCtxPtr& ctx, const std::string& text);
  static double toDouble(const QvoHandleCtxPtr& ctx, const std::string& text);
  static bool toBool(const QvoHandleCtxPtr& ctx, const std::string& text);

  // True for keys whose values are secrets (secret, password, token, signature); such values are
  // never echoed in status messages.
  static bool isSecretKey(const std::string& key);

  Entries& getAll() { return _entries; }
  const Entries& getAll() const { return _entries; }
  const Descriptors& getDescriptors() const { return _descriptors; }
  bool contains(const std::string& key) const { return find(key) != _entries.end(); }

  void setString(const std::string& key, const std::string& value);
  void setInt32(const std::string& key, int32_t value);
  void setInt64(const std::string& key, int64_t value);
  void setDouble(const std::string& key, double value);
  void setBool(const std::string& key, bool value);

  void setupStringOption(std::string* target, const std::string& key, const std::string& def = std::string(),
                         QvoOptionChecker<std::string> checker = {});
  void setupInt32Option(int32_t* target, const std::string& key, int32_t def, QvoOptionChecker<int32_t> checker = {});
  void setupInt64Option(int64_t* target, const std::string& key, int64_t def, QvoOptionChecker<int64_t> checker = {});
  void setupDoubleOption(double* target, const std::string& key, double def, QvoOptionChecker<double> checker = {});
  void setupBoolOption(bool* target, const std::string& key, bool def = false, QvoOptionChecker<bool> checker = {});

  // The first entry present of keysFor(key), for a find that keysFor describes.
  Entries::const_iterator findFirstOf(const std::string& key) const;

  // Reads every registered key into its field in registration order. A failing checker stops the
  // loop; a bad value without a checker does not, and the context ends with the last failure.
  void load(const QvoHandleCtxPtr& ctx);

 protected:
  Entries _entries;
  Descriptors _descriptors;
};

// Options of one operation; may name the credential provider to serve this one operation.
class QvoOperationOptions : public QvoOptions {
 public:
  QvoOperationOptions() = default;

  void setProviderOptions(std::shared_ptr<QvoAuthCredentialsProviderOptions> options) {
    _providerOptions = std::move(options);
  }
  const std::shared_ptr<QvoAuthCredentialsProviderOptions>& getProviderOptions() const { return _providerOptions; }

 private:
  std::shared_ptr<QvoAuthCredentialsProviderOptions> _providerOptions;
};

class QvoPathedOptions : public QvoOperationOptions {
 public:
  QvoPathedOptions() = default;

  void setPath(std::shared_ptr<std::string> path) { _path = std::move(path); }
  const std::shared_ptr<std::string>& getPath() const { return _path; }

 private:
  std::shared_ptr<std::string> _path;
};

class QvoObjectOptions : public QvoPathedOptions {
 public:
  QvoObjectOptions() = default;

  void setBucket(std::shared_ptr<std::string> bucket) { _bucket = std::move(bucket); }
  const std::shared_ptr<std::string>& getBucket() const { return _bucket; }
  void setObjectKey(std::shared_ptr<std::string> key) { _objectKey = std::move(key); }
  const std::shared_ptr<std::string>& getObjectKey() const { return _objectKey; }

 private:
  std::shared_ptr<std::string> _bucket;
  std::shared_ptr<std::string> _objectKey;
};

class QvoCheckPermissionOptions : public QvoPathedOptions {
 public:
  QvoCheckPermissionOptions() = default;

  void setActionType(int8_t type) { _actionType = type; }
  int8_t getActionType() const { return _actionType; }

 private:
  int8_t _actionType = 0;
};
