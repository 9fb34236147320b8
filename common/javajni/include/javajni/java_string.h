// Conversions between native shared strings and java.lang.String, in the JNI's modified UTF-8.
// A null shared string is no string and differs from the empty one. A null environment means the
// calling thread's environment from the global state.
#pragma once

#include <jni.h>

#include "javajni/jni_str_util.h"

class JavaString {
 public:
  // A new local reference, or null for a null text. The text ends at its first NUL byte.
  static jstring toJava(const JniSharedStr& text, JNIEnv* env);
  // The modified UTF-8 bytes of the string; null for a null reference.
  static JniSharedStr fromJava(jstring string, JNIEnv* env);
};
