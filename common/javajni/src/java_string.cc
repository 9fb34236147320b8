#include "javajni/java_string.h"

#include "javajni/jni_state.h"

jstring JavaString::toJava(const JniSharedStr& text, JNIEnv* env) {
  if (!text) return nullptr;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return nullptr;
  jstring string = env->NewStringUTF(text->c_str());
  if (jniExceptionRaised(env, "JNIEnv NewStringUTF failed")) return nullptr;
  return string;
}

JniSharedStr JavaString::fromJava(jstring string, JNIEnv* env) {
  if (string == nullptr) return nullptr;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return nullptr;
  const char* chars = env->GetStringUTFChars(string, nullptr);
  if (chars == nullptr) {
    jniExceptionRaised(env, "JNIEnv GetStringUTFChars failed");
    return nullptr;
  }
  auto text = std::make_shared<std::string>(chars);
  env->ReleaseStringUTFChars(string, chars);
  return text;
}
