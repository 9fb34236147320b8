/*
 * Feeds hand-made records to the console sink and compares the exact bytes it writes. Two
 * in-memory streams stand in for standard output and standard error, except in the last test,
 * where a critical record ends the process and a child process with the real streams is needed.
 */
#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/qvcom_console_logging.h"

namespace {

using qvcom::log::console_sink;

// Captures what a console sink writes to its two streams.
struct MemStreams {
  // Buffers and lengths are declared before the streams on purpose: open_memstream stores into
  // them, and initialisers running later would overwrite what it stored.
  char* outBuf = nullptr;
  size_t outLen = 0;
  char* errBuf = nullptr;
  size_t errLen = 0;
  FILE* out = open_memstream(&outBuf, &outLen);
  FILE* err = open_memstream(&errBuf, &errLen);
  ~MemStreams() {
    // Closing comes first, since fclose may still write to the buffer and move it; only then can
    // it be freed.
    std::fclose(out);
    std::fclose(err);
    std::free(outBuf);
    std::free(errBuf);
  }
  std::string outText() {
    // The buffer pointer and length are valid only after a flush or close.
    std::fflush(out);
    return std::string(outBuf, outLen);
  }
  std::string errText() {
    std::fflush(err);
    return std::string(errBuf, errLen);
  }
};

// The record refers to text without copying it, so the text must outlive the record; the callers
// pass literals.
spdlog::details::log_msg record(spdlog::level::level_enum lvl, const char* text) {
  return spdlog::details::log_msg(spdlog::source_loc{}, "console_test", lvl, text);
}

TEST(ConsoleSinkTest, ColoursWrapTheWholeLineExceptItsEnd) {
  struct Case {
    spdlog::level::level_enum level;
    std::string code;
  };
  MemStreams s;
  console_sink sink(s.out, s.err, /*colours=*/true);
  sink.set_pattern("%L %v");
  const Case cases[] = {{spdlog::level::trace, "\033[37m"},
                        {spdlog::level::debug, "\033[36m"},
                        {spdlog::level::info, "\033[32m"},
                        {spdlog::level::warn, "\033[33m\033[1m"},
                        {spdlog::level::err, "\033[31m\033[1m"}};
  std::string want;
  for (const auto& c : cases) {
    sink.log(record(c.level, "msg"));
    // An info line becomes "\033[32mI msg\033[m\n": the reset stands before the newline. Warn and
    // err carry a second code for bold.
    want += c.code + spdlog::level::to_short_c_str(c.level) + std::string(" msg") + "\033[m\n";
  }
  EXPECT_EQ(s.outText(), want);
  EXPECT_EQ(s.errText(), "");
}

TEST(ConsoleSinkTest, WithoutColoursWritesPlainLinesAndHonoursItsLevel) {
  MemStreams s;
  console_sink sink(s.out, s.err, /*colours=*/false);
  sink.set_pattern("%L %v");
  sink.set_level(spdlog::level::info);
  sink.log(record(spdlog::level::debug, "hidden"));
  sink.log(record(spdlog::level::warn, "shown"));
  EXPECT_EQ(s.outText(), "W shown\n");
}

TEST(ConsoleSinkTest, CriticalGoesToStandardErrorAndEndsTheProcess) {
  // The error record must return for the critical one to be reached. Should that one return too,
  // exit(0) gives the wrong status. The text is matched against the child's standard error.
  EXPECT_EXIT(
      {
        console_sink sink;
        sink.set_pattern("%L %v");
        sink.log(record(spdlog::level::err, "still here"));
        sink.log(record(spdlog::level::critical, "fatal text"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "C fatal text");
}

}  // namespace
