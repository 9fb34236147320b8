// Fallback logging pattern for code that may run before the process logger is up: the line
// always goes to the fallback logger, and through the log facade once the process logger is ready.
#pragma once

#include <string>

#include "core/qvcom_fallback_logger.h"
#include "core/qvcom_logging.h"
#include "core/vev2_glog.h"

// severity: INFO, WARNING, ERROR or FATAL; text: a std::string expression.
#define QVCOM_PROCESS_LOG(severity, text)                                                      \
  do {                                                                                         \
    const std::string _qvcom_text = (text);                                                    \
    SyncLogger::getInstance()->log(__FILE__, __LINE__, ::google::GLOG_##severity, _qvcom_text); \
    if (QvcomLogging::isLoggingReady()) {                                                      \
      LOG(severity) << _qvcom_text;                                                            \
    }                                                                                          \
  } while (0)
