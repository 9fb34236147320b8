// A JSON tree built from a parser's events for the reading rules to walk: every value in order,
// an object's member names beside its values (duplicates kept), and containers below kKeepDepth
// kept as one kDeep node without their contents, since no rule looks that deep and no nesting
// however deep is built. Node has `type`, `items` and `keys`, and the types kObject and kDeep.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvo::fuzz {

template <class Node>
class KeptTree {
 public:
  static constexpr int kKeepDepth = 4;
  Node root;

 protected:
  bool add(Node&& n) {
    if (skipped_ == 0) place(std::move(n));
    return true;
  }
  bool memberName(std::string_view name) {
    if (skipped_ == 0) key_.assign(name);
    return true;
  }
  bool open(typename Node::Type t) {
    if (skipped_ > 0 || static_cast<int>(stack_.size()) >= kKeepDepth) {
      if (skipped_++ == 0) {
        Node deep;
        deep.type = Node::kDeep;
        place(std::move(deep));
      }
      return true;
    }
    Node n;
    n.type = t;
    stack_.push_back(place(std::move(n)));
    return true;
  }
  bool close() {
    if (skipped_ > 0) {
      --skipped_;
    } else {
      stack_.pop_back();
    }
    return true;
  }

 private:
  // Places a value in the innermost open container (or as the root).
  Node* place(Node&& n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node* parent = stack_.back();
    if (parent->type == Node::kObject) parent->keys.push_back(key_);
    parent->items.push_back(std::move(n));
    return &parent->items.back();
  }

  // Pointers stay valid: a container only grows while it is the innermost one.
  std::vector<Node*> stack_;
  int skipped_ = 0;
  std::string key_;
};

}  // namespace qvo::fuzz
