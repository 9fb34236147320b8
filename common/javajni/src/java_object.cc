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

void JavaObject::addFieldMapping(std::shared_ptr<JavaFieldInfo> field, void* nativeField) {
  if (!_fieldMappings) _fieldMappings = std::make_shared<std::vector<std::shared_ptr<FieldMapping>>>();
  _fieldMappings->push_back(std::make_shared<FieldMapping>(FieldMapping{std::move(field), nativeField}));
}

bool JavaObject::syncFromJavaValue(JNIEnv* env) {
  if (!_fieldMappings) return true;
  // Mappings are there but no object: nothing to read from.
  if (_javaValue == nullptr) return false;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return false;
  VLOG(10) << "Setting fields from Java object of type " << JniStrUtil::toPrint(_javaClass ? getSimpleClassName() : nullptr);
  for (const auto& m : *_fieldMappings) {
    if (!m || !m->_fieldInfo || m->_nativeField == nullptr) continue;
    VLOG(10) << "Copying field " << JniStrUtil::toPrint(m->_fieldInfo->getName());
    jfieldID id = m->_fieldInfo->jfield();
    void* out = m->_nativeField;
    if (m->isType("I")) {
      *static_cast<int32_t*>(out) = env->GetIntField(_javaValue, id);
    } else if (m->isType("S")) {
      *static_cast<int16_t*>(out) = env->GetShortField(_javaValue, id);
    } else if (m->isType("Z")) {
      *static_cast<uint8_t*>(out) = env->GetBooleanField(_javaValue, id) != 0 ? 1 : 0;
    } else if (m->isType("F")) {
      *static_cast<float*>(out) = env->GetFloatField(_javaValue, id);
    } else if (m->isType("D")) {
      *static_cast<double*>(out) = env->GetDoubleField(_javaValue, id);
    } else if (m->isType("java/lang/String")) {
      static_cast<JavaObject*>(out)->initWith(env, env->GetObjectField(_javaValue, id));
    } else if (m->isType("B")) {
      *static_cast<int8_t*>(out) = env->GetByteField(_javaValue, id);
    } else if (m->isType("C")) {
      *static_cast<uint32_t*>(out) = env->GetCharField(_javaValue, id);
    } else {
      LOG(WARNING) << "Unable to copy data to field " << JniStrUtil::toPrint(m->_fieldInfo->getName());
      continue;
    }
    if (jniExceptionRaised(env, "JNIEnv field read failed for ", JniStrUtil::toPrint(m->_fieldInfo->getName()))) {
      return false;
    }
  }
  return true;
}

bool JavaObject::syncToJavaValue(JNIEnv* env) {
  if (_javaValue == nullptr) return false;
  VLOG(99) << "Converting native instance of " << className2Print() << " to Java instance";
  if (!_fieldMappings) return true;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return false;
  VLOG(99) << "Copying fields to Java object of type " << className2Print();
  for (const auto& m : *_fieldMappings) {
    if (!m || !m->_fieldInfo || m->_nativeField == nullptr) continue;
    VLOG(99) << "Copying field " << JniStrUtil::toPrint(m->_fieldInfo->getName());
    jfieldID id = m->_fieldInfo->jfield();
    const void* in = m->_nativeField;
    if (m->isType("I")) {
      env->SetIntField(_javaValue, id, *static_cast<const int32_t*>(in));
    } else if (m->isType("S")) {
      env->SetShortField(_javaValue, id, *static_cast<const int16_t*>(in));
    } else if (m->isType("Z")) {
      env->SetBooleanField(_javaValue, id, static_cast<jboolean>(*static_cast<const uint8_t*>(in) & 1));
    } else if (m->isType("F")) {
      env->SetFloatField(_javaValue, id, *static_cast<const float*>(in));
    } else if (m->isType("D")) {
      env->SetDoubleField(_javaValue, id, *static_cast<const double*>(in));
    } else if (m->isType("java/lang/String")) {
      env->SetObjectField(_javaValue, id, static_cast<const JavaObject*>(in)->getTypedJavaValue<jstring>());
    } else if (m->isType("B")) {
      env->SetByteField(_javaValue, id, *static_cast<const int8_t*>(in));
    } else if (m->isType("C")) {
      env->SetCharField(_javaValue, id, static_cast<jchar>(*static_cast<const uint32_t*>(in) & 0xffff));
    } else {
      LOG(WARNING) << "Unable to copy data to field " << JniStrUtil::toPrint(m->_fieldInfo->getName());
      continue;
    }
    if (jniExceptionRaised(env, "JNIEnv field write failed for ", JniStrUtil::toPrint(m->_fieldInfo->getName()))) {
      return false;
    }
  }
  return true;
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
