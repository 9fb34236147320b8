/*
 * Keeps a shared JavaValueType per type name, plus a slot per built-in kind, and builds types that
 * aren't known yet from their textual names. importType looks the name up and otherwise has
 * doImportClass take the text apart; the parts go back through importType until a plain class name
 * is loaded and registered. One non-recursive mutex covers the map and the slots, so it is
 * released before one locking method calls another. init() fills the primitives and then the
 * built-in classes.
 */
#include "javajni/java_type_registry.h"

#include <algorithm>

#include "core/vev2_glog.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_byte_buffer.h"
#include "javajni/java_collection.h"
#include "javajni/java_prim_array.h"
#include "javajni/java_prim_box.h"
#include "javajni/java_class.h"
#include "javajni/java_value_type.h"

// Indexed directly by BuiltinType in log lines, so the entries must follow the enum's order. A
// missing entry would shift the names after it and leave a null pointer at the end.
const char* const __builtinTypeNames__[BT_LAST + 1] = {
    "BT_NONE",         "BT_VOID",       "BT_CLASS",        "BT_OBJECT",       "BT_WILDCARD",      "BT_BOOLEAN",
    "BT_BOOLEAN_PRIM", "BT_BOOLEAN_ARRAY", "BT_BYTE",      "BT_BYTE_PRIM",    "BT_BYTE_ARRAY",    "BT_CHAR",
    "BT_CHAR_PRIM",    "BT_CHAR_ARRAY", "BT_SHORT",        "BT_SHORT_PRIM",   "BT_SHORT_ARRAY",   "BT_INT",
    "BT_INT_PRIM",     "BT_INT_ARRAY",  "BT_LONG",         "BT_LONG_PRIM",    "BT_LONG_ARRAY",    "BT_FLOAT",
    "BT_FLOAT_PRIM",   "BT_FLOAT_ARRAY", "BT_DOUBLE",      "BT_DOUBLE_PRIM",  "BT_DOUBLE_ARRAY",  "BT_BYTE_BUFFER",
    "BT_STRING",       "BT_ITERATOR",   "BT_LIST",         "BT_MAP",          "BT_SET",           "BT_ARRAY_LIST",
    "BT_HASH_MAP",     "BT_HASH_SET",   "BT_LAST",
};

JavaTypeRegistry::~JavaTypeRegistry() {
  // The built-in slots from the last to the first, then the named entries.
  for (auto it = _builtins.rbegin(); it != _builtins.rend(); ++it) it->reset();
  _types.clear();
}

std::shared_ptr<JavaValueType> JavaTypeRegistry::getBuiltinType(BuiltinType kind) const {
  if (kind < 0 || kind >= kBuiltinSlots) return nullptr;
  std::lock_guard<std::mutex> lock(_mutex);
  return _builtins[static_cast<size_t>(kind)];
}

std::shared_ptr<JavaValueType> JavaTypeRegistry::checkType(const std::shared_ptr<std::string>& name) const {
  if (!name || name->empty()) return nullptr;
  // Lookups use dots, so "java/lang/String" and "java.lang.String" find the same entry. This is a
  // lookup alone: an unknown name gives null and loads nothing.
  std::string dotted = *name;
  std::replace(dotted.begin(), dotted.end(), '/', '.');
  VLOG(99) << "Looking up type named " << *name;
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _types.find(dotted);
  return it != _types.end() ? it->second : nullptr;
}

std::shared_ptr<JavaValueType> JavaTypeRegistry::checkType(const std::shared_ptr<JavaClass>& javaClass) const {
  return javaClass ? checkType(javaClass->getClassName()) : nullptr;
}

std::shared_ptr<JavaValueType> JavaTypeRegistry::addType(const std::shared_ptr<JavaValueType>& type) {
  if (!type) return nullptr;
  auto name = type->getTypeName();
  VLOG(99) << "Adding Java value type:" << JniStrUtil::toPrint(name);
  if (JniStrUtil::isEmpty(name)) {
    LOG(WARNING) << "Not registering a type without a name, kind " << __builtinTypeNames__[type->getBuiltinType()];
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  // The key is the type's own name, taken as it is, while checkType searches with dots;
  // getTypeName() therefore has to give the dotted form for the entry to be found again.
  auto& slot = _types[*name];
  // The first registration wins. A new type takes the entry when it is empty or holds a none type;
  // otherwise the earlier type stays and is returned, so callers must go on with the returned
  // pointer and not with the one they passed.
  if (!slot || slot->isNone() || slot == type) {
    slot = type;
    return type;
  }
  LOG(WARNING) << "Already registered type:" << *name;
  return slot;
}

std::shared_ptr<JavaValueType> JavaTypeRegistry::addClass(const std::shared_ptr<JavaClass>& javaClass) {
  if (!javaClass) return nullptr;
  VLOG(99) << "Adding class " << javaClass->className2Print() << " to registry";
  return addType(JavaValueType::create(javaClass));
}

std::shared_ptr<JavaValueType> JavaTypeRegistry::addBuiltinClass(BuiltinType kind,
                                                                 const std::shared_ptr<JavaClass>& javaClass) {
  auto type = JavaValueType::create(kind, javaClass);
  if (kind >= 0 && kind < kBuiltinSlots) {
    // The lock ends with this block because addType below takes the same mutex and would deadlock.
    // A slot takes the latest type of its kind, whereas the name map keeps the first.
    std::lock_guard<std::mutex> lock(_mutex);
    _builtins[static_cast<size_t>(kind)] = type;
  }
  VLOG(99) << "Adding class " << (javaClass ? javaClass->className2Print() : "<null>") << " to registry";
  return addType(type);
}

void JavaTypeRegistry::updateAppType(const std::shared_ptr<JavaValueType>& type, void* appType) {
  if (!type || appType == nullptr) return;
  auto name = type->getTypeName();
  auto registered = checkType(name);
  // Compares pointers, not names: a different object registered under the same name goes on to the
  // warning.
  if (registered == type) {
    type->setAppType(appType);
    return;
  }
  if (registered) {
    LOG(WARNING) << "Type value changed due to unknown reason for type:" << JniStrUtil::toPrint(name);
  } else {
    LOG(WARNING) << "Updating app type for non-existing type:" << JniStrUtil::toPrint(name);
  }
  addType(type);
}

size_t JavaTypeRegistry::size() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _types.size();
}

void JavaTypeRegistry::destroy(JNIEnv* env) {
  std::map<std::string, std::shared_ptr<JavaValueType>> dropped;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Swapping the map out under the lock lets the classes be released without it, so a release
    // that comes back to the registry can't deadlock. With a null env the entries are still
    // dropped, but release isn't called on their classes.
    dropped.swap(_types);
  }
  if (env == nullptr) return;
  for (const auto& [name, type] : dropped) {
    if (type->isClass() && type->getJavaClass()) type->getJavaClass()->release(env);
  }
}

void JavaTypeRegistry::initPrimitiveTypes() {
  VLOG(99) << "Initializing primitive types";
  auto addPrimType = [this](BuiltinType kind) {
    auto type = JavaValueType::create(kind);
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _builtins[static_cast<size_t>(kind)] = type;
    }
    addType(type);
  };
  addPrimType(BT_VOID);
  // Relies on the kinds coming in threes (box, primitive, array), as in the name table above: k =
  // 0 gives BT_BOOLEAN_PRIM, k = 1 BT_BYTE_PRIM and k = 7, an offset of 21, BT_DOUBLE_PRIM.
  // Reordering the enum breaks this.
  for (int k = 0; k < 8; ++k) addPrimType(static_cast<BuiltinType>(BT_BOOLEAN_PRIM + 3 * k));
}

void JavaTypeRegistry::init() {
  initPrimitiveTypes();
  initBuiltinClasses();
}

// The returned classes are ignored; the calls are made for what they set up on the way.
void JavaTypeRegistry::initBuiltinClasses() {
  VLOG(99) << "Initializing builtin classes";
  JavaBooleanClass::theClass(nullptr);
  JavaByteClass::theClass(nullptr);
  JavaShortClass::theClass(nullptr);
  JavaCharacterClass::theClass(nullptr);
  JavaIntegerClass::theClass(nullptr);
  JavaLongClass::theClass(nullptr);
  JavaFloatClass::theClass(nullptr);
  JavaDoubleClass::theClass(nullptr);
  JavaBooleanArrayClass::theClass(nullptr);
  JavaByteArrayClass::theClass(nullptr);
  JavaShortArrayClass::theClass(nullptr);
  JavaCharacterArrayClass::theClass(nullptr);
  JavaIntegerArrayClass::theClass(nullptr);
  JavaLongArrayClass::theClass(nullptr);
  JavaFloatArrayClass::theClass(nullptr);
  JavaDoubleArrayClass::theClass(nullptr);
  JavaObjectClass::theClass(nullptr);
  JavaWildCardClass::theClass(nullptr);
  JavaByteBufferClass::theClass(nullptr);
  JavaStringClass::theClass(nullptr);
  JavaIteratorClass::theClass(nullptr);
  JavaListClass::theClass(nullptr);
  JavaArrayListClass::theClass(nullptr);
  JavaMapClass::theClass(nullptr);
  JavaHashMapClass::theClass(nullptr);
  JavaSetClass::theClass(nullptr);
  JavaHashSetClass::theClass(nullptr);
}

std::shared_ptr<JavaValueType> JavaTypeRegistry::importType(const std::shared_ptr<std::string>& name) {
  if (JniStrUtil::isEmpty(name)) return nullptr;
  // The lock isn't held between this lookup and a later registration, so two threads may load the
  // same class at once. addType settles that by giving both the type that got in first.
  if (auto known = checkType(name)) return known;
  return doImportClass(*name);
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(const std::string& text, size_t from, size_t to) {
  while (from < to && isBlank(text[from])) ++from;
  while (to > from && isBlank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// Declared ahead because argumentEnd and instancedNameEnd call each other, one nesting level
// deeper at a time.
size_t instancedNameEnd(JavaTypeRegistry& registry, const std::string& text, size_t start);

// The end of the argument name that starts at `start`: an instanced name (behind any array or
// wildcard-bound prefix) ends after its own arguments, any other name at the next ',' or the end.
// npos when the name is malformed.
size_t argumentEnd(JavaTypeRegistry& registry, const std::string& text, size_t start) {
  size_t core = start;
  while (core < text.size() && isBlank(text[core])) ++core;
  while (core < text.size() && text[core] == '[') ++core;
  // Steps over a single five-character wildcard prefix, so that "[JX{" and "JXE?>JX{" are both
  // recognised as leading to an instanced name.
  if (text.compare(core, 5, "JXE?>") == 0 || text.compare(core, 5, "JXE?<") == 0) core += 5;
  if (text.compare(core, 3, "JX{") == 0) return instancedNameEnd(registry, text, core);
  // min() turns "no comma found" into the end of the text. A colon before that end makes the name
  // malformed, because a name that isn't instanced has no argument list.
  const size_t end = std::min(text.find(',', start), text.size());
  const size_t colon = text.find(':', start);
  return colon < end ? std::string::npos : end;
}

// An instanced name has no closing character; its extent follows from the number of type
// variables of its generic class, which takes exactly that many arguments.
size_t instancedNameEnd(JavaTypeRegistry& registry, const std::string& text, size_t start) {
  const size_t colon = text.find(':', start + 3);
  if (colon == std::string::npos) return colon;
  const std::string rawName = trimmed(text, start + 3, colon);
  // A comma before the colon means that the colon belongs to a later argument, so this name has no
  // argument list of its own.
  if (rawName.empty() || rawName.find(',') != std::string::npos) return std::string::npos;
  // Measuring a name needs the generic class itself, so this step may load and register it.
  auto generic = registry.importType(std::make_shared<std::string>(rawName));
  auto variables = generic && generic->isClass() ? generic->getJavaClass()->getParamedTypes() : nullptr;
  if (!variables || variables->empty()) return std::string::npos;
  size_t pos = colon + 1;
  // One argument is consumed per type variable, with a comma required between two of them. The
  // comma after the last one is left for the caller, as it separates the outer arguments.
  for (size_t k = 0; k < variables->size(); ++k) {
    if (k > 0) {
      if (pos >= text.size() || text[pos] != ',') return std::string::npos;
      ++pos;
    }
    const size_t end = argumentEnd(registry, text, pos);
    if (end == std::string::npos || trimmed(text, pos, end).empty()) return std::string::npos;
    pos = end;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
  }
  return pos;
}

}  // namespace

std::shared_ptr<JavaValueType> JavaTypeRegistry::doImportClass(const std::string& text) {
  auto importText = [this](const std::string& s) { return importType(std::make_shared<std::string>(s)); };
  const size_t n = text.size();
  if (text[0] == 'L') {
    // Unwraps a descriptor: "Ljava/lang/String;" goes back in as "java/lang/String". The length
    // test rules out "L;", which has no name inside.
    if (n > 2 && text.back() == ';') return importText(text.substr(1, n - 2));
  } else if (text[0] == '[') {
    if (n > 1) {
      auto element = importText(text.substr(1));
      if (!element) {
        LOG(WARNING) << "Failed to get array element class type " << text.substr(1);
        return nullptr;
      }
      // Every level of recursion peels off one '[', so for "[[Ljava.lang.String;" the element type
      // is found first and the two array types are then built around it from the inside out.
      return element->getArrayType();
    }
  } else if (JniStrUtil::startsWith(text.c_str(), "JXE?")) {
    if (n > 4 && (text[4] == '>' || text[4] == '<')) {
      auto bound = importText(text.substr(5));
      if (!bound) {
        LOG(WARNING) << "Failed to get bounded class type " << text.substr(5);
        return nullptr;
      }
      // The character after "JXE?" picks the flag, '>' passing true and '<' false.
      // "JXE?>java.lang.Number" first imports java.lang.Number and then asks it for the bound.
      return bound->wildCardBound(text[4] == '>');
    }
  } else if (JniStrUtil::startsWith(text.c_str(), "JX{")) {
    auto pieces = JniStrUtil::splitString(text.substr(3), ":");
    // Two pieces mean a single colon, hence no instanced name with its own list among the
    // arguments, and a plain split at commas is enough.
    // "JX{java.util.Map:java.lang.String,java.lang.Integer" gives the generic name and two
    // argument names.
    if (pieces->size() == 2 && !JniStrUtil::isEmpty((*pieces)[0]) && !JniStrUtil::isEmpty((*pieces)[1])) {
      const auto& genericName = (*pieces)[0];
      auto generic = importType(genericName);
      if (!generic) {
        LOG(WARNING) << "Failed to get the parent class type for parametering " << JniStrUtil::toPrint(genericName);
        return nullptr;
      }
      auto args = std::make_shared<std::vector<std::shared_ptr<JavaValueType>>>();
      auto argNames = JniStrUtil::splitString(*(*pieces)[1], ",");
      for (const auto& argName : *argNames) {
        if (JniStrUtil::isEmpty(argName)) {
          LOG(WARNING) << "Invalid child class name found for parametering " << *genericName;
          return nullptr;
        }
        auto arg = importType(argName);
        if (!arg) {
          LOG(WARNING) << "Failed to get the child class type for parametering " << *genericName;
          return nullptr;
        }
        args->push_back(arg);
      }
      return generic->getClassOfType(args);
    }
    // Further colons are accepted when an inner "JX{" accounts for them; other texts drop through
    // to the warning.
    if (text.find("JX{", 3) != std::string::npos) return importNestedInstanced(text);
  } else {
    VLOG(99) << "Loading class named " << text;
    auto cls = std::make_shared<JavaClass>(text.c_str());
    // A class that fails to load isn't registered, so a later import of the same name tries again.
    if (!cls->init(nullptr)) return nullptr;
    return addClass(cls);
  }
  LOG(WARNING) << "Invalid class name found when importing type:" << text;
  return nullptr;
}

// An instanced name with instanced names among its arguments: each argument's extent is found
// from the number of type variables of its generic class; a trailing ',' is ignored.
std::shared_ptr<JavaValueType> JavaTypeRegistry::importNestedInstanced(const std::string& text) {
  const size_t colon = text.find(':', 3);
  const std::string genericName = trimmed(text, 3, colon);
  auto generic = genericName.empty() ? nullptr : importType(std::make_shared<std::string>(genericName));
  if (!generic) {
    LOG(WARNING) << "Failed to get the parent class type for parametering " << genericName;
    return nullptr;
  }
  auto args = std::make_shared<std::vector<std::shared_ptr<JavaValueType>>>();
  size_t pos = colon + 1;
  while (pos < text.size()) {
    // In "JX{java.util.Map:JX{java.util.List:java.lang.String,java.lang.Integer" the first
    // argument starts at 17. List has one type variable, so that argument ends at 51, before the
    // second comma-separated name, and java.lang.Integer, from 52 to 69, becomes Map's second
    // argument.
    const size_t end = argumentEnd(*this, text, pos);
    const std::string argName = end == std::string::npos ? std::string() : trimmed(text, pos, end);
    if (argName.empty()) {
      LOG(WARNING) << "Invalid child class name found for parametering " << genericName;
      return nullptr;
    }
    // An instanced argument is parsed again from its own text here; its generic class was already
    // imported while its extent was measured.
    auto arg = importType(std::make_shared<std::string>(argName));
    if (!arg) {
      LOG(WARNING) << "Failed to get the child class type for parametering " << genericName;
      return nullptr;
    }
    args->push_back(arg);
    pos = end;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    if (pos < text.size()) {
      if (text[pos] != ',') {
        LOG(WARNING) << "Invalid child class name found for parametering " << genericName;
        return nullptr;
      }
      ++pos;
      while (pos < text.size() && isBlank(text[pos])) ++pos;
    }
  }
  return generic->getClassOfType(args);
}

std::shared_ptr<JavaClass> JavaTypeRegistry::importClass(const char* name) {
  if (JniStrUtil::isEmpty(name)) return nullptr;
  auto type = importType(std::make_shared<std::string>(name));
  return type && type->isClass() ? type->getJavaClass() : nullptr;
}

// Unlike importClass, this doesn't load: a name that isn't registered gives null.
std::shared_ptr<JavaClass> JavaTypeRegistry::getClass(const std::shared_ptr<std::string>& name) const {
  auto type = checkType(name);
  return type && type->isClass() ? type->getJavaClass() : nullptr;
}

std::shared_ptr<std::string> JavaTypeRegistry::dumpJavaTypes() const {
  std::string text = "All the types loaded so far:\n";
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // toString() runs with the mutex held, so it must not call back into the registry's locking
    // methods.
    for (const auto& [name, type] : _types) text += std::string(JniStrUtil::toPrint(type->toString())) + "\n";
  }
  VLOG(99) << text;
  return std::make_shared<std::string>(text);
}
