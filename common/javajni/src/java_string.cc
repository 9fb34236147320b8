/*
 * Turns shared C++ text into Java strings and back, and wraps a jstring in a JavaString that holds
 * it under the local or the global reference policy. The public makers meet in makeString, which
 * builds the wrapper and hands it the reference. In the conversions, a null input or a failed JNI
 * call comes back as null.
 */
#include "javajni/java_string.h"

#include "javajni/java_builtin_class.h"
#include "javajni/jni_state.h"

jstring JavaString::toJava(const JniSharedStr& text, JNIEnv* env) {
  // Null text maps to a null jstring, while empty text still becomes an empty Java string.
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
  // The characters belong to the JVM until they are released, so they are copied first. Java's
  // U+0000 arrives as the two bytes C0 80 and doesn't cut the copy short.
  auto text = std::make_shared<std::string>(chars);
  env->ReleaseStringUTFChars(string, chars);
  return text;
}

JavaString::JavaString(JniRefPolicy& policy) : JavaObject(policy) {
  setJavaClass(JavaStringClass::theClass(nullptr));
}

JniSharedStr JavaString::getStringValue() { return fromJava(getTypedJavaValue<jstring>(), nullptr); }

namespace {

std::shared_ptr<JavaString> makeString(JniRefPolicy& policy, jstring string, JNIEnv* env) {
  auto wrapper = std::make_shared<JavaString>(policy);
  if (wrapper->initWith(env, string)) return wrapper;
  // The reference was handed over: not kept, so released here.
  if (string != nullptr && (env = checkAndGetJniEnv(env)) != nullptr) env->DeleteLocalRef(string);
  return nullptr;
}

}  // namespace

std::shared_ptr<JavaString> JavaString::makeLocal(jstring string, JNIEnv* env) {
  return makeString(JniRefPolicy::LOCAL, string, env);
}

std::shared_ptr<JavaString> JavaString::makeLocal(const JniSharedStr& text, JNIEnv* env) {
  return makeLocal(toJava(text, nullptr), env);
}

std::shared_ptr<JavaString> JavaString::makeGlobal(jstring string, JNIEnv* env) {
  return makeString(JniRefPolicy::GLOBAL, string, env);
}

std::shared_ptr<JavaObject> JavaString::wrap(const JniSharedStr& text, JNIEnv* env) { return makeLocal(text, env); }

std::shared_ptr<JavaObject> JavaStringClass::wrap(jobject object, JNIEnv* env) {
  return JavaString::makeLocal(static_cast<jstring>(object), env);
}
