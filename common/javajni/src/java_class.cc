#include "javajni/java_class.h"

#include <algorithm>
#include <cstdarg>

#include "core/vev2_glog.h"
#include "javajni/java_class_info_helper.h"
#include "javajni/java_object.h"
#include "javajni/java_value.h"
#include "javajni/java_value_type.h"
#include "javajni/java_util.h"
#include "javajni/jni_ref_policy.h"
#include "javajni/jni_state.h"
#include "javajni/reflection_engine.h"
#include "javajni/type_name_util.h"

JavaClassInfo::~JavaClassInfo() {
  // Released only where the thread has an environment; at process exit the reference stays.
  if (_classRef != nullptr && checkAndGetJniEnv(nullptr) != nullptr) releaseJavaClass(nullptr);
}

void JavaClassInfo::releaseJavaClass(JNIEnv* env) {
  if (_classRef == nullptr) return;
  JniRefPolicy::GLOBAL.deleteRef(env, _classRef);
  _classRef = nullptr;
}

bool JavaClassInfo::initWith(const JniSharedStr& name, bool eager, JNIEnv* env) {
  if (JniStrUtil::isEmpty(name)) return false;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return false;
  jclass local = JavaUtil::findClass(name, env);
  return local != nullptr && initWith(name, local, eager, env);
}

bool JavaClassInfo::initWith(const JniSharedStr& name, jclass classRef, bool eager, JNIEnv* env) {
  if (JniStrUtil::isEmpty(name) || classRef == nullptr) return false;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return false;
  if (_classRef != nullptr) JniRefPolicy::GLOBAL.deleteRef(env, _classRef);
  _classRef = static_cast<jclass>(JniRefPolicy::GLOBAL.makeNewRef(env, classRef));
  if (_classRef == nullptr) return false;
  _className = JavaClass::normalizeClassName(name);
  JavaClassInfoHelper::dumpClass(*this, env);
  if (eager) {
    getFields(env);
    getMethods(env);
  }
  return true;
}

jmethodID JavaClassInfo::getMethod(JNIEnv* env, const char* name, const char* returnType, ...) {
  va_list args;
  va_start(args, returnType);
  auto signature = JavaUtil::makeSignatureWithVaList(returnType, args);
  va_end(args);
  VLOG(99) << "Getting method " << JniStrUtil::toPrint(name) << " in " << JniStrUtil::toPrint(_className);
  return JavaUtil::getMethodID(env, _classRef, name, signature->c_str(), false);
}

jmethodID JavaClassInfo::getStaticMethod(JNIEnv* env, const char* name, const char* returnType, ...) {
  va_list args;
  va_start(args, returnType);
  auto signature = JavaUtil::makeSignatureWithVaList(returnType, args);
  va_end(args);
  VLOG(99) << "Caching static method " << JniStrUtil::toPrint(name) << " in " << JniStrUtil::toPrint(_className);
  return JavaUtil::getMethodID(env, _classRef, name, signature->c_str(), true);
}

bool JavaClassInfo::isSameClass(jclass classRef, JNIEnv* env) const {
  env = checkAndGetJniEnv(env);
  return env != nullptr && _classRef != nullptr && classRef != nullptr && env->IsSameObject(_classRef, classRef);
}

std::shared_ptr<JavaFieldList> JavaClassInfo::doGetFields(JNIEnv* env) { return JavaClassInfoHelper::dumpFields(*this, env); }

std::shared_ptr<JavaMethodList> JavaClassInfo::doGetMethods(JNIEnv* env) {
  return JavaClassInfoHelper::dumpMethods(*this, env);
}

std::shared_ptr<JavaFieldList> JavaClassInfo::getFields(JNIEnv* env) {
  if (!_fields) _fields = doGetFields(env);
  return _fields;
}

std::shared_ptr<JavaMethodList> JavaClassInfo::getMethods(JNIEnv* env) {
  if (!_methods) _methods = doGetMethods(env);
  return _methods;
}

bool JavaClassInfo::anyFieldGeneric(JNIEnv* env) {
  auto fields = getFields(env);
  for (const auto& f : *fields) {
    if (f && f->isGeneric()) return true;
  }
  return false;
}

bool JavaClassInfo::anyMethodGeneric(JNIEnv* env) {
  auto methods = getMethods(env);
  for (const auto& m : *methods) {
    if (m && m->isGeneric()) return true;
  }
  return false;
}

std::shared_ptr<JavaMethodInfo> JavaClassInfo::getDefaultConstructor(JNIEnv* env) {
  getMethods(env);
  return _defaultConstructor;
}

jobject JavaClassInfo::newRawInstance(JNIEnv* env) {
  auto constructor = getDefaultConstructor(env);
  if (!constructor) {
    LOG(WARNING) << "No constructor found to create raw instance for " << JniStrUtil::toPrint(_className);
    return nullptr;
  }
  return newRawInstance(constructor, env);
}

jobject JavaClassInfo::newRawInstance(const std::shared_ptr<JavaMethodInfo>& constructor, JNIEnv* env) {
  if (!constructor) {
    LOG(WARNING) << "No constructor was given to create raw instance for " << JniStrUtil::toPrint(_className);
    return nullptr;
  }
  return newObject(*constructor, nullptr, env);
}

jobject JavaClassInfo::newRawInstance(const std::shared_ptr<JavaMethodInfo>& given, const jvalue* args, JNIEnv* env) {
  auto constructor = given ? given : getDefaultConstructor(env);
  if (!constructor) {
    LOG(WARNING) << "No constructor found to create raw instance for " << JniStrUtil::toPrint(_className);
    return nullptr;
  }
  return newObject(*constructor, args, env);
}

jobject JavaClassInfo::newObject(const JavaMethodInfo& constructor, const jvalue* args, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (env == nullptr || _classRef == nullptr) return nullptr;
  VLOG(99) << "Creating raw instance for " << JniStrUtil::toPrint(_className);
  jobject instance = args != nullptr ? env->NewObjectA(_classRef, constructor.jmethod(), args)
                                     : env->NewObject(_classRef, constructor.jmethod());
  const char* failure = args != nullptr ? "JNIEnv NewObjectA failed for " : "JNIEnv NewObject failed for ";
  if (jniExceptionRaised(env, failure, JniStrUtil::toPrint(_className))) return nullptr;
  return instance;
}

std::shared_ptr<JavaMethodInfo> JavaClassInfo::findMethod(const JniSharedStr& name) {
  auto methods = getMethods(nullptr);
  for (const auto& m : methods ? *methods : JavaMethodList{}) {
    if (m && JniStrUtil::equals(m->name, name)) return m;
  }
  VLOG(99) << "Finding Java method " << JniStrUtil::toPrint(name) << " failed for " << JniStrUtil::toPrint(_className);
  return nullptr;
}

std::shared_ptr<JavaMethodInfo> JavaClassInfo::findMethod(const JniSharedStr& name,
                                                          const std::vector<std::shared_ptr<JavaValueType>>& argTypes) {
  auto methods = getMethods(nullptr);
  auto accepts = [&argTypes](const JavaMethodInfo& m) {
    if (m.getParametersCount() != argTypes.size()) return false;
    for (size_t i = 0; i < argTypes.size(); ++i) {
      const auto& parameter = (*m.parameters)[i];
      if (!parameter || !parameter->isAssignableFrom(argTypes[i])) return false;
    }
    return true;
  };
  for (const auto& m : methods ? *methods : JavaMethodList{}) {
    if (!m || !JniStrUtil::equals(m->name, name) || !accepts(*m)) continue;
    VLOG(99) << "Found satisfied Java method:";
    VLOG(99) << "The method to find:\n" << *JavaMethodInfo::dumpMethod(name, argTypes);
    VLOG(99) << "The method was found:\n" << *m->dumpMethod();
    return m;
  }
  VLOG(99) << "Finding Java method failed, dumping:";
  VLOG(99) << "The method:\n" << *JavaMethodInfo::dumpMethod(name, argTypes);
  auto similar = dumpSimilarMethods(name);
  VLOG(99) << "The similar class methods:\n" << JniStrUtil::toPrint(similar);
  return nullptr;
}

JniSharedStr JavaClassInfo::dumpSimilarMethods(const JniSharedStr& name) const {
  if (!_methods || _methods->empty()) return nullptr;
  std::string text;
  for (const auto& m : *_methods) {
    if (!m || !JniStrUtil::equals(m->name, name)) continue;
    text += JniStrUtil::toPrint(m->returnType.typeName);
    text += " ";
    text += JniStrUtil::toPrint(m->name);
    text += "(";
    for (size_t i = 0; m->parameters && i < m->parameters->size(); ++i) {
      const auto& p = (*m->parameters)[i];
      if (!p) break;
      if (i > 0) text += ", ";
      text += std::string(JniStrUtil::toPrint(p->typeName)) + " " + JniStrUtil::toPrint(p->name);
    }
    text += ")\n";
  }
  return std::make_shared<std::string>(text);
}

jfieldID JavaClassInfo::getField(JNIEnv* env, const char* name, const char* typeName) {
  if (JniStrUtil::isEmpty(name) || JniStrUtil::isEmpty(typeName)) return nullptr;
  VLOG(99) << "Getting field " << name << " in " << JniStrUtil::toPrint(_className);
  env = checkAndGetJniEnv(env);
  auto signature = JavaUtil::makeNameForSignature(typeName);
  jfieldID id = env != nullptr ? JavaUtil::getFieldID(env, _classRef, name, signature->c_str(), false) : nullptr;
  if (id == nullptr) {
    LOG(WARNING) << "getFieldID failed for field " << name << " with signature " << *signature << " in "
                 << JniStrUtil::toPrint(_className);
  }
  return id;
}

jmethodID JavaClassInfo::getMethodWithArgTypes(JNIEnv* env, const JniSharedStr& name, const char* returnType,
                                               const JniSharedStrVec& argTypes) {
  if (JniStrUtil::isEmpty(name)) return nullptr;
  auto signature = JavaUtil::makeSignatureWithArgTypes(returnType, argTypes);
  VLOG(99) << "Getting method " << *name << " in " << JniStrUtil::toPrint(_className);
  return JavaUtil::getMethodID(env, _classRef, name->c_str(), signature->c_str(), false);
}

bool JavaClass::init(JNIEnv* env) {
  if (JniStrUtil::isEmpty(_className)) return false;
  auto info = std::make_shared<JavaClassInfo>();
  _classInfo = info;
  return info->initWith(_className, _builtin, env);
}

JniSharedStr JavaClass::getSimpleName() const { return TypeNameUtil::getSimpleName(_className); }

void JavaClass::setClassName(const char* name) {
  _className = normalizeClassName(name != nullptr ? std::make_shared<std::string>(name) : nullptr);
}

JniSharedStr JavaClass::normalizeClassName(const JniSharedStr& name) {
  if (!name || name->find('/') == std::string::npos) return name;
  auto dotted = std::make_shared<std::string>(*name);
  std::replace(dotted->begin(), dotted->end(), '/', '.');
  return dotted;
}

bool JavaClass::initWith(const JniSharedStr& name, JNIEnv* env) {
  auto info = std::make_shared<JavaClassInfo>();
  _classInfo = info;
  if (!info->initWith(name, _builtin, env)) return false;
  _className = info->getClassName();
  return true;
}

bool JavaClass::initWith(jclass classRef, JNIEnv* env) {
  env = checkAndGetJniEnv(env);
  if (env == nullptr || classRef == nullptr) return false;
  auto name = ReflectionEngine::get().getClassName(env, classRef);
  if (JniStrUtil::isEmpty(name)) return false;
  auto info = std::make_shared<JavaClassInfo>();
  _classInfo = info;
  if (!info->initWith(name, classRef, _builtin, env)) return false;
  _className = info->getClassName();
  return true;
}

bool JavaClass::initWith(jobject object, JNIEnv* env) {
  jclass classRef = JavaUtil::getClass(env, object);
  return classRef != nullptr && initWith(classRef, env);
}

JniSharedStr JavaClass::toString() {
  if (!isGeneric()) return _className;
  return std::make_shared<std::string>(std::string(className2Print()) + "<" +
                                       *JniStrUtil::joinStrings(*getParamedTypes(), ", ") + ">");
}

std::shared_ptr<JavaObject> JavaClass::wrap(jobject object, JNIEnv* env) {
  return wrapWith(object, JniRefPolicy::NOOP, env);
}

std::shared_ptr<JavaObject> JavaClass::wrapWith(jobject object, JniRefPolicy& policy, JNIEnv* env) {
  auto wrapper = std::make_shared<JavaObject>(shared_from_this(), policy);
  wrapper->setJavaValue(env, object);
  return wrapper;
}

bool JavaClass::isAssignableFrom(const std::shared_ptr<JavaClass>& other) {
  if (!other || getClass() == nullptr || other->getClass() == nullptr) return false;
  JNIEnv* env = checkAndGetJniEnv(nullptr);
  if (env == nullptr) return false;
  if (env->IsAssignableFrom(other->getClass(), getClass())) return true;
  LOG(WARNING) << "Failed on match, the type " << className2Print() << " isn't assignable from "
               << other->className2Print();
  return false;
}

bool JavaClass::isAssignableFrom(const std::shared_ptr<JavaValueType>& type) {
  if (!type || !type->isClass()) return false;
  return isAssignableFrom(type->getJavaClass());
}

bool JavaClass::isAssignableFrom(const std::shared_ptr<JavaValue>& value) {
  if (!value || !value->isJavaObject()) return false;
  return isAssignableFrom(value->getType());
}

bool JavaClass::isSameClass(jclass classRef, JNIEnv* env) const {
  return _classInfo && _classInfo->isSameClass(classRef, env);
}

bool JavaClass::canParameterize(const std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>>& types) const {
  if (!_classInfo) return false;
  if (!isGeneric()) {
    LOG(WARNING) << "Not a generic Java class " << className2Print();
    return false;
  }
  if (!types || types->size() != getParamedTypes()->size()) {
    LOG(WARNING) << "Invalid parameter types given, number mismatching for " << className2Print();
    return false;
  }
  for (const auto& t : *types) {
    if (!t || !t->isClass()) {
      LOG(WARNING) << "Invalid parameter type found, not Java Class:" << className2Print();
      return false;
    }
  }
  return true;
}

std::shared_ptr<JavaObject> JavaClass::newInstance(JNIEnv* env) {
  if (!_classInfo) return nullptr;
  return wrapInstance(_classInfo->newRawInstance(env));
}

std::shared_ptr<JavaObject> JavaClass::newInstance(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& constructor,
                                                   const jvalue* args) {
  if (!_classInfo) return nullptr;
  return wrapInstance(args != nullptr ? _classInfo->newRawInstance(constructor, args, env)
                                      : _classInfo->newRawInstance(constructor, env));
}

std::shared_ptr<JavaObject> JavaClass::wrapInstance(jobject instance) {
  if (instance == nullptr) {
    LOG(WARNING) << "Creating newInstance failed for " << className2Print();
    return nullptr;
  }
  return wrap(instance, nullptr);
}

std::shared_ptr<JavaValue> JavaClass::getField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field) {
  return _classInfo ? JavaClassHelper::getField(env, this, field) : nullptr;
}

std::shared_ptr<JavaValue> JavaClass::setField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field, jvalue& value) {
  return _classInfo ? JavaClassHelper::setField(env, this, field, value) : nullptr;
}

std::shared_ptr<JavaValue> JavaClass::invoke(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& method,
                                             const jvalue* args) {
  return _classInfo ? JavaClassHelper::invoke(env, this, method, args) : nullptr;
}

void JavaClass::release(JNIEnv* env) {
  if (_classInfo) _classInfo->releaseJavaClass(env);
}
