// The registry of the Java value types of one JNI state: one entry per class name and one
// built-in slot per built-in kind.
#pragma once

#include <jni.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "javajni/builtin_type.h"

class JavaClass;
class JavaValueType;

class JavaTypeRegistry {
 public:
  static constexpr int kBuiltinSlots = BT_LAST;

  JavaTypeRegistry() = default;
  ~JavaTypeRegistry();
  JavaTypeRegistry(const JavaTypeRegistry&) = delete;
  JavaTypeRegistry& operator=(const JavaTypeRegistry&) = delete;

  // Registers the type under its name unless another one is there (a BT_NONE entry gives way);
  // answers the registered type. A type without a name is not registered (empty answer).
  std::shared_ptr<JavaValueType> addType(const std::shared_ptr<JavaValueType>& type);
  // A class-kind value type for the class, added by its name.
  std::shared_ptr<JavaValueType> addClass(const std::shared_ptr<JavaClass>& javaClass);
  // A value type of the built-in kind for the class: stored in the kind's slot, then added by name.
  std::shared_ptr<JavaValueType> addBuiltinClass(BuiltinType kind, const std::shared_ptr<JavaClass>& javaClass);
  // The primitive types, then the built-in classes.
  void init();
  // Registers void and the eight primitive types in their slots and by name ("int", ...).
  void initPrimitiveTypes();
  // Loads and registers every built-in class (into the global state's registry, which is the
  // one being initialised); a class that cannot be loaded is skipped.
  void initBuiltinClasses();
  // The registered type of a name, else the type imported from it (classes loaded through JNI
  // on the calling thread): "L" name ";" descriptors; "[" + element name arrays; "JXE?>" or
  // "JXE?<" + bound name wildcards; "JX{" + class name ":" + argument names joined by ","
  // parameterised classes (an argument that is itself such a name takes as many arguments as
  // its generic class has type variables); plain class names.
  std::shared_ptr<JavaValueType> importType(const std::shared_ptr<std::string>& name);
  std::shared_ptr<JavaValueType> importType(const std::string& name) {
    return importType(std::make_shared<std::string>(name));
  }
  // The class of the imported type; null for primitive types and failed imports.
  std::shared_ptr<JavaClass> importClass(const char* name);
  // The class of a registered class type; never imports.
  std::shared_ptr<JavaClass> getClass(const std::shared_ptr<std::string>& name) const;
  // "All the types loaded so far:" and one line per registered type (its text form), by name.
  std::shared_ptr<std::string> dumpJavaTypes() const;

  // Attaches the application's pointer to the type registered under the type's name.
  void updateAppType(const std::shared_ptr<JavaValueType>& type, void* appType);

  // The value type in a built-in slot; empty when the slot is empty or out of range.
  std::shared_ptr<JavaValueType> getBuiltinType(BuiltinType kind) const;
  std::shared_ptr<JavaValueType> getVoidType() const { return getBuiltinType(BT_VOID); }
  // The type registered under name ("/" read as "."); empty when none. Creates nothing.
  std::shared_ptr<JavaValueType> checkType(const std::shared_ptr<std::string>& name) const;
  std::shared_ptr<JavaValueType> checkType(const std::shared_ptr<JavaClass>& javaClass) const;
  std::shared_ptr<JavaValueType> checkType(const std::string& name) const {
    return checkType(std::make_shared<std::string>(name));
  }
  size_t size() const;
  // Empties the name map, first releasing the classes' global references when env is given; the
  // built-in slots stay.
  void destroy(JNIEnv* env);

 private:
  std::shared_ptr<JavaValueType> doImportClass(const std::string& name);
  std::shared_ptr<JavaValueType> importNestedInstanced(const std::string& name);

  mutable std::mutex _mutex;
  std::map<std::string, std::shared_ptr<JavaValueType>> _types;
  std::array<std::shared_ptr<JavaValueType>, kBuiltinSlots> _builtins;
};
