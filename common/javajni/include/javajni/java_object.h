// The native handle of one Java object: one JNI reference made and released through a reference
// policy, and the class that describes the object.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "javajni/java_class.h"
#include "javajni/java_member_info.h"
#include "javajni/jni_ref_policy.h"
#include "javajni/jni_str_util.h"

class JavaValue;
class JavaValueType;

// One Java field copied to and from native storage (not owned) by the sync operations. Storage
// by the field's type name: "I" int32_t, "S" int16_t, "Z" uint8_t (0 or 1), "F" float,
// "D" double, "java/lang/String" a JavaObject, "B" int8_t, "C" uint32_t (low 16 bits).
struct FieldMapping {
  std::shared_ptr<JavaFieldInfo> _fieldInfo;
  void* _nativeField = nullptr;
  bool isType(const char* name) const { return _fieldInfo && _fieldInfo->isType(name); }
};

class JavaObject : public std::enable_shared_from_this<JavaObject> {
 public:
  explicit JavaObject(JniRefPolicy& policy) : _refPolicy(policy) {}
  JavaObject(std::shared_ptr<JavaClass> javaClass, JniRefPolicy& policy)
      : _refPolicy(policy), _javaClass(std::move(javaClass)) {}
  virtual ~JavaObject();
  JavaObject(const JavaObject&) = delete;
  JavaObject& operator=(const JavaObject&) = delete;

  // A new instance of the class through its default constructor.
  virtual bool initWith(JNIEnv* env);
  // Holds the given reference (handed to the policy); false without a class.
  virtual bool initWith(JNIEnv* env, jobject object);
  // "JavaNull" without an object, "JavaInterface" for an interface class, else Object.toString().
  virtual JniSharedStr toString();
  // Mapped Java fields into native storage; true also without mappings.
  virtual bool syncFromJavaValue(JNIEnv* env);
  // Native storage into the mapped Java fields; false without a held object.
  virtual bool syncToJavaValue(JNIEnv* env);
  // Adds a field mapping for the sync operations.
  void addFieldMapping(std::shared_ptr<JavaFieldInfo> field, void* nativeField);

  jobject getJavaValue() const { return _javaValue; }
  // Deletes the held reference through the policy, then holds the policy's new reference.
  void setJavaValue(JNIEnv* env, jobject object);
  void releaseJavaValue(JNIEnv* env);
  const std::shared_ptr<JavaClass>& getJavaClass() const { return _javaClass; }
  void setJavaClass(std::shared_ptr<JavaClass> javaClass) { _javaClass = std::move(javaClass); }
  JniSharedStr getSimpleClassName() const { return _javaClass->getSimpleName(); }
  JniSharedStr getClassName() const { return _javaClass->getClassName(); }
  const char* className2Print() const { return _javaClass ? _javaClass->className2Print() : "<null>"; }
  bool isInstanceOf(const std::shared_ptr<JavaClass>& javaClass, JNIEnv* env);
  bool isNull() const { return _javaValue == nullptr; }
  // Instance fields and methods of the held object; empty, without a log line, when none is held.
  std::shared_ptr<JavaValue> getField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field);
  std::shared_ptr<JavaValue> setField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field, jvalue& value);
  std::shared_ptr<JavaValue> invoke(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& method,
                                    const jvalue* args = nullptr);
  std::shared_ptr<JavaValue> invokeNonvirtual(JNIEnv* env, const std::shared_ptr<JavaValueType>& classType,
                                              const std::shared_ptr<JavaMethodInfo>& method,
                                              const jvalue* args = nullptr);
  bool equals(jobject other);
  template <typename T>
  T getTypedJavaValue() const {
    return static_cast<T>(_javaValue);
  }
  // The held reference, forgotten: destroying the wrapper no longer deletes it.
  jobject leakJavaValue() { return JniRefPolicy::leakRef(&_javaValue); }
  // True when the wrapper only borrows its reference: it never deletes it.
  bool borrowsJavaValue() const { return &_refPolicy == &JniRefPolicy::NOOP; }

  static const JniSharedStr& JAVA_NULL();
  static const JniSharedStr& JAVA_INF();

 protected:
  JniRefPolicy& _refPolicy;
  std::shared_ptr<JavaClass> _javaClass;
  jobject _javaValue = nullptr;
  std::shared_ptr<std::vector<std::shared_ptr<FieldMapping>>> _fieldMappings;
};
