#include "runtime/net/iobuf.h"

#include <algorithm>
#include <cstring>

namespace qvrt::net {

std::size_t IOBuf::copy_to(void* out, std::size_t n, std::size_t pos) const {
  if (pos >= size()) return 0;
  n = std::min(n, size() - pos);
  std::memcpy(out, data_.data() + begin_ + pos, n);
  return n;
}

std::size_t IOBuf::cutn(IOBuf* out, std::size_t n) {
  n = std::min(n, size());
  if (out != nullptr) out->append(data_.data() + begin_, n);
  begin_ += n;
  if (begin_ == data_.size()) {
    clear();
  } else if (begin_ > data_.size() / 2) {
    // The skipped front outweighs what is held: drop it, at most once per held byte.
    data_.erase(0, begin_);
    begin_ = 0;
  }
  return n;
}

std::size_t IOBuf::pop_front(std::size_t n) { return cutn(nullptr, n); }

void IOBuf::take_after(IOBuf& source, std::size_t skip) {
  data_ = std::move(source.data_);
  begin_ = std::min(data_.size(), source.begin_ + skip);
  source.clear();
}

std::string IOBuf::release() {
  if (begin_ != 0) data_.erase(0, begin_);
  begin_ = 0;
  return std::exchange(data_, std::string());
}

}  // namespace qvrt::net
