#ifndef SPDLOG_COMPILED_LIB
#define SPDLOG_COMPILED_LIB
#endif
#ifndef SPDLOG_FMT_EXTERNAL
#define SPDLOG_FMT_EXTERNAL
#endif
#include "testing/log_capture.h"

#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <sstream>

#include "core/vev2_glog.h"

namespace qvo::testing {

namespace {

// Keeps every formatted record; its text may be read while other threads log.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
  }
  std::string ownText() {
    std::lock_guard<std::mutex> lock(mutex_);
    return own_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    out_.append(formatted.data(), formatted.size());
    if (msg.thread_id == owner_) own_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  const std::size_t owner_ = spdlog::details::os::thread_id();
  std::string out_;
  std::string own_;
};

}  // namespace

struct LogCapture::Impl {
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
  std::shared_ptr<spdlog::logger> previous;
  // Held here so that the last owner of the capturing logger lets it go in this (instrumented)
  // code, not inside spdlog's registry, whose release ThreadSanitizer cannot see: a library
  // thread logging through it meanwhile would look unordered with its delete.
  std::shared_ptr<spdlog::logger> own;
  int32_t previousVerbosity = 0;
};

LogCapture::LogCapture() : _impl(std::make_unique<Impl>()) {
  _impl->previous = spdlog::default_logger();
  _impl->previousVerbosity = FLAGS_v.load();
  auto logger = std::make_shared<spdlog::logger>("log_capture", _impl->sink);
  logger->set_level(spdlog::level::trace);
  logger->set_pattern("%l %v");
  _impl->own = logger;
  spdlog::set_default_logger(logger);
  FLAGS_v.store(99);
}

LogCapture::~LogCapture() {
  FLAGS_v.store(_impl->previousVerbosity);
  spdlog::set_default_logger(_impl->previous);
}

std::string LogCapture::text() const { return _impl->sink->text(); }

std::string LogCapture::ownText() const { return _impl->sink->ownText(); }

std::vector<std::string> LogCapture::linesWithAny(const std::vector<std::string>& secrets) const {
  std::vector<std::string> found;
  std::istringstream in(text());
  std::string line;
  while (std::getline(in, line)) {
    for (const auto& s : secrets) {
      if (!s.empty() && line.find(s) != std::string::npos) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

}  // namespace qvo::testing
