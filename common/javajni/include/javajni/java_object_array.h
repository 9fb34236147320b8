// Arrays whose elements are objects: the class knows the element class and its value type; the
// wrapper reads and writes elements and runs of elements as values (VectorValue kind kValues).
#pragma once

#include <jni.h>

#include <memory>
#include <vector>

#include "javajni/java_array.h"

using JavaValueVec = std::vector<std::shared_ptr<JavaValue>>;

class JavaObjectArrayClass : public JavaArrayClass {
 public:
  // The element value type is the registry's type of the element class (null when unregistered).
  explicit JavaObjectArrayClass(std::shared_ptr<JavaClass> elementClass);

  // Takes the name ("[Ljava.lang.String;"); no Java look-up.
  bool initWith(const JniSharedStr& name, JNIEnv* env) override;
  // Object arrays are assignable exactly when their element classes are.
  bool isAssignableFrom(const std::shared_ptr<JavaClass>& other) override;
  const std::shared_ptr<JavaClass>& getElementClass() const { return _elementClass; }

  // A new Java array (a local reference the caller owns) of the values' objects; empty entries
  // and values without an object become null elements.
  jobjectArray toJava(const JavaValueVec& values, JNIEnv* env);
  std::shared_ptr<JavaObject> wrap(VectorValue& values, JNIEnv* env) override;
  std::shared_ptr<JavaObject> wrap(jobject array, JNIEnv* env) override;
  // An array wrapper under the policy, so that values of this type reach their elements.
  std::shared_ptr<JavaObject> wrapWith(jobject array, JniRefPolicy& policy, JNIEnv* env) override;
  // The element class's wrapper of an element (taking over the local reference).
  std::shared_ptr<JavaObject> wrapElement(jobject element, JNIEnv* env);

 private:
  std::shared_ptr<JavaClass> _elementClass;
};

class JavaObjectArray : public JavaArray {
 public:
  JavaObjectArray(std::shared_ptr<JavaClass> arrayClass, JniRefPolicy& policy)
      : JavaArray(std::move(arrayClass), policy) {}

  static std::shared_ptr<JavaObjectArray> makeLocal(JNIEnv* env, const std::shared_ptr<JavaClass>& arrayClass,
                                                    jobject array);
  // Writes count elements from start; false at the first element that threw.
  static bool setArrayElements(jobjectArray array, int start, int count, const JavaValueVec& values, JNIEnv* env);

  bool setArrayElement(int index, jobject element, JNIEnv* env);
  // False for a value without an object.
  bool setArrayElement(int index, JavaValue& value, JNIEnv* env) override;
  // The element's wrapper (holding nothing for a null element); null outside the array.
  std::shared_ptr<JavaObject> getArrayElement(int index, JNIEnv* env);
  bool getArrayElement(int index, JavaValue& value, JNIEnv* env) override;
  // Writes min(length - start, size) elements; false for an empty run or a start outside the array.
  bool setArrayRegion(int start, VectorValue& values, JNIEnv* env) override;
  // Reads from start to the end into the first entries, growing (never shrinking) the run; null
  // elements become empty entries, others values of the element type.
  bool getArrayRegion(int start, VectorValue& values, JNIEnv* env) override;

  std::shared_ptr<JavaObjectArrayClass> getArrayClass() const {
    return std::dynamic_pointer_cast<JavaObjectArrayClass>(_javaClass);
  }
  std::shared_ptr<JavaClass> getElementClass() const {
    auto cls = getArrayClass();
    return cls ? cls->getElementClass() : nullptr;
  }
};
