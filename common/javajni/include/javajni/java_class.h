// The class model's naming part: a Java class known by its dotted name, built in or not.
#pragma once

#include <jni.h>

#include <memory>
#include <string>

#include "javajni/java_member_info.h"
#include "javajni/jni_str_util.h"

class JavaObject;
class JniRefPolicy;
class JavaValueType;

// The Java side of a class: its global class reference, interface flag, type variables and the
// tables of its public fields and of its public constructors and methods (built on first use).
class JavaClassInfo {
 public:
  JavaClassInfo() = default;
  virtual ~JavaClassInfo();
  JavaClassInfo(const JavaClassInfo&) = delete;
  JavaClassInfo& operator=(const JavaClassInfo&) = delete;

  // Finds the class by name and keeps a global reference to it; false when it is not found. The
  // eager form builds both tables at once.
  virtual bool initWith(const JniSharedStr& name, bool eager, JNIEnv* env);
  // From a class reference: keeps a global reference of its own and deletes the given local one.
  virtual bool initWith(const JniSharedStr& name, jclass classRef, bool eager, JNIEnv* env);
  bool isSameClass(jclass classRef, JNIEnv* env) const;
  // Deletes the global class reference.
  void releaseJavaClass(JNIEnv* env);
  const JniSharedStr& getClassName() const { return _className; }
  jclass getClass() const { return _classRef; }
  bool isInterface() const { return _isInterface; }
  const JniSharedStrVec& getParamedTypes() const { return _paramedTypes; }
  bool isGeneric() const { return _paramedTypes && !_paramedTypes->empty(); }

  std::shared_ptr<JavaFieldList> getFields(JNIEnv* env);
  std::shared_ptr<JavaMethodList> getMethods(JNIEnv* env);
  bool anyFieldGeneric(JNIEnv* env);
  bool anyMethodGeneric(JNIEnv* env);
  // The public constructor without parameters (building the method table), or null.
  std::shared_ptr<JavaMethodInfo> getDefaultConstructor(JNIEnv* env);
  // A new local reference made by the default constructor, or null.
  jobject newRawInstance(JNIEnv* env);
  // The id of the instance or static method of that name, return type and parameter types (type
  // names as C strings, ended by a null pointer; a class name becomes "L" name ";", a null
  // return type is void); null when there is none.
  jmethodID getMethod(JNIEnv* env, const char* name, const char* returnType, ...);
  jmethodID getStaticMethod(JNIEnv* env, const char* name, const char* returnType, ...);

  // Set by the member discovery.
  void setDescription(bool isInterface, JniSharedStrVec paramedTypes) {
    _isInterface = isInterface;
    _paramedTypes = std::move(paramedTypes);
  }
  void setDefaultConstructor(std::shared_ptr<JavaMethodInfo> constructor) { _defaultConstructor = std::move(constructor); }

 protected:
  virtual std::shared_ptr<JavaFieldList> doGetFields(JNIEnv* env);
  virtual std::shared_ptr<JavaMethodList> doGetMethods(JNIEnv* env);

 private:
  JniSharedStr _className;
  jclass _classRef = nullptr;
  std::shared_ptr<JavaMethodInfo> _defaultConstructor;
  bool _isInterface = false;
  JniSharedStrVec _paramedTypes;
  std::shared_ptr<JavaFieldList> _fields;
  std::shared_ptr<JavaMethodList> _methods;
};

class JavaClass : public std::enable_shared_from_this<JavaClass> {
 public:
  JavaClass() = default;
  explicit JavaClass(const char* name) { setClassName(name); }
  virtual ~JavaClass() = default;

  // The name as stored: dotted ("java.lang.String"); null when none.
  const JniSharedStr& getClassName() const { return _className; }
  // The part after the last '.', the whole name when it has none.
  JniSharedStr getSimpleName() const;
  const char* className2Print() const { return JniStrUtil::toPrint(_className); }
  // Stores a copy of the text with every '/' turned into '.'.
  void setClassName(const char* name);
  void setBuiltin(bool builtin) { _builtin = builtin; }
  bool isBuiltin() const { return _builtin; }

  // Looks the class up through JNI; false without a name or when it is not found.
  virtual bool init(JNIEnv* env);
  // By name, from a class reference (taken over: deleted as a local reference) or from the
  // class of an object; on success the name becomes the class's dotted name.
  virtual bool initWith(const JniSharedStr& name, JNIEnv* env);
  bool initWith(jclass classRef, JNIEnv* env);
  bool initWith(jobject object, JNIEnv* env);
  // The name, with the type variables for a generic class ("java.util.Map<K, V>").
  virtual JniSharedStr toString();
  // A wrapper borrowing the reference (never null), or holding it under the given policy.
  virtual std::shared_ptr<JavaObject> wrap(jobject object, JNIEnv* env);
  virtual std::shared_ptr<JavaObject> wrapWith(jobject object, JniRefPolicy& policy, JNIEnv* env);
  // True when an object of other can be cast to this class.
  virtual bool isAssignableFrom(const std::shared_ptr<JavaClass>& other);
  bool isAssignableFrom(const std::shared_ptr<JavaValueType>& type);
  bool isSameClass(jclass classRef, JNIEnv* env) const;
  bool isSameClass(const JniSharedStr& name) const { return name && _className && *name == *_className; }
  bool isGeneric() const { return _classInfo && _classInfo->isGeneric(); }
  JniSharedStrVec getParamedTypes() const { return _classInfo ? _classInfo->getParamedTypes() : nullptr; }
  // Whether the types (all classes, one per type variable) can instantiate this generic class.
  bool canParameterize(const std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>>& types) const;
  // A new instance through the default constructor, wrapped by wrap; null when none was made.
  std::shared_ptr<JavaObject> newInstance(JNIEnv* env);
  template <typename T>
  std::shared_ptr<T> getJavaClass() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
  // Gives the class reference back; the handle stays.
  void release(JNIEnv* env);
  const std::shared_ptr<JavaClassInfo>& getClassInfo() const { return _classInfo; }
  jclass getClass() const { return _classInfo ? _classInfo->getClass() : nullptr; }
  bool isInterface() const { return _classInfo && _classInfo->isInterface(); }

  // The same shared string when it is null or holds no '/'; otherwise a dotted copy.
  static JniSharedStr normalizeClassName(const JniSharedStr& name);

 private:
  JniSharedStr _className;
  bool _builtin = false;
  std::shared_ptr<JavaClassInfo> _classInfo;
};
