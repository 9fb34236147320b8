#include "javajni/java_object.h"

#include "core/vev2_glog.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_string.h"
#include "javajni/jni_state.h"

JavaObject::~JavaObject() {
  // Without an environment on this thread the reference is left alone.
  if (_javaValue == nullptr) return;
  JNIEnv* env = checkAndGetJniEnv(nullptr);
  if (env != nullptr) _refPolicy.deleteRef(env, _javaValue);
}

const JniSharedStr& JavaObject::JAVA_NULL() {
  static const JniSharedStr text = std::make_shared<std::string>("JavaNull");
  return text;
}

const JniSharedStr& JavaObject::JAVA_INF() {
  static const JniSharedStr text = std::make_shared<std::string>("JavaInterface");
  return text;
}

void JavaObject::releaseJavaValue(JNIEnv* env) {
  if (_javaValue != nullptr) _refPolicy.deleteRef(env, _javaValue);
}

void JavaObject::setJavaValue(JNIEnv* env, jobject object) {
  releaseJavaValue(env);
  _javaValue = _refPolicy.makeNewRef(env, object);
}

bool JavaObject::initWith(JNIEnv* env) {
  if (!_javaClass || !_javaClass->getClassInfo()) return false;
  jobject instance = _javaClass->getClassInfo()->newRawInstance(env);
  if (instance == nullptr) return false;
  setJavaValue(env, instance);
  return _javaValue != nullptr;
}

bool JavaObject::initWith(JNIEnv* env, jobject object) {
  if (!_javaClass) return false;
  env = checkAndGetJniEnv(env);
  if (object != nullptr) setJavaValue(env, object);
  return true;
}

JniSharedStr JavaObject::toString() {
  if (_javaValue == nullptr) return JAVA_NULL();
  if (_javaClass && _javaClass->isInterface()) return JAVA_INF();
  JNIEnv* env = checkAndGetJniEnv(nullptr);
  auto objectClass = JavaObjectClass::theClass(env);
  return objectClass ? objectClass->toString(_javaValue, env) : nullptr;
}

bool JavaObject::isInstanceOf(const std::shared_ptr<JavaClass>& javaClass, JNIEnv* env) {
  if (_javaValue == nullptr || !javaClass || javaClass->getClass() == nullptr) return false;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return false;
  jboolean answer = env->IsInstanceOf(_javaValue, javaClass->getClass());
  if (jniExceptionRaised(env, "JNIEnv IsInstanceOf failed")) return false;
  return answer == JNI_TRUE;
}

bool JavaObject::equals(jobject other) {
  JNIEnv* env = checkAndGetJniEnv(nullptr);
  return env != nullptr && env->IsSameObject(_javaValue, other) == JNI_TRUE;
}

JniSharedStr JavaObjectClass::toString(jobject object, JNIEnv* env) {
  if (object == nullptr) return nullptr;
  env = checkAndGetJniEnv(env);
  if (env == nullptr || getClass() == nullptr) return nullptr;
  std::call_once(_once, [&] { _toString = env->GetMethodID(getClass(), "toString", "()Ljava/lang/String;"); });
  if (_toString == nullptr) return nullptr;
  auto text = static_cast<jstring>(env->CallObjectMethod(object, _toString));
  if (jniExceptionRaised(env, "JNIEnv Object.toString() failed")) return nullptr;
  auto value = JavaString::fromJava(text, env);
  if (text != nullptr) env->DeleteLocalRef(text);
  return value;
}

bool JavaObjectClass::isObjectMethod(const std::string& name) {
  static const char* const kObjectMethods[] = {"clone",  "equals", "finalize",  "getClass", "hashCode",
                                               "notify", "notifyAll", "toString", "wait"};
  for (const char* m : kObjectMethods) {
    if (name == m) return true;
  }
  return false;
}
