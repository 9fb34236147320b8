// Translation between kind numbers, JNI descriptors, the registry's class-name grammar and the
// readable Java source form of a type.
//
// Class-name grammar: a dotted name ("java.lang.String"); "L" name ";"; "[" element descriptor
// ("[I", "[Ljava.lang.String;", "[[I"); "JXE?" (unbounded wildcard), "JXE?>" name (upper bound),
// "JXE?<" name (lower bound); "JX{" raw name ":" argument names separated by ",".
#pragma once

#include <memory>
#include <string>

#include "javajni/builtin_type.h"
#include "javajni/jni_str_util.h"

class JavaClass;
class JavaValueType;

class TypeNameUtil {
 public:
  // "int", "void", ... for the primitive kinds and BT_VOID; "" for every other kind.
  static const char* getTypeName4primitive(BuiltinType kind);
  // "I", "V", ... for the primitive kinds and BT_VOID; "" for every other kind.
  static const char* getJniType4primitive(BuiltinType kind);

  // The readable form of a name; qualified keeps package names.
  static JniSharedStr getTypeDesc(const std::string& name, bool qualified);
  static JniSharedStr getTypeDesc(const JniSharedStr& name, bool qualified);
  // The part after the last "."; the same shared string when there is none.
  static JniSharedStr getSimpleName(const JniSharedStr& name);
  // The element class name of an object array name ("[Ljava.lang.String;"), or null.
  static JniSharedStr getArrayElmentClassName(const JniSharedStr& name);

  // "JXE?>" (upper) or "JXE?<" (lower) + the bound's name; null for a null class.
  static JniSharedStr makeWildCardBoundName(const std::shared_ptr<JavaClass>& bound, bool upper);
  // "[L" + the element's name + ";"; null for a null class.
  static JniSharedStr makeArrayClassName(const std::shared_ptr<JavaClass>& element);
  // "JX{" + the class's name + ":" + the argument names joined by ","; null for a null class, no
  // arguments or an argument that is not a class.
  static JniSharedStr makeInstancedClassName(const std::shared_ptr<JavaClass>& raw,
                                             const std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>>& args);
};
