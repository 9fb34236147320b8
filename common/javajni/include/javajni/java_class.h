// The class model's naming part: a Java class known by its dotted name, built in or not.
#pragma once

#include <jni.h>

#include <memory>
#include <string>

#include "javajni/java_member_info.h"
#include "javajni/jni_str_util.h"

class JavaObject;
class JavaValue;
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
  // Entries of the lists, building them first when needed.
  size_t getFieldsCount() { return getFields(nullptr)->size(); }
  size_t getMethodsCount() { return getMethods(nullptr)->size(); }
  bool anyFieldGeneric(JNIEnv* env);
  bool anyMethodGeneric(JNIEnv* env);
  // The public constructor without parameters (building the method table), or null.
  std::shared_ptr<JavaMethodInfo> getDefaultConstructor(JNIEnv* env);
  // A new local reference made by the default constructor, or null.
  jobject newRawInstance(JNIEnv* env);
  // Through the given constructor without arguments; null without one.
  jobject newRawInstance(const std::shared_ptr<JavaMethodInfo>& constructor, JNIEnv* env);
  // Through the given constructor (the default one when null) with the arguments.
  jobject newRawInstance(const std::shared_ptr<JavaMethodInfo>& constructor, const jvalue* args, JNIEnv* env);

  // The first constructor or method of the table with that name (constructors carry the simple
  // class name); null when none.
  std::shared_ptr<JavaMethodInfo> findMethod(const JniSharedStr& name);
  // The first record of the table, in table order, with that name whose parameters accept the
  // argument types one by one (equal type names, or an assignable class); no ranking, boxing or
  // widening.
  std::shared_ptr<JavaMethodInfo> findMethod(const JniSharedStr& name,
                                             const std::vector<std::shared_ptr<JavaValueType>>& argTypes);
  // One line per record of that name ("int add(int a, int b)"); null while the method table is
  // not built.
  JniSharedStr dumpSimilarMethods(const JniSharedStr& name) const;
  // The id of an instance field of that name and type name; null when none.
  jfieldID getField(JNIEnv* env, const char* name, const char* typeName);
  // The id of the instance or static method of that name, return type and parameter types (type
  // names as C strings, ended by a null pointer; a class name becomes "L" name ";", a null
  // return type is void); null when there is none.
  jmethodID getMethod(JNIEnv* env, const char* name, const char* returnType, ...);
  jmethodID getStaticMethod(JNIEnv* env, const char* name, const char* returnType, ...);
  jmethodID getMethodWithArgTypes(JNIEnv* env, const JniSharedStr& name, const char* returnType,
                                  const JniSharedStrVec& argTypes);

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
  // NewObject, or NewObjectA with the arguments; null (nothing pending) when it threw.
  jobject newObject(const JavaMethodInfo& constructor, const jvalue* args, JNIEnv* env);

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
  // A copy of the name (the empty text for null), dotted; the caller's string is not shared.
  explicit JavaClass(const JniSharedStr& name) : _className(normalizeClassName(JniStrUtil::toPtr(name))) {}
  virtual ~JavaClass() = default;

  // The name as stored: dotted ("java.lang.String"); null when none.
  const JniSharedStr& getClassName() const { return _className; }
  // The part after the last '.', the whole name when it has none.
  JniSharedStr getSimpleName() const;
  const char* className2Print() const { return JniStrUtil::toPrint(_className); }
  // Stores a copy of the text with every '/' turned into '.'.
  void setClassName(const char* name);
  // The given string itself when it is null or holds no '/', otherwise a dotted copy.
  void setClassName(const JniSharedStr& name) { _className = normalizeClassName(name); }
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
  // The value holds a Java object of a type assignable to this class.
  bool isAssignableFrom(const std::shared_ptr<JavaValue>& value);
  bool isSameClass(jclass classRef, JNIEnv* env) const;
  bool isSameClass(const JniSharedStr& name) const { return name && _className && *name == *_className; }
  bool isGeneric() const { return _classInfo && _classInfo->isGeneric(); }
  JniSharedStrVec getParamedTypes() const { return _classInfo ? _classInfo->getParamedTypes() : nullptr; }
  // Whether the types (all classes, one per type variable) can instantiate this generic class.
  bool canParameterize(const std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>>& types) const;
  // A new instance through the default constructor, wrapped by wrap; null when none was made.
  std::shared_ptr<JavaObject> newInstance(JNIEnv* env);
  // Through the given constructor (the default one when null), with arguments when given.
  std::shared_ptr<JavaObject> newInstance(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& constructor,
                                          const jvalue* args = nullptr);
  // Static fields and methods of this class; empty without class information.
  std::shared_ptr<JavaValue> getField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field);
  std::shared_ptr<JavaValue> setField(JNIEnv* env, const std::shared_ptr<JavaFieldInfo>& field, jvalue& value);
  std::shared_ptr<JavaValue> invoke(JNIEnv* env, const std::shared_ptr<JavaMethodInfo>& method,
                                    const jvalue* args = nullptr);
  template <typename T>
  std::shared_ptr<T> getJavaClass() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
  // Gives the class reference back; the handle stays.
  void release(JNIEnv* env);
  const std::shared_ptr<JavaClassInfo>& getClassInfo() const { return _classInfo; }
  void setClassInfo(std::shared_ptr<JavaClassInfo> info) { _classInfo = std::move(info); }
  jclass getClass() const { return _classInfo ? _classInfo->getClass() : nullptr; }
  bool isInterface() const { return _classInfo && _classInfo->isInterface(); }

  // The same shared string when it is null or holds no '/'; otherwise a dotted copy.
  static JniSharedStr normalizeClassName(const JniSharedStr& name);

 private:
  std::shared_ptr<JavaObject> wrapInstance(jobject instance);

  JniSharedStr _className;
  bool _builtin = false;
  std::shared_ptr<JavaClassInfo> _classInfo;
};
