// Small helpers shared by the logging tests.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <regex.h>
#include <stdlib.h>

namespace logtest {

// Whole-text (anchored) or partial match of a POSIX extended regular expression.
inline bool regexSearch(const std::string& text, const std::string& ere) {
  regex_t re;
  // A pattern that does not compile counts as no match, and nothing needs freeing then.
  if (::regcomp(&re, ere.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  bool ok = ::regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  ::regfree(&re);
  return ok;
}
inline bool regexMatch(const std::string& text, const std::string& ere) {
  // The brackets keep alternatives inside the anchors: a|b becomes ^(a|b)$, whereas ^a|b$ would
  // accept "ax".
  return regexSearch(text, "^(" + ere + ")$");
}

inline std::string makeTempDir() {
  // mkdtemp writes the final name over the X's, so this must be a writable array. The caller
  // removes the directory.
  char tmpl[] = "/tmp/qvo-logtest-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

inline std::string readFile(const std::string& path) {
  // A missing file reads as an empty string, not as an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  // A final newline adds no entry, but empty lines in between count: "a\n\nb\n" gives three.
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Text of a record after the pattern's "] ".
inline std::string messageOf(const std::string& line) {
  auto pos = line.find("] ");
  return pos == std::string::npos ? line : line.substr(pos + 2);
}

// Collects formatted lines and counts flushes.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    // The base sink holds this same mutex while it calls sink_it_ and flush_, so those two must
    // not lock it again.
    std::lock_guard<std::mutex> lk(mutex_);
    return lines_;
  }
  int flushes() {
    std::lock_guard<std::mutex> lk(mutex_);
    return flushes_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::string s(buf.data(), buf.size());
    if (!s.empty() && s.back() == '\n') s.pop_back();
    lines_.push_back(std::move(s));
  }
  void flush_() override { ++flushes_; }

 private:
  std::vector<std::string> lines_;
  int flushes_ = 0;
};

}  // namespace logtest
