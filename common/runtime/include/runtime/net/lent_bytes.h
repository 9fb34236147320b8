// Bytes a request lends its frame: sent uncopied, in order, in front of the request attachment,
// kept alive and unchanged by their owner until the frame was written.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace qvrt::net {

class LentBytes {
 public:
  LentBytes() = default;
  // One piece is held without allocating (a call lends one on every request).
  LentBytes(std::shared_ptr<const void> owner, std::string_view bytes)
      : owner_(std::move(owner)), one_(bytes), size_(bytes.size()) {}
  // The pieces in order, empty ones left out.
  LentBytes(std::shared_ptr<const void> owner, const std::vector<std::string_view>& pieces) : owner_(std::move(owner)) {
    for (const auto piece : pieces) {
      if (piece.empty()) continue;
      more_.push_back(piece);
      size_ += piece.size();
    }
  }

  const std::shared_ptr<const void>& owner() const { return owner_; }
  // The lent bytes in all.
  std::size_t size() const { return size_; }
  // The pieces: count() of them, piece(i) in order.
  std::size_t count() const { return more_.empty() ? (one_.empty() ? 0 : 1) : more_.size(); }
  std::string_view piece(std::size_t i) const { return more_.empty() ? one_ : more_[i]; }
  template <typename F>
  void forEach(F&& f) const {
    for (std::size_t i = 0; i < count(); ++i) f(piece(i));
  }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view one_;
  std::vector<std::string_view> more_;
  std::size_t size_ = 0;
};

}  // namespace qvrt::net
