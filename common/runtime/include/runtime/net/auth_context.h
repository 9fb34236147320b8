// The credential a call carries. Pooled connections are kept apart by its user and group.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace qvrt::net {

struct AuthContext {
  std::string user;
  std::string group;
  std::string roles;
  std::string starter;
  bool is_service = false;
};

using AuthContextPtr = std::shared_ptr<const AuthContext>;

// Key of a credential list: user and group (the other fields and the object's identity play no
// part). The hash is that of the user immediately followed by the group.
struct AuthContextPtrKeyHash {
  std::size_t operator()(const AuthContextPtr& p) const {
    return p ? std::hash<std::string>()(p->user + p->group) : 0;
  }
};
struct AuthContextKeyEqual {
  bool operator()(const AuthContextPtr& a, const AuthContextPtr& b) const {
    if (!a || !b) return a == b;
    return a->user == b->user && a->group == b->group;
  }
};

}  // namespace qvrt::net
