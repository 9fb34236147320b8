#include "javajni/type_name_util.h"

#include <map>

#include "javajni/java_class.h"
#include "javajni/java_value_type.h"

namespace {

struct PrimitiveNames {
  BuiltinType kind;
  const char* name;
  const char* jni;
};

constexpr PrimitiveNames kPrimitives[] = {
    {BT_VOID, "void", "V"},       {BT_BOOLEAN_PRIM, "boolean", "Z"}, {BT_BYTE_PRIM, "byte", "B"},
    {BT_CHAR_PRIM, "char", "C"},  {BT_SHORT_PRIM, "short", "S"},     {BT_INT_PRIM, "int", "I"},
    {BT_LONG_PRIM, "long", "J"},  {BT_FLOAT_PRIM, "float", "F"},     {BT_DOUBLE_PRIM, "double", "D"},
};

const PrimitiveNames* primitive(BuiltinType kind) {
  for (const auto& p : kPrimitives) {
    if (p.kind == kind) return &p;
  }
  return nullptr;
}

// Built on first use, kept for the life of the process.
const std::map<char, JniSharedStr>& primArrayNames() {
  static const auto* names = new std::map<char, JniSharedStr>{
      {'I', std::make_shared<std::string>("int[]")},   {'S', std::make_shared<std::string>("short[]")},
      {'J', std::make_shared<std::string>("long[]")},  {'F', std::make_shared<std::string>("float[]")},
      {'D', std::make_shared<std::string>("double[]")}, {'Z', std::make_shared<std::string>("boolean[]")},
      {'B', std::make_shared<std::string>("byte[]")},  {'C', std::make_shared<std::string>("char[]")},
  };
  return *names;
}

JniSharedStr same(const std::string& name) { return std::make_shared<std::string>(name); }

bool startsWith(const std::string& s, const char* prefix) { return JniStrUtil::startsWith(s.c_str(), prefix); }

}  // namespace

const char* TypeNameUtil::getTypeName4primitive(BuiltinType kind) {
  const auto* p = primitive(kind);
  return p ? p->name : "";
}

const char* TypeNameUtil::getJniType4primitive(BuiltinType kind) {
  const auto* p = primitive(kind);
  return p ? p->jni : "";
}

JniSharedStr TypeNameUtil::getTypeDesc(const JniSharedStr& name, bool qualified) {
  if (!name) return std::make_shared<std::string>();
  return getTypeDesc(*name, qualified);
}

JniSharedStr TypeNameUtil::getTypeDesc(const std::string& name, bool qualified) {
  const auto& arrays = primArrayNames();
  if (name.empty()) return std::make_shared<std::string>();
  if (name.size() >= 2 && name.front() == 'L' && name.back() == ';') {
    return getTypeDesc(name.substr(1, name.size() - 2), qualified);
  }
  if (name.front() == '[') {
    if (name.size() == 1) return same(name);
    if (name.size() == 2) {
      auto it = arrays.find(name[1]);
      return it != arrays.end() ? it->second : same(name);
    }
    auto element = getTypeDesc(name.substr(1), qualified);
    return std::make_shared<std::string>(*element + "[]");
  }
  if (startsWith(name, "JXE?")) {
    if (name.size() == 4) return std::make_shared<std::string>("?");
    const char* prefix = name[4] == '>' ? "? extends " : name[4] == '<' ? "? super " : nullptr;
    if (prefix == nullptr || name.size() == 5) return same(name);
    return std::make_shared<std::string>(prefix + *getTypeDesc(name.substr(5), qualified));
  }
  if (startsWith(name, "JX{")) {
    auto pieces = JniStrUtil::splitString(name.substr(3), ":");
    if (pieces->size() != 2 || JniStrUtil::isEmpty((*pieces)[0]) || JniStrUtil::isEmpty((*pieces)[1])) {
      return same(name);
    }
    auto args = JniStrUtil::splitString(*(*pieces)[1], ",");
    std::vector<JniSharedStr> descs;
    for (const auto& arg : *args) descs.push_back(getTypeDesc(*arg, qualified));
    return std::make_shared<std::string>(*getTypeDesc(*(*pieces)[0], qualified) + "<" +
                                         *JniStrUtil::joinStrings(descs, ", ") + ">");
  }
  size_t dot = name.rfind('.');
  if (!qualified && dot != std::string::npos) return std::make_shared<std::string>(name.substr(dot + 1));
  return same(name);
}

JniSharedStr TypeNameUtil::getSimpleName(const JniSharedStr& name) {
  if (!name) return JniStrUtil::EMPTY;
  size_t dot = name->rfind('.');
  if (dot == std::string::npos) return name;
  return std::make_shared<std::string>(name->substr(dot + 1));
}

JniSharedStr TypeNameUtil::getArrayElmentClassName(const JniSharedStr& name) {
  if (JniStrUtil::isEmpty(name)) return nullptr;
  if ((*name)[0] == '[' && name->size() > 2) return std::make_shared<std::string>(name->substr(2, name->size() - 3));
  return nullptr;
}

JniSharedStr TypeNameUtil::makeWildCardBoundName(const std::shared_ptr<JavaClass>& bound, bool upper) {
  if (!bound) return nullptr;
  return std::make_shared<std::string>(std::string(upper ? "JXE?>" : "JXE?<") + JniStrUtil::toPrint(bound->getClassName()));
}

JniSharedStr TypeNameUtil::makeArrayClassName(const std::shared_ptr<JavaClass>& element) {
  if (!element) return nullptr;
  return std::make_shared<std::string>("[L" + std::string(JniStrUtil::toPrint(element->getClassName())) + ";");
}

JniSharedStr TypeNameUtil::makeInstancedClassName(
    const std::shared_ptr<JavaClass>& raw, const std::shared_ptr<std::vector<std::shared_ptr<JavaValueType>>>& args) {
  if (!raw || !args || args->empty()) return nullptr;
  std::string name = "JX{" + std::string(JniStrUtil::toPrint(raw->getClassName())) + ":";
  for (size_t i = 0; i < args->size(); ++i) {
    const auto& arg = (*args)[i];
    if (!arg || !arg->isClass()) return nullptr;
    name += JniStrUtil::toPrint(arg->getClassName());
    if (i + 1 != args->size()) name += ",";
  }
  return std::make_shared<std::string>(std::move(name));
}
