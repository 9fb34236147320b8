// A field that may be absent, and the error record of a failed row or request.
#pragma once

#include <string>
#include <utility>

#include "core/kyt/coreimpl/kyt_exception.h"

namespace corvane::columba {

template <typename T>
class OptionalValue {
 public:
  OptionalValue() : mValue(), mHasValue(false) {}
  OptionalValue(const T& value) : mValue(value), mHasValue(true) {}  // NOLINT: implicit on purpose

  bool HasValue() const { return mHasValue; }
  const T& GetValue() const {
    if (!mHasValue) {
      throw KYTClientException("Optional value is not set.");
    }
    return mValue;
  }
  void SetValue(const T& value) {
    mValue = value;
    mHasValue = true;
  }

 private:
  T mValue;
  bool mHasValue;
};

class Error {
 public:
  Error() = default;
  Error(const std::string& code, const std::string& message) : mCode(code), mMessage(message) {}

  const std::string& GetCode() const { return mCode; }
  void SetCode(const std::string& code) { mCode = code; }
  const std::string& GetMessage() const { return mMessage; }
  void SetMessage(const std::string& message) { mMessage = message; }

 private:
  std::string mCode;
  std::string mMessage;
};

}  // namespace corvane::columba
