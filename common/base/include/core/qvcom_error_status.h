// A status value: a 32-bit code (0 = success) and a message, never null.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class QvcomErrorStatus {
 public:
  QvcomErrorStatus() : _msg(std::make_shared<std::string>()) {}
  QvcomErrorStatus(int32_t code, const std::shared_ptr<std::string>& msg)
      : _code(code), _msg(std::make_shared<std::string>(msg ? *msg : std::string())) {}
  QvcomErrorStatus(int32_t code, std::string msg) : _code(code), _msg(std::make_shared<std::string>(std::move(msg))) {}

  bool ok() const { return _code == 0; }
  int32_t code() const { return _code; }
  const std::shared_ptr<std::string>& getErrMsg() const { return _msg; }

 private:
  int32_t _code = 0;
  std::shared_ptr<std::string> _msg;
};
