/*
 * Stores configuration as text entries and turns them into typed values, one at a time or in bulk.
 * The setup methods register descriptors that tie a key to a target variable, a default and an
 * optional checker; load then walks them, reads each value through the getters, writes the target
 * and runs the checker. Parse errors go to the caller's context or, in the getters without one, to
 * a private context that only decides whether the default is used. Messages about a keyed value
 * mask it when the key looks like a secret.
 */
#include "core/qvo_options.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "core/qvo_str_util.h"

namespace {

constexpr int32_t kInvalidOption = QvoStatusCode::INVALID_OPTION;
constexpr char kHiddenValue[] = "******";

// Text of a value as it may appear in a status message.
const std::string& shown(const std::string& key, const std::string& value) {
  // The result refers either to this static text or to the caller's own value, so it must not be
  // kept longer than that value. An empty secret is shown as empty, which tells the reader that no
  // text was configured.
  static const std::string hidden(kHiddenValue);
  return QvoOptions::isSecretKey(key) && !value.empty() ? hidden : value;
}

// What a refused value's message ends with: the key of the setting it was read for, if any.
std::string forKey(const std::string* key) { return key == nullptr ? std::string() : " for " + *key; }

// `display` is what the message shows in place of the text; `key` the setting read, if any.
int64_t parseInt64(const QvoHandleCtxPtr& ctx, const std::string& text, const std::string& display, bool narrow,
                   const std::string* key = nullptr) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno only on failure, so an old ERANGE would otherwise condemn a good value.
  errno = 0;
  // Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8.
  long long v = std::strtoll(begin, &end, 0);
  // Trailing characters, as in "12k", are refused. The last test catches a NUL inside the text:
  // for the four characters 1, 2, NUL, x the parse ends after 2 of them.
  if (end == begin || *end != '\0' || end != begin + text.size()) {
    ctx->setError(kInvalidOption, "Invalid int64_t type: " + display + forKey(key));
    return -1;
  }
  // With narrow set, 2147483648 is refused here, so the casts to int32_t in the callers lose
  // nothing. The -1 returned on failure is also a legal value; only the context tells the two
  // apart.
  if (errno == ERANGE || (narrow && (v < INT32_MIN || v > INT32_MAX))) {
    ctx->setError(kInvalidOption, "Underflow/Overflow int64_t type: " + display + forKey(key));
    return -1;
  }
  return v;
}

double parseDouble(const QvoHandleCtxPtr& ctx, const std::string& text, const std::string& display,
                   const std::string* key = nullptr) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || end != begin + text.size()) {
    ctx->setError(kInvalidOption, "Invalid double type: " + display + forKey(key));
    return -1;
  }
  // "inf" parses without a range error, so the comparison with DBL_MAX is what refuses it. NaN
  // compares false on both sides and passes.
  if (errno == ERANGE || v > DBL_MAX || v < -DBL_MAX) {
    ctx->setError(kInvalidOption, "Underflow/Overflow int64_t type: " + display + forKey(key));
    return -1;
  }
  return v;
}

bool parseBool(const QvoHandleCtxPtr& ctx, const std::string& text, const std::string& display,
               const std::string* key = nullptr) {
  // The digits must match exactly and the words in any case, so "TRUE" is accepted while "yes" and
  // "01" are refused.
  if (text == "1" || QvoStrUtil::equalsIgnoreCase(text, std::string("true"))) return true;
  if (text == "0" || QvoStrUtil::equalsIgnoreCase(text, std::string("false"))) return false;
  ctx->setError(kInvalidOption, "Invalid bool type: " + display + forKey(key));
  return false;
}

}  // namespace

// ---------------------------------------------------------------- checkers

void QvoOptionCheckers::checkStringEmpty(const QvoHandleCtxPtr& ctx, const std::string& key,
                                         const std::string& value) {
  if (value.empty()) fail(ctx, key, value, "non-empty.");
}

// Only records the refusal; nothing is thrown, and load finds the error in the context once the
// checker returns.
void QvoOptionCheckers::fail(const QvoHandleCtxPtr& ctx, const std::string& key, const std::string& value,
                             const std::string& expectation) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << "Invalid configure item: \"" << key << "\", value: " << shown(key, value)
     << ", expected value should be " << expectation;
  ctx->setError(kInvalidOption, os.str());
}

// ---------------------------------------------------------------- options

QvoOptions::QvoOptions(const std::shared_ptr<QvoOptions>& other) {
  if (other == nullptr) return;
  // Descriptors are shared, not cloned, so their targets remain the variables registered on the
  // source. The entries become separate copies.
  for (const auto& d : other->_descriptors) _descriptors.push_back(d);
  for (const auto& e : other->_entries) _entries[e.first] = e.second;
}

QvoOptions::Entries::const_iterator QvoOptions::find(const std::string& key) const { return _entries.find(key); }

// Tries the names from keysFor in their order, so the earliest one wins when several are set.
QvoOptions::Entries::const_iterator QvoOptions::findFirstOf(const std::string& key) const {
  for (const std::string& k : keysFor(key)) {
    auto it = _entries.find(k);
    if (it != _entries.end()) return it;
  }
  return _entries.end();
}

std::string QvoOptions::keysText(std::initializer_list<const char*> keys) const {
  std::string text;
  for (const char* key : keys) {
    // The separator depends on whether text is still empty, which gives "a, b" without a leading
    // comma.
    for (const std::string& k : keysFor(key)) text.append(text.empty() ? "" : ", ").append(k);
  }
  return text;
}

// Matches by substring after lowercasing: "AccessKeySecret" contains "secret", and "maxTokens"
// counts as well because of "token". A match that is too broad merely hides a value in a message.
bool QvoOptions::isSecretKey(const std::string& key) {
  std::string lower = key;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"secret", "password", "passwd", "token", "signature"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// Text needs no parsing, so this overload leaves the context untouched.
std::string QvoOptions::getString(const QvoHandleCtxPtr& ctx, const std::string& key, const std::string& def) const {
  auto it = find(key);
  return it == _entries.end() ? def : it->second;
}

std::string QvoOptions::getString(const std::string& key, const std::string& def) const {
  auto it = find(key);
  return it == _entries.end() ? def : it->second;
}

// An unreadable value gives -1 and an error in the context, not def. For "abc" with def 3 the
// result is -1, while the overload without a context returns 3.
int32_t QvoOptions::getInt32(const QvoHandleCtxPtr& ctx, const std::string& key, int32_t def) const {
  auto it = find(key);
  if (it == _entries.end()) return def;
  return static_cast<int32_t>(parseInt64(ctx, it->second, shown(key, it->second), true, &it->first));
}

int64_t QvoOptions::getInt64(const QvoHandleCtxPtr& ctx, const std::string& key, int64_t def) const {
  auto it = find(key);
  if (it == _entries.end()) return def;
  return parseInt64(ctx, it->second, shown(key, it->second), false, &it->first);
}

double QvoOptions::getDouble(const QvoHandleCtxPtr& ctx, const std::string& key, double def) const {
  auto it = find(key);
  if (it == _entries.end()) return def;
  return parseDouble(ctx, it->second, shown(key, it->second), &it->first);
}

bool QvoOptions::getBool(const QvoHandleCtxPtr& ctx, const std::string& key, bool def) const {
  auto it = find(key);
  if (it == _entries.end()) return def;
  return parseBool(ctx, it->second, shown(key, it->second), &it->first);
}

int32_t QvoOptions::getInt32(const std::string& key, int32_t def) const {
  // An absent key has nothing to parse: no status is made for it.
  auto it = find(key);
  if (it == _entries.end()) return def;
  // The private context serves as the success flag, since -1 may be a configured value.
  auto ctx = std::make_shared<QvoHandleCtx>();
  int32_t v = static_cast<int32_t>(parseInt64(ctx, it->second, shown(key, it->second), true));
  return ctx->isOk() ? v : def;
}

int64_t QvoOptions::getInt64(const std::string& key, int64_t def) const {
  auto it = find(key);
  if (it == _entries.end()) return def;
  auto ctx = std::make_shared<QvoHandleCtx>();
  int64_t v = parseInt64(ctx, it->second, shown(key, it->second), false);
  return ctx->isOk() ? v : def;
}

double QvoOptions::getDouble(const std::string& key, double def) const {
  auto it = find(key);
  if (it == _entries.end()) return def;
  auto ctx = std::make_shared<QvoHandleCtx>();
  double v = parseDouble(ctx, it->second, shown(key, it->second));
  return ctx->isOk() ? v : def;
}

bool QvoOptions::getBool(const std::string& key, bool def) const {
  auto it = find(key);
  if (it == _entries.end()) return def;
  auto ctx = std::make_shared<QvoHandleCtx>();
  bool v = parseBool(ctx, it->second, shown(key, it->second));
  // A false could be a parsed "0" or a refused text, so the status decides.
  return ctx->isOk() ? v : def;
}

// No key is known here, so neither masking nor a key name applies, and the message shows the text
// as given.
int32_t QvoOptions::toInt32(const QvoHandleCtxPtr& ctx, const std::string& text) {
  return static_cast<int32_t>(parseInt64(ctx, text, text, true));
}

int64_t QvoOptions::toInt64(const QvoHandleCtxPtr& ctx, const std::string& text) {
  return parseInt64(ctx, text, text, false);
}

double QvoOptions::toDouble(const QvoHandleCtxPtr& ctx, const std::string& text) {
  return parseDouble(ctx, text, text);
}

bool QvoOptions::toBool(const QvoHandleCtxPtr& ctx, const std::string& text) { return parseBool(ctx, text, text); }

void QvoOptions::setString(const std::string& key, const std::string& value) { _entries[key] = value; }

void QvoOptions::setInt32(const std::string& key, int32_t value) { _entries[key] = std::to_string(value); }

void QvoOptions::setInt64(const std::string& key, int64_t value) { _entries[key] = std::to_string(value); }

// Writes fixed notation with six decimals: 0.1 becomes "0.100000", and finer digits are rounded
// off. The classic locale ensures a "." and no digit grouping, whatever the global locale is.
void QvoOptions::setDouble(const std::string& key, double value) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os.setf(std::ios::fixed);
  os.precision(6);
  os << value;
  _entries[key] = os.str();
}

// parseBool reads both of these forms back.
void QvoOptions::setBool(const std::string& key, bool value) { _entries[key] = value ? "1" : "0"; }

// No entry is looked up yet. load later writes through target, which must therefore still be alive
// then. Registering a key twice adds a second descriptor, and load serves them in order.
void QvoOptions::setupStringOption(std::string* target, const std::string& key, const std::string& def,
                                   QvoOptionChecker<std::string> checker) {
  _descriptors.push_back(
      std::make_shared<QvoOptionConfigTemplate<std::string>>(key, target, def, std::move(checker)));
}

void QvoOptions::setupInt32Option(int32_t* target, const std::string& key, int32_t def,
                                  QvoOptionChecker<int32_t> checker) {
  _descriptors.push_back(std::make_shared<QvoOptionConfigTemplate<int32_t>>(key, target, def, std::move(checker)));
}

void QvoOptions::setupInt64Option(int64_t* target, const std::string& key, int64_t def,
                                  QvoOptionChecker<int64_t> checker) {
  _descriptors.push_back(std::make_shared<QvoOptionConfigTemplate<int64_t>>(key, target, def, std::move(checker)));
}

void QvoOptions::setupDoubleOption(double* target, const std::string& key, double def,
                                   QvoOptionChecker<double> checker) {
  _descriptors.push_back(std::make_shared<QvoOptionConfigTemplate<double>>(key, target, def, std::move(checker)));
}

void QvoOptions::setupBoolOption(bool* target, const std::string& key, bool def, QvoOptionChecker<bool> checker) {
  _descriptors.push_back(std::make_shared<QvoOptionConfigTemplate<bool>>(key, target, def, std::move(checker)));
}

namespace {

// Loads one descriptor of value type T; returns false when it is not of that type. `stop` is set
// when the descriptor has a checker and the context is not OK afterwards.
template <typename T, typename Read>
bool loadAs(const std::shared_ptr<QvoOptionConfig>& d, const QvoHandleCtxPtr& ctx, Read read, bool& stop) {
  auto* typed = dynamic_cast<QvoOptionConfigTemplate<T>*>(d.get());
  if (typed == nullptr) return false;
  T value = read(typed->getKey(), typed->getDefault());
  // The target is written before the checker runs, so a refused value is still left in it, as is
  // the -1 of a failed number parse.
  if (typed->getTarget() != nullptr) *typed->getTarget() = value;
  if (typed->getChecker()) {
    typed->getChecker()(ctx, typed->getKey(), value);
    // The test covers the whole context, so an error left by an earlier descriptor without a
    // checker, which does not end the loop itself, can end it here.
    stop = !ctx->isOk();
  }
  return true;
}

}  // namespace

// Descriptors are served in the order of registration. Absent keys take the same route with their
// default, so checkers see defaults too.
void QvoOptions::load(const QvoHandleCtxPtr& ctx) {
  for (const auto& d : _descriptors) {
    if (d == nullptr) continue;
    bool stop = false;
    // Each loadAs returns true for its own type, so the || chain ends at the one that matched, and
    // stop reflects that one alone.
    loadAs<std::string>(d, ctx, [&](const std::string& k, const std::string& def) { return getString(k, def); },
                        stop) ||
        loadAs<int32_t>(d, ctx, [&](const std::string& k, int32_t def) { return getInt32(ctx, k, def); }, stop) ||
        loadAs<int64_t>(d, ctx, [&](const std::string& k, int64_t def) { return getInt64(ctx, k, def); }, stop) ||
        loadAs<bool>(d, ctx, [&](const std::string& k, bool def) { return getBool(ctx, k, def); }, stop) ||
        loadAs<double>(d, ctx, [&](const std::string& k, double def) { return getDouble(ctx, k, def); }, stop);
    if (stop) break;
  }
}
