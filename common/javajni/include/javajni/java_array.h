// The bases of the array family: a wrapper that knows it holds a Java array (its length read once
// and kept, index checks, region sizing), the primitive-array base, and the class of an array type.
#pragma once

#include <jni.h>

#include <memory>
#include <vector>

#include "javajni/java_class.h"
#include "javajni/java_object.h"
#include "javajni/java_value.h"

class JavaArray : public JavaObject {
 public:
  explicit JavaArray(JniRefPolicy& policy) : JavaObject(policy) {}
  JavaArray(std::shared_ptr<JavaClass> javaClass, JniRefPolicy& policy) : JavaObject(std::move(javaClass), policy) {}

  virtual bool setArrayElement(int index, JavaValue& value, JNIEnv* env) = 0;
  virtual bool getArrayElement(int index, JavaValue& value, JNIEnv* env) = 0;
  virtual bool setArrayRegion(int start, VectorValue& values, JNIEnv* env) = 0;
  virtual bool getArrayRegion(int start, VectorValue& values, JNIEnv* env) = 0;

  // The element count, read from Java on the first success and kept; false (nothing pending)
  // without an array, without an environment or when the read threw.
  bool getLength(int& length, JNIEnv* env);
  // The element count, -1 when it cannot be read.
  int getLength(JNIEnv* env);
  // 0 <= index < length.
  bool checkIndex(int index, JNIEnv* env);

  // Elements a region write from start transfers: min(length - start, values.size()); -1 when
  // nothing is left from start. The vector is not changed.
  template <typename Run>
  int getAndEnsureVectorSize4SetRegion(int start, const Run& values, JNIEnv* env) {
    const int n = getLength(env);
    const int rest = n - start;
    if (n <= 0 || rest <= 0) return -1;
    return values.size() < static_cast<size_t>(rest) ? static_cast<int>(values.size()) : rest;
  }
  // Elements a region read from start transfers (length - start, whatever its sign); when
  // positive the vector is resized to exactly that many first.
  template <typename Run>
  int getAndEnsureVectorSize4GetRegion(int start, Run& values, JNIEnv* env) {
    const int n = getLength(env);
    const int rest = n - start;
    if (n > 0 && rest > 0) values.resize(static_cast<size_t>(rest));
    return rest;
  }

 protected:
  int _length = -1;
};

// The common base of the primitive array wrappers.
class JavaPrimArray : public JavaArray {
 public:
  explicit JavaPrimArray(JniRefPolicy& policy) : JavaArray(policy) {}
};

class JavaArrayClass : public JavaClass {
 public:
  using JavaClass::JavaClass;
  using JavaClass::wrap;

  // An empty class record: nothing is looked up in Java.
  virtual void initClassInfo();
  // A new Java array made from the native run, wrapped; null when the run is refused.
  virtual std::shared_ptr<JavaObject> wrap(VectorValue& values, JNIEnv* env) = 0;
  // The source form of the name, without package qualifiers: "int[]", "String[]".
  JniSharedStr toString() override;
  std::shared_ptr<JavaValueType> getElementType() const { return _elementType; }

 protected:
  std::shared_ptr<JavaValueType> _elementType;
};
