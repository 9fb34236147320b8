// A growable byte buffer for request and reply bodies and attachments. Bytes taken from the front
// are skipped, not moved: reading frames off a connection's input stays linear.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace qvrt::net {

class IOBuf {
 public:
  IOBuf() = default;
  explicit IOBuf(std::string data) : data_(std::move(data)) {}

  void append(const void* data, std::size_t n) {
    compactIfDrained();
    data_.append(static_cast<const char*>(data), n);
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void append(const IOBuf& other) { append(other.view()); }

  // Makes room for `n` bytes in all, so that appends up to them copy each byte once.
  void reserve(std::size_t n) { data_.reserve(begin_ + n); }
  std::size_t size() const { return data_.size() - begin_; }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  void clear() {
    data_.clear();
    begin_ = 0;
  }
  void swap(IOBuf& other) noexcept {
    data_.swap(other.data_);
    std::swap(begin_, other.begin_);
  }

  // Copies up to `n` bytes starting at `pos` into `out`; returns the count copied.
  std::size_t copy_to(void* out, std::size_t n, std::size_t pos = 0) const;
  // Removes the first `n` bytes (all when fewer) and appends them to `out` when not null.
  std::size_t cutn(IOBuf* out, std::size_t n);
  // Removes the first `n` bytes (all when fewer).
  std::size_t pop_front(std::size_t n);
  // Replaces this buffer's bytes by those of `source` past its first `skip`, without copying them;
  // `source` is left empty.
  void take_after(IOBuf& source, std::size_t skip);

  std::string to_string() const { return std::string(view()); }
  std::string_view view() const { return std::string_view(data_).substr(begin_); }
  // Gives the bytes away, leaving the buffer empty.
  std::string release();

  friend bool operator==(const IOBuf& a, const IOBuf& b) { return a.view() == b.view(); }

 private:
  void compactIfDrained() {
    if (begin_ != 0 && begin_ == data_.size()) clear();
  }

  std::string data_;
  std::size_t begin_ = 0;  // bytes of data_ before it are no longer held
};

}  // namespace qvrt::net
