/*
 * Formats log messages and writes them to two C streams under the mutex that spdlog shares among
 * its console sinks. Messages below critical go to out_, in colour if enabled; critical ones go to
 * err_ without colour and then end the process, unless the caller is a pool worker thread. Both
 * streams are flushed after each message they receive, and the formatter is swapped under the same
 * mutex.
 */
#include "core/qvcom_console_logging.h"

#include <spdlog/details/console_globals.h>
#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>

#include <cstdlib>
#include <unistd.h>

#include "core/qvcom_async_log.h"

namespace qvcom {
namespace log {

console_sink::console_sink()
    : console_sink(stdout, stderr,
                   spdlog::details::os::in_terminal(stdout) && spdlog::details::os::is_color_terminal()) {}

console_sink::console_sink(FILE* out, FILE* err, bool colours)
    : out_(out),
      err_(err),
      mutex_(spdlog::details::console_mutex::mutex()),
      formatter_(std::make_unique<spdlog::pattern_formatter>()),
      colours_on_(colours) {
  colours_[spdlog::level::trace] = white;
  colours_[spdlog::level::debug] = cyan;
  colours_[spdlog::level::info] = green;
  colours_[spdlog::level::warn] = yellow_bold;
  colours_[spdlog::level::err] = red_bold;
  colours_[spdlog::level::critical] = bold_on_red;
  colours_[spdlog::level::off] = reset;
}

void console_sink::log(const spdlog::details::log_msg& msg) {
  if (!should_log(msg.level)) return;
  // Carries the decision out of the locked block. std::exit runs exit handlers and static
  // destructors, and one that logs to the console would deadlock if the mutex were still held.
  bool fatal = false;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string buf(formatted.data(), formatted.size());
    // Colours the whole line except its last character, normally the newline, so the reset code
    // comes before the line break: "abc\n" gives the range 0 to 3. Text under two characters gets
    // an empty range and is printed plain.
    msg.color_range_start = 0;
    msg.color_range_end = buf.size() >= 2 ? buf.size() - 1 : 0;
    if (msg.level >= spdlog::level::critical) {
      std::fwrite(buf.data(), 1, buf.size(), err_);
      std::fflush(err_);
      fatal = true;
    } else {
      if (colours_on_ && msg.color_range_end > msg.color_range_start) {
        print_range_(buf, 0, msg.color_range_start);
        const std::string& code = colours_[static_cast<size_t>(msg.level)];
        std::fwrite(code.data(), 1, code.size(), out_);
        print_range_(buf, msg.color_range_start, msg.color_range_end);
        std::fwrite(reset.data(), 1, reset.size(), out_);
        print_range_(buf, msg.color_range_end, buf.size());
      } else {
        print_range_(buf, 0, buf.size());
      }
      std::fflush(out_);
    }
  }
  // Ending the process is the logging thread's own decision; a pool worker that writes for
  // another thread must not take the host down from under it.
  if (fatal && !thread_pool::isWorkerThread()) std::exit(1);
}

void console_sink::print_range_(const std::string& buf, size_t start, size_t end) {
  if (end > start) std::fwrite(buf.data() + start, 1, end - start, out_);
}

void console_sink::flush() {
  std::lock_guard<std::mutex> lk(mutex_);
  std::fflush(out_);
  std::fflush(err_);
}

void console_sink::set_pattern(const std::string& pattern) {
  std::lock_guard<std::mutex> lk(mutex_);
  formatter_ = std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local);
}

void console_sink::set_formatter(std::unique_ptr<spdlog::formatter> sink_formatter) {
  std::lock_guard<std::mutex> lk(mutex_);
  // Takes ownership. The formatter must not be null, because log() calls it without a check.
  formatter_ = std::move(sink_formatter);
}

}  // namespace log
}  // namespace qvcom
