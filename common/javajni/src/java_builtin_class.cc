#include "javajni/java_builtin_class.h"

#include "javajni/paramed_class_info.h"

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

bool JavaParamedClass::initWith(const JniSharedStr& name, JNIEnv* env) {
  jclass genericRef = _genericClass ? _genericClass->getClass() : nullptr;
  env = checkAndGetJniEnv(env);
  if (genericRef == nullptr || env == nullptr) return false;
  auto info = std::make_shared<ParamedClassInfo>(getJavaClass<JavaParamedClass>());
  setClassInfo(info);
  // The record takes a global reference of its own and deletes the one it is given, so it gets a
  // new local one: the generic class keeps its reference.
  auto local = static_cast<jclass>(env->NewLocalRef(genericRef));
  if (!info->initWith(name, local, isBuiltin(), env)) return false;
  setClassName(info->getClassName());
  return true;
}

JniSharedStr JavaParamedClass::toString() {
  std::vector<JniSharedStr> args;
  if (_paramedTypes) {
    for (const auto& t : *_paramedTypes) {
      if (t && t->getJavaClass()) args.push_back(t->getJavaClass()->toString());
    }
  }
  std::string text = _genericClass && _genericClass->getClassName() ? *_genericClass->getClassName() : std::string();
  return std::make_shared<std::string>(text + "<" + *JniStrUtil::joinStrings(args, ", ") + ">");
}
