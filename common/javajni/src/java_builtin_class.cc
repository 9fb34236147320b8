#include "javajni/java_builtin_class.h"

bool JavaWildCardClassBounded::initWith(const JniSharedStr& name, JNIEnv*) {
  if (!_boundClass) return false;
  setClassName(name);
  return true;
}

JniSharedStr JavaWildCardClassBounded::toString() {
  return std::make_shared<std::string>(std::string("?") + (_upper ? " extends " : " super ") +
                                       JniStrUtil::toPrint(_boundClass ? _boundClass->getClassName() : nullptr));
}

JniSharedStr JavaWildCardClass::toString() {
  static const JniSharedStr wildcard = std::make_shared<std::string>("?");
  return wildcard;
}

std::shared_ptr<JavaClass> JavaWildCardClass::bound(const std::shared_ptr<JavaClass>& boundClass, bool upper) {
  return std::make_shared<JavaWildCardClassBounded>(boundClass, upper);
}

bool JavaParamedClass::initWith(const JniSharedStr& name, JNIEnv*) {
  LOG(WARNING) << "No class information for parameterised classes, cannot init " << JniStrUtil::toPrint(name);
  return false;
}
