// Console sink of the console logging back end: writes each formatted record to standard output,
// coloured by level on a colour terminal. A critical record goes to standard error; when it is
// written on the logging thread itself (synchronous logger) the process then exits with status 1.
#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace qvcom {
namespace log {

class console_sink : public spdlog::sinks::sink {
 public:
  // Terminal control codes.
  const std::string reset = "\033[m";
  const std::string bold = "\033[1m";
  const std::string dark = "\033[2m";
  const std::string underline = "\033[4m";
  const std::string blink = "\033[5m";
  const std::string reverse = "\033[7m";
  const std::string concealed = "\033[8m";
  const std::string clear_line = "\033[K";
  const std::string black = "\033[30m";
  const std::string red = "\033[31m";
  const std::string green = "\033[32m";
  const std::string yellow = "\033[33m";
  const std::string blue = "\033[34m";
  const std::string magenta = "\033[35m";
  const std::string cyan = "\033[36m";
  const std::string white = "\033[37m";
  const std::string yellow_bold = "\033[33m\033[1m";
  const std::string red_bold = "\033[31m\033[1m";
  const std::string bold_on_red = "\033[1m\033[41m";

  console_sink();
  // Writes to the given streams instead of stdout/stderr; colours as given.
  console_sink(FILE* out, FILE* err, bool colours);
  ~console_sink() override = default;

  console_sink(const console_sink&) = delete;
  console_sink& operator=(const console_sink&) = delete;

  void log(const spdlog::details::log_msg& msg) override;
  void flush() override;
  void set_pattern(const std::string& pattern) override;
  void set_formatter(std::unique_ptr<spdlog::formatter> sink_formatter) override;

  bool colours_on() const { return colours_on_; }

 private:
  void print_range_(const std::string& buf, size_t start, size_t end);

  FILE* out_;
  FILE* err_;
  std::mutex& mutex_;
  std::unique_ptr<spdlog::formatter> formatter_;
  bool colours_on_;
  std::array<std::string, 7> colours_;
};

}  // namespace log
}  // namespace qvcom
