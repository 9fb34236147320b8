/*
 * Keeps a process-wide registry of named variables and supports listing, describing and dumping
 * them through wildcard filters. expose_as() enters a variable under a normalised name, and
 * hide(), also run by the destructor, takes it out. Where both locks are needed, the registry's
 * mutex is taken before the variable's name mutex, and new code must keep that order. Adder
 * spreads its sum over cells, while StringStatus guards its text with a mutex.
 */
#include "runtime/metric/variable.h"

#include <map>

namespace qvrt::metric {

namespace {

// The map does not own the variables, so each must be removed before it dies. Being sorted, it
// gives listings and dumps in name order.
struct Registry {
  std::mutex mutex;
  std::map<std::string, Variable*> byName;
};

// Never destroyed: variables with static storage hide themselves at exit, in any order.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

// "Rpc" and "Max-Latency" become "rpc_max_latency". Different inputs can meet in one name, such as
// "a.b" and "a-b", and expose_as() then refuses the second.
std::string normalisedName(std::string_view prefix, std::string_view name) {
  std::string joined;
  if (!prefix.empty()) {
    joined.append(prefix);
    joined += '_';
  }
  joined.append(name);
  for (char& c : joined) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      c = '_';
    }
  }
  return joined;
}

// Splits at commas and semicolons and drops empty pieces, so "a*,;b" gives "a*" and "b". The
// pieces are views into text, which must outlive them.
std::vector<std::string_view> splitPatterns(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool matchesAny(const std::vector<std::string_view>& patterns, const std::string& name, char questionMark) {
  for (auto p : patterns) {
    if (wildcardMatch(p, name, questionMark)) return true;
  }
  return false;
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name, char questionMark) {
  // Greedy match with back-tracking to the last '*'.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    // A star in the pattern is excluded here even when the name also holds one. Otherwise "*"
    // against "*b" would use up the star as a plain character and fail.
    if (p < pattern.size() && (pattern[p] == questionMark || pattern[p] == name[n]) && pattern[p] != '*') {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // Lets the last star take one more character and tries again. With "a*bc" and "abbc" the
      // star first takes nothing, c fails against the second b, then the star takes one b and the
      // rest matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Variable::~Variable() { hide(); }

int Variable::expose_as(std::string_view prefix, std::string_view name, DisplayFilter display) {
  if (name.empty()) {
    return -1;
  }
  const std::string full = normalisedName(prefix, name);
  // A variable has at most one name, so the old one goes first. This must happen before the lock
  // below, since hide() takes the same mutex. If the new name is taken, the variable therefore
  // ends up hidden; an empty name returns earlier and leaves the old exposure in place.
  hide();
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.byName.emplace(full, this).second) {
    return -1;
  }
  std::lock_guard<std::mutex> nameLock(_nameMutex);
  _name = full;
  _display = display;
  return 0;
}

bool Variable::hide() {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::lock_guard<std::mutex> nameLock(_nameMutex);
  if (_name.empty()) {
    return false;
  }
  auto it = r.byName.find(_name);
  if (it != r.byName.end() && it->second == this) {
    r.byName.erase(it);
  }
  _name.clear();
  return true;
}

bool Variable::is_hidden() const {
  std::lock_guard<std::mutex> nameLock(_nameMutex);
  return _name.empty();
}

std::string Variable::name() const {
  std::lock_guard<std::mutex> nameLock(_nameMutex);
  return _name;
}

// Returns the number of variables handed to the dumper, including the one at which it returned
// false to stop, or -1 without a dumper.
int Variable::dump_exposed(Dumper* dumper, const DumpOptions* options) {
  if (dumper == nullptr) {
    return -1;
  }
  const DumpOptions defaults;
  const DumpOptions& opts = options ? *options : defaults;
  const auto white = splitPatterns(opts.white_wildcards);
  const auto black = splitPatterns(opts.black_wildcards);
  std::vector<std::pair<std::string, std::string>> selected;
  {
    // Values are read under the registry's lock: a dying variable waits in hide() until then.
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& [name, var] : r.byName) {
      if ((var->_display & opts.display_filter) == 0) continue;
      // An empty white list admits every name, while an empty black list rejects none. A name on
      // both lists is left out.
      if (!white.empty() && !matchesAny(white, name, opts.question_mark)) continue;
      if (matchesAny(black, name, opts.question_mark)) continue;
      selected.emplace_back(name, var->describe(opts.quote_string));
    }
  }
  int count = 0;
  // The dumper runs after the registry's lock is released, so it may be slow or call back into the
  // registry without deadlock.
  for (const auto& [name, value] : selected) {
    ++count;
    if (!dumper->dump(name, value)) break;
  }
  return count;
}

// The lookup is exact, so name must already be in normalised form. On a miss, value is left
// unchanged.
bool Variable::describe_exposed(const std::string& name, std::string& value) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byName.find(name);
  if (it == r.byName.end()) {
    return false;
  }
  value = it->second->describe(false);
  return true;
}

std::vector<std::string> Variable::list_exposed() {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& entry : r.byName) names.push_back(entry.first);
  return names;
}

size_t Variable::count_exposed() {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.byName.size();
}

int64_t Adder::get_value() const {
  int64_t sum = 0;
  for (const auto& cell : _cells) sum += cell.value.load(std::memory_order_relaxed);
  return sum;
}

int64_t Adder::reset() {
  int64_t taken = 0;
  // Each cell is read and cleared in one atomic step, so a concurrent add is either in this result
  // or left for the next one.
  for (auto& cell : _cells) taken += cell.value.exchange(0, std::memory_order_relaxed);
  return taken;
}

void StringStatus::set_value(std::string value) {
  std::lock_guard<std::mutex> lock(_mutex);
  _value = std::move(value);
}

std::string StringStatus::get_value() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _value;
}

std::string StringStatus::describe(bool quoteString) const {
  std::string v = get_value();
  return quoteString ? "\"" + v + "\"" : v;
}

}  // namespace qvrt::metric
