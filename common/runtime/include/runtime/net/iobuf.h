// A growable byte buffer for request and reply bodies and attachments.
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

  void append(const void* data, std::size_t n) { data_.append(static_cast<const char*>(data), n); }
  void append(std::string_view s) { data_.append(s.data(), s.size()); }
  void append(const IOBuf& other) { data_.append(other.data_); }

  // Makes room for `n` bytes in all, so that appends up to them copy each byte once.
  void reserve(std::size_t n) { data_.reserve(n); }
  std::size_t size() const { return data_.size(); }
  std::size_t length() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  void clear() { data_.clear(); }
  void swap(IOBuf& other) noexcept { data_.swap(other.data_); }

  // Copies up to `n` bytes starting at `pos` into `out`; returns the count copied.
  std::size_t copy_to(void* out, std::size_t n, std::size_t pos = 0) const;
  // Removes the first `n` bytes (all when fewer) and appends them to `out` when not null.
  std::size_t cutn(IOBuf* out, std::size_t n);
  // Removes the first `n` bytes (all when fewer).
  std::size_t pop_front(std::size_t n);

  std::string to_string() const { return data_; }
  std::string_view view() const { return data_; }
  // Gives the bytes away, leaving the buffer empty.
  std::string release() { return std::exchange(data_, std::string()); }

  friend bool operator==(const IOBuf& a, const IOBuf& b) { return a.data_ == b.data_; }

 private:
  std::string data_;
};

}  // namespace qvrt::net
