#include "javajni/java_class.h"

#include <algorithm>

#include "core/vev2_glog.h"
#include "javajni/java_class_info_helper.h"
#include "javajni/java_util.h"
#include "javajni/jni_ref_policy.h"
#include "javajni/jni_state.h"
#include "javajni/reflection_engine.h"
#include "javajni/type_name_util.h"

JavaClassInfo::~JavaClassInfo() {
  // Released only where the thread has an environment; at process exit the reference stays.
  if (_classRef != nullptr) {
    JNIEnv* env = checkAndGetJniEnv(nullptr);
    if (env != nullptr) JniRefPolicy::GLOBAL.deleteRef(env, _classRef);
  }
}

bool JavaClassInfo::initWith(const JniSharedStr& name, bool eager, JNIEnv* env) {
  if (JniStrUtil::isEmpty(name)) return false;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return false;
  jclass local = JavaUtil::findClass(name, env);
  if (local == nullptr) return false;
  if (_classRef != nullptr) JniRefPolicy::GLOBAL.deleteRef(env, _classRef);
  _classRef = static_cast<jclass>(JniRefPolicy::GLOBAL.makeNewRef(env, local));
  if (_classRef == nullptr) return false;
  _className = JavaClass::normalizeClassName(name);
  JavaClassInfoHelper::dumpClass(*this, env);
  if (eager) {
    getFields(env);
    getMethods(env);
  }
  return true;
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
  if (!constructor || _classRef == nullptr) {
    LOG(WARNING) << "No constructor found to create raw instance for " << JniStrUtil::toPrint(_className);
    return nullptr;
  }
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return nullptr;
  VLOG(99) << "Creating raw instance for " << JniStrUtil::toPrint(_className);
  jobject instance = env->NewObject(_classRef, constructor->jmethod());
  if (jniExceptionRaised(env, "JNIEnv NewObject failed for ", JniStrUtil::toPrint(_className))) return nullptr;
  return instance;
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
