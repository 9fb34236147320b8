#include "runtime/net/iobuf.h"

#include <algorithm>
#include <cstring>

namespace qvrt::net {

std::size_t IOBuf::copy_to(void* out, std::size_t n, std::size_t pos) const {
  if (pos >= data_.size()) return 0;
  n = std::min(n, data_.size() - pos);
  std::memcpy(out, data_.data() + pos, n);
  return n;
}

std::size_t IOBuf::cutn(IOBuf* out, std::size_t n) {
  n = std::min(n, data_.size());
  if (out != nullptr) out->data_.append(data_, 0, n);
  data_.erase(0, n);
  return n;
}

std::size_t IOBuf::pop_front(std::size_t n) { return cutn(nullptr, n); }

}  // namespace qvrt::net
