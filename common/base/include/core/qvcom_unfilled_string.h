// Strings for buffers that are overwritten whole before any byte is read.
#pragma once

#include <cstddef>
#include <string>

// A string of `size` bytes whose contents are whatever the allocator hands over: no zero-fill, so
// a large block fresh from the system is not touched here but first by the code that fills it.
std::string qvcomUnfilledString(std::size_t size);

// Grows `text` to `size` bytes, leaving the bytes past its old size unfilled (shrinks like resize).
void qvcomResizeUnfilled(std::string& text, std::size_t size);
