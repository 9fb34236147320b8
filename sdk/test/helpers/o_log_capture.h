// Captures the records of the process's default logger while it lives (verbosity raised to 99).
#pragma once

#include <memory>
#include <string>

class OLogCapture {
 public:
  OLogCapture();
  ~OLogCapture();
  OLogCapture(const OLogCapture&) = delete;
  OLogCapture& operator=(const OLogCapture&) = delete;

  // Every record logged so far, one per line.
  std::string text() const;
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};
