// Identity of the user a store is initialised for.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_class_export.h"

class QVO_CLASS_EXPORT QvoLoginUser {
 public:
  // Authentication method "SIMPLE".
  explicit QvoLoginUser(std::shared_ptr<std::string> userName);
  QvoLoginUser(std::shared_ptr<std::string> userName, std::shared_ptr<std::string> authenticationMethod);

  const std::shared_ptr<std::string>& getUserName() const { return _userName; }
  const std::shared_ptr<std::string>& getAuthenticationMethod() const { return _authenticationMethod; }
  const std::shared_ptr<std::string>& getToken() const { return _token; }
  void setToken(std::shared_ptr<std::string> token) { _token = std::move(token); }

  // "<name>|method=<method>", each part only when set. A token is represented by a digest, never
  // in the clear, so principals that differ only by token get different texts.
  std::shared_ptr<std::string> toString() const;

 private:
  std::shared_ptr<std::string> _userName;
  std::shared_ptr<std::string> _authenticationMethod;
  std::shared_ptr<std::string> _token;
};
