// Captures every record of the process's default logger while it lives, at the highest
// verbosity (99), so tests can assert what log lines hold; the text may be read while other
// threads log.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qvo::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const;
  // The records logged by the thread that made the capture (a call run on it), without those of
  // the library's own threads (timers, heartbeats) that log meanwhile.
  std::string ownText() const;
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
  // The captured lines holding any of the secrets (empty when none does).
  std::vector<std::string> linesWithAny(const std::vector<std::string>& secrets) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace qvo::testing
