// Readers log a warning for every malformed input; a fuzzer feeds millions of them. Only critical
// records are written.
#include <spdlog/spdlog.h>

namespace {

[[maybe_unused]] const bool kQuiet = [] {
  spdlog::set_level(spdlog::level::critical);
  return true;
}();

}  // namespace
