// Compiled as C++23 (see common/base/CMakeLists.txt): std::string::resize_and_overwrite sets the
// length without writing the bytes; the string's layout is the same in every standard mode.
#include "core/qvcom_unfilled_string.h"

static_assert(__cpp_lib_string_resize_and_overwrite >= 202110L, "this unit needs C++23's resize_and_overwrite");

void qvcomResizeUnfilled(std::string& text, std::size_t size) {
  // The operation answers the length asked: libstdc++ 12 hands it the new capacity, which can be
  // larger (20 gives 30).
  text.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

std::string qvcomUnfilledString(std::size_t size) {
  std::string text;
  qvcomResizeUnfilled(text, size);
  return text;
}
