#ifndef SPDLOG_COMPILED_LIB
#define SPDLOG_COMPILED_LIB
#endif
#ifndef SPDLOG_FMT_EXTERNAL
#define SPDLOG_FMT_EXTERNAL
#endif
#include "testing/log_capture.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "core/vev2_glog.h"

namespace qvo::testing {

struct LogCapture::Impl {
  std::ostringstream out;
  std::shared_ptr<spdlog::logger> previous;
  int32_t previousVerbosity = 0;
};

LogCapture::LogCapture() : _impl(std::make_unique<Impl>()) {
  _impl->previous = spdlog::default_logger();
  _impl->previousVerbosity = FLAGS_v.load();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(_impl->out);
  auto logger = std::make_shared<spdlog::logger>("log_capture", sink);
  logger->set_level(spdlog::level::trace);
  logger->set_pattern("%l %v");
  spdlog::set_default_logger(logger);
  FLAGS_v.store(99);
}

LogCapture::~LogCapture() {
  FLAGS_v.store(_impl->previousVerbosity);
  spdlog::set_default_logger(_impl->previous);
}

std::string LogCapture::text() const {
  spdlog::default_logger()->flush();
  return _impl->out.str();
}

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
