// Exposed variables: values registered by name in one process-wide registry, hidden again by
// name or when they die, and dumped as (name, value text) pairs filtered by wildcard patterns.
//
// Names are the joined prefix and name, normalised: letters in lower case, every character other
// than a letter, a digit or '_' replaced by '_'. An Adder adds without a lock into per-thread
// cells (reads add them up); a status holds one value that is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/metric/counter.h"

namespace qvrt::metric {

// Where an exposed variable shows: a bit set.
enum DisplayFilter : int { DISPLAY_ON_HTML = 1, DISPLAY_ON_PLAIN_TEXT = 2, DISPLAY_ON_ALL = 3 };

// Receives the variables of a dump; returning false stops the walk.
class Dumper {
 public:
  virtual ~Dumper() = default;
  virtual bool dump(const std::string& name, std::string_view description) = 0;
};

struct DumpOptions {
  // String values are written in double quotes.
  bool quote_string = true;
  // The single-character wildcard ('*' is any run of characters).
  char question_mark = '?';
  // Only variables showing on this display.
  DisplayFilter display_filter = DISPLAY_ON_PLAIN_TEXT;
  // Patterns separated by ',' or ';': a name is dumped when it matches a white pattern (or there
  // is none) and no black pattern.
  std::string white_wildcards;
  std::string black_wildcards;
};

// Whether `name` matches `pattern`, with '*' and `questionMark` as wildcards.
bool wildcardMatch(std::string_view pattern, std::string_view name, char questionMark = '?');

class Variable {
 public:
  Variable() = default;
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;
  // A derived class hides itself in its own destructor, before its value goes.
  virtual ~Variable();

  // Registers under the normalised prefix + "_" + name (name alone when the prefix is empty).
  // 0 when exposed; -1 when the name is empty or taken (the variable keeps working, unexposed).
  // Exposing an exposed variable again moves it to the new name.
  int expose_as(std::string_view prefix, std::string_view name, DisplayFilter display = DISPLAY_ON_ALL);
  int expose(std::string_view name, DisplayFilter display = DISPLAY_ON_ALL) { return expose_as("", name, display); }
  // Withdraws the name; false when it was not exposed.
  bool hide();
  bool is_hidden() const;
  // The exposed name, "" when hidden.
  std::string name() const;

  // The value as text: integers in decimal, strings in double quotes when quoteString.
  virtual std::string describe(bool quoteString) const = 0;

  // Dumps the matching exposed variables in name order; the number dumped, -1 without a dumper.
  static int dump_exposed(Dumper* dumper, const DumpOptions* options);
  // The value text of an exposed variable (strings unquoted); false when no such name.
  static bool describe_exposed(const std::string& name, std::string& value);
  static std::vector<std::string> list_exposed();
  static size_t count_exposed();

 private:
  mutable std::mutex _nameMutex;
  std::string _name;
  DisplayFilter _display = DISPLAY_ON_ALL;
};

// A 64-bit sum that threads add to.
class Adder final : public Variable {
 public:
  Adder() = default;
  ~Adder() override { hide(); }

  Adder& operator<<(int64_t value) {
    _cells[detail::threadStripe() % detail::kCounterStripes].value.fetch_add(value, std::memory_order_relaxed);
    return *this;
  }
  int64_t get_value() const;
  // Sets the sum back to zero; returns the sum taken away. An add racing with it lands either
  // before (taken away) or after (kept).
  int64_t reset();
  std::string describe(bool quoteString) const override { return std::to_string(get_value()); }

 private:
  detail::CounterCell _cells[detail::kCounterStripes];
};

// A 64-bit value that is set.
class IntStatus final : public Variable {
 public:
  IntStatus() = default;
  ~IntStatus() override { hide(); }

  void set_value(int64_t value) { _value.store(value, std::memory_order_relaxed); }
  int64_t get_value() const { return _value.load(std::memory_order_relaxed); }
  std::string describe(bool quoteString) const override { return std::to_string(get_value()); }

 private:
  std::atomic<int64_t> _value{0};
};

// A text value that is set.
class StringStatus final : public Variable {
 public:
  StringStatus() = default;
  ~StringStatus() override { hide(); }

  void set_value(std::string value);
  std::string get_value() const;
  std::string describe(bool quoteString) const override;

 private:
  mutable std::mutex _mutex;
  std::string _value;
};

}  // namespace qvrt::metric
