// A host program that logs through spdlog itself, beside the library: the library's logging,
// started by a store's init and stopped by its release, leaves the host's default logger and
// its registered loggers alone (the library keeps a logging registry of its own). Exit status 0
// when they are untouched.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "qvo_api.h"

int main() {
  std::ostringstream hostLog;
  auto host = std::make_shared<spdlog::logger>("host", std::make_shared<spdlog::sinks::ostream_sink_mt>(hostLog));
  spdlog::register_logger(host);
  spdlog::set_default_logger(host);
  spdlog::set_level(spdlog::level::info);

  qvo_options_t options = qvo_createOptions();
  qvo_setOption(options, "logger.appender", "console");
  qvo_setOption(options, "logger.sync", "true");
  qvo_store_t store = qvo_createStore(options, "local:///");
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_init(ctx, "host-spdlog");
  const int code = static_cast<int>(qvo_getHandleCtxErrorCode(ctx));
  const bool replacedWhileOpen = spdlog::default_logger() != host;
  qvo_freeHandleCtx(ctx);
  qvo_freeStore(store);
  qvo_freeOptions(options);

  int rc = 0;
  if (code != 0) {
    std::fprintf(stderr, "init failed: code %d\n", code);
    rc = 1;
  }
  if (replacedWhileOpen) {
    std::fprintf(stderr, "the library replaced the host's default logger while its store was open\n");
    rc = 1;
  }
  if (spdlog::default_logger() != host) {
    std::fprintf(stderr, "the host's default logger is '%s' after the store's release\n",
                 spdlog::default_logger() ? spdlog::default_logger()->name().c_str() : "(none)");
    rc = 1;
  }
  if (spdlog::get("host") != host) {
    std::fprintf(stderr, "the host's logger was dropped from its registry\n");
    rc = 1;
  }
  spdlog::info("host line");
  host->flush();
  if (hostLog.str().find("host line") == std::string::npos) {
    std::fprintf(stderr, "the host's logger no longer writes: %s\n", hostLog.str().c_str());
    rc = 1;
  }
  return rc;
}
