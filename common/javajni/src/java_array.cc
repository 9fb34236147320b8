#include "javajni/java_array.h"

#include "core/vev2_glog.h"
#include "javajni/jni_state.h"
#include "javajni/type_name_util.h"

bool JavaArray::getLength(int& length, JNIEnv* env) {
  if (_length != -1) {
    length = _length;
    return true;
  }
  if (_javaValue == nullptr) return false;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return false;
  const jsize count = env->GetArrayLength(static_cast<jarray>(_javaValue));
  if (jniExceptionRaised(env, "Error occurred during GetArrayLength()")) return false;
  VLOG(10) << "Getting array length = " << count;
  _length = count;
  length = count;
  return true;
}

int JavaArray::getLength(JNIEnv* env) {
  if (_length != -1) return _length;
  int length = -1;
  return getLength(length, env) ? length : -1;
}

bool JavaArray::checkIndex(int index, JNIEnv* env) {
  const int n = getLength(env);
  return n >= 0 && index >= 0 && index < n;
}

void JavaArrayClass::initClassInfo() { setClassInfo(std::make_shared<JavaClassInfo>()); }

JniSharedStr JavaArrayClass::toString() { return TypeNameUtil::getTypeDesc(getClassName(), false); }
