// Conversions between native shared strings and java.lang.String, in the JNI's modified UTF-8.
// A null shared string is no string and differs from the empty one. A null environment means the
// calling thread's environment from the global state.
#pragma once

#include <jni.h>

#include <memory>

#include "javajni/java_object.h"
#include "javajni/jni_str_util.h"

// Wraps a java.lang.String; its class is the registry's built-in string class.
class JavaString : public JavaObject {
 public:
  explicit JavaString(JniRefPolicy& policy);
  ~JavaString() override = default;

  // The held string's text; null for an empty wrapper.
  JniSharedStr getStringValue();
  // Wrappers taking over the given reference; null only when the string class is missing.
  static std::shared_ptr<JavaString> makeLocal(jstring string, JNIEnv* env);
  static std::shared_ptr<JavaString> makeLocal(const JniSharedStr& text, JNIEnv* env);
  static std::shared_ptr<JavaString> makeGlobal(jstring string, JNIEnv* env);
  static std::shared_ptr<JavaObject> wrap(const JniSharedStr& text, JNIEnv* env);

  // A new local reference, or null for a null text. The text ends at its first NUL byte.
  static jstring toJava(const JniSharedStr& text, JNIEnv* env);
  // The modified UTF-8 bytes of the string; null for a null reference.
  static JniSharedStr fromJava(jstring string, JNIEnv* env);
};
