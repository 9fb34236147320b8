// How a holder of a Java object reference creates, hands out and releases it. The library keeps
// one shared instance of each policy and passes them by reference.
#pragma once

#include <jni.h>

#include <cstdint>

class JniRefPolicy {
 public:
  virtual ~JniRefPolicy() = default;
  // The reference the holder keeps.
  virtual jobject makeNewRef(JNIEnv* env, jobject object) = 0;
  // A local reference to hand to a caller on the current thread.
  virtual jobject makeLocal(JNIEnv* env, jobject object) = 0;
  // Releases a reference the holder kept.
  virtual void deleteRef(JNIEnv* env, jobject object) = 0;

  // Takes the reference out of a holder's slot without releasing it.
  static jobject leakRef(jobject* slot);

  static JniRefPolicy& LOCAL;
  static JniRefPolicy& GLOBAL;
  static JniRefPolicy& WEAK_GLOBAL;
  static JniRefPolicy& NOOP;
};

// Keeps the given local reference; deletes it on release.
class LocalRefPolicy : public JniRefPolicy {
 public:
  jobject makeNewRef(JNIEnv* env, jobject object) override;
  jobject makeLocal(JNIEnv* env, jobject object) override;
  void deleteRef(JNIEnv* env, jobject object) override;
};

// Keeps a new global reference (consuming the given local one) and counts it.
class GlobalRefPolicy : public JniRefPolicy {
 public:
  jobject makeNewRef(JNIEnv* env, jobject object) override;
  jobject makeLocal(JNIEnv* env, jobject object) override;
  void deleteRef(JNIEnv* env, jobject object) override;
  // Global references made by this policy and not yet released.
  static int32_t getCount();
};

// Keeps a new weak global reference; the given reference stays with the caller.
class WeakGlobalRefPolicy : public JniRefPolicy {
 public:
  jobject makeNewRef(JNIEnv* env, jobject object) override;
  jobject makeLocal(JNIEnv* env, jobject object) override;
  void deleteRef(JNIEnv* env, jobject object) override;
};

// For references the holder does not own: never creates, never deletes.
class NoopRefPolicy : public JniRefPolicy {
 public:
  jobject makeNewRef(JNIEnv* env, jobject object) override;
  jobject makeLocal(JNIEnv* env, jobject object) override;
  void deleteRef(JNIEnv* env, jobject object) override;
};
