// Buffers for large request bodies that the fakes keep. Memory fresh from the system is first
// touched by the bytes received, which on a virtual machine costs several times the receive
// itself; a body a fake no longer holds (an object overwritten or deleted, a request refused)
// leaves its buffer here for the next body of about its size.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qvo::testing {

// Bodies from this size on are pooled; smaller ones come from and go to the allocator.
inline constexpr std::size_t kPooledBodyMin = std::size_t{1} << 20;

// A string of `size` bytes with unspecified contents, to be overwritten whole: a kept buffer
// whose capacity fits (at most twice `size`), else fresh memory that is not zero-filled.
std::string takeBodyBuffer(std::size_t size);

// Keeps the buffer of a body no longer needed (pooled sizes only, within the pool's limit);
// frees it otherwise. `body` is left empty.
void recycleBodyBuffer(std::string&& body);

// A kept body whose buffer goes back to the pool when its last holder lets go.
std::shared_ptr<const std::string> keepBody(std::string body);

// Capacity the pool holds now, and its limit (2 GiB unless set; 0 keeps nothing).
std::size_t bodyPoolBytes();
void setBodyPoolLimit(std::size_t bytes);

}  // namespace qvo::testing
