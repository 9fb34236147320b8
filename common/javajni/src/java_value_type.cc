#include "javajni/java_value_type.h"

#include "javajni/java_class.h"
#include "javajni/type_name_util.h"

JniSharedStr JavaValueType::getTypeName() const {
  if (isClass()) return _javaClass ? _javaClass->getClassName() : nullptr;
  return std::make_shared<std::string>(TypeNameUtil::getTypeName4primitive(_builtinType));
}

JniSharedStr JavaValueType::getClassName() const {
  if (isClass()) return _javaClass ? _javaClass->getClassName() : nullptr;
  return std::make_shared<std::string>(TypeNameUtil::getJniType4primitive(_builtinType));
}

bool JavaValueType::setAppType(void* appType) {
  if (appType == nullptr) return false;
  void* expected = nullptr;
  return _appType.compare_exchange_strong(expected, appType);
}
