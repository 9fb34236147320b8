#ifndef SPDLOG_COMPILED_LIB
#define SPDLOG_COMPILED_LIB
#endif
#ifndef SPDLOG_FMT_EXTERNAL
#define SPDLOG_FMT_EXTERNAL
#endif
#include "o_log_capture.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <sstream>

#include "core/vev2_glog.h"

struct OLogCapture::Impl {
  std::ostringstream out;
  std::shared_ptr<spdlog::logger> previous;
  int32_t previousVerbosity = 0;
};

OLogCapture::OLogCapture() : _impl(std::make_unique<Impl>()) {
  _impl->previous = spdlog::default_logger();
  _impl->previousVerbosity = FLAGS_v.load();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(_impl->out);
  auto logger = std::make_shared<spdlog::logger>("o_capture", sink);
  logger->set_level(spdlog::level::trace);
  logger->set_pattern("%l %v");
  spdlog::set_default_logger(logger);
  FLAGS_v.store(99);
}

OLogCapture::~OLogCapture() {
  FLAGS_v.store(_impl->previousVerbosity);
  spdlog::set_default_logger(_impl->previous);
}

std::string OLogCapture::text() const {
  spdlog::default_logger()->flush();
  return _impl->out.str();
}
