/*
 * Exercises the reflection layer on a running virtual machine: types imported by name or built
 * from a generic class and its arguments, their fields and methods, and the wrappers for arrays,
 * boxes, buffers and collections. The fixtures share one type registry per process, and what is
 * registered there keeps its global references. The fixtures therefore register what they need
 * first and then take startGlobalRefs again, so that the inherited teardown measures the test body
 * alone. Most tests send native values into Java, read them back through the wrappers and compare.
 * The one test that needs an unfilled registry runs in a child process.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "javajni/java_array.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_byte_buffer.h"
#include "javajni/java_class.h"
#include "javajni/java_collection.h"
#include "javajni/java_object.h"
#include "javajni/java_object_array.h"
#include "javajni/java_prim_array.h"
#include "javajni/java_prim_box.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_util.h"
#include "javajni/java_value.h"
#include "javajni/java_value_type.h"
#include "javajni/paramed_class_info.h"
#include "jvm/jvm_harness.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<std::string> reflectStr(const char* s) { return std::make_shared<std::string>(s); }

std::shared_ptr<JavaValueTypeVec> typeArgs(std::initializer_list<std::shared_ptr<JavaValueType>> types) {
  return std::make_shared<JavaValueTypeVec>(types);
}

// Returns the first record with this name, so of several overloads only the first in the list is
// found. Null entries and entries without a name are passed over, and an absent name gives null,
// which is why callers check the result before using it.
template <class Record>
std::shared_ptr<Record> named(const std::vector<std::shared_ptr<Record>>& list, const char* name) {
  for (const auto& r : list) {
    if (r && r->name && *r->name == name) return r;
  }
  return nullptr;
}

// Everything the tests register keeps global references for the registry's life, so it is made
// before the test's count starts.
class JvmReflectTest : public JvmTest {
 protected:
  // The base SetUp comes first because it supplies env. A failed ASSERT returns from here at once,
  // and GoogleTest then skips the test body, so the tests can use these members without checking
  // them again.
  void SetUp() override {
    JvmTest::SetUp();
    registry = getTypeRegistry();
    registry->initBuiltinClasses();
    box = registry->importType(reflectStr("jnifixture.Box"));
    plain = registry->importType(reflectStr("jnifixture.Plain"));
    string = registry->importType(reflectStr("java.lang.String"));
    ASSERT_TRUE(box && plain && string);
    boxOfString = box->getClassOfType(typeArgs({string}));
    // An instanced name is written as the prefix JX{, the generic class, a colon and the arguments
    // separated by commas, with no closing brace. A wildcard argument such as
    // JXE?>java.lang.String prints as "? extends java.lang.String".
    listOfString = registry->importType(reflectStr("JX{java.util.List:java.lang.String"));
    ASSERT_TRUE(boxOfString && listOfString);
    boxOfList = box->getClassOfType(typeArgs({listOfString}));
    plainOfString = plain->getClassOfType(typeArgs({string}));
    listOfReaders = registry->importType(reflectStr("JX{java.util.List:JXE?>java.lang.String"));
    ASSERT_TRUE(boxOfList && plainOfString && listOfReaders);
    // The member lists are kept once built, as later tests see by comparing list pointers. Asking
    // for them here puts whatever references they hold into the baseline taken below.
    for (const auto& t : {box, boxOfString, boxOfList, plain, plainOfString}) {
      t->getJavaClass()->getClassInfo()->getFields(env);
      t->getJavaClass()->getClassInfo()->getMethods(env);
    }
    startGlobalRefs = GlobalRefPolicy::getCount();
  }

  std::shared_ptr<JavaTypeRegistry> registry;
  std::shared_ptr<JavaValueType> box, plain, string, boxOfString, listOfString, boxOfList, plainOfString, listOfReaders;
};

TEST_F(JvmReflectTest, ParameterisedClassBindsFieldsResultsAndParameters) {
  EXPECT_TRUE(boxOfString->isParamedClass());
  EXPECT_TRUE(boxOfString->isGenericClass());
  EXPECT_EQ(*boxOfString->getTypeName(), "JX{jnifixture.Box:java.lang.String");
  EXPECT_EQ(*boxOfString->getJavaClass()->toString(), "jnifixture.Box<java.lang.String>");
  // These are comparisons of pointers. The registry has one instance for each parameterised type,
  // so building it from arguments and importing it by name must both lead to the object the
  // fixture already holds.
  EXPECT_EQ(boxOfString->getClassGenericType(), box);
  EXPECT_EQ(registry->importType(reflectStr("JX{jnifixture.Box:java.lang.String")), boxOfString);
  EXPECT_EQ(box->getClassOfType(typeArgs({string})), boxOfString);

  auto generic = box->getJavaClass()->getClassInfo();
  auto info = std::dynamic_pointer_cast<ParamedClassInfo>(boxOfString->getJavaClass()->getClassInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->getGenericClassInfo(), generic);
  EXPECT_EQ(info->getParamedTypes(), nullptr);
  // The two levels answer differently: the value type still reports itself as generic above, while
  // its Java class does not. Code that wants to know whether arguments can still be given has to
  // ask the right one.
  EXPECT_FALSE(boxOfString->getJavaClass()->isGeneric());
  EXPECT_EQ(info->getDefaultConstructor(env), generic->getDefaultConstructor(env));
  // Java erases type arguments, so Box<String> and Box are one class at run time. The two infos
  // hold separate references to it, which is why the class is compared by object and not by
  // handle.
  EXPECT_TRUE(info->isSameClass(generic->getClass(), env));
  EXPECT_NE(info->getClass(), generic->getClass());  // a global reference of its own

  // Field name -> bound type name, bound value type (or null), still generic.
  struct FieldRow {
    const char* name;
    const char* typeName;
    std::shared_ptr<JavaValueType> type;
  };
  // A null type here means that only the name has been bound so far. The field "value" is the type
  // variable itself and takes the argument's type object at once, whereas "items" gets a name that
  // is imported on demand. The loop over these rows must therefore run before the javaTypeOf calls
  // below, which fill in the types.
  const FieldRow rows[] = {
      {"value", "java.lang.String", string},
      {"items", "JX{java.util.List:java.lang.String", nullptr},
      {"byName", "java.util.Map", nullptr},       // a plain class argument: not bound
      {"all", "[Ljava.lang.Object;", nullptr},     // generic array: not bound
      {"readers", "JX{java.util.List:JXE?>java.lang.String", nullptr},
      {"writers", "JX{java.util.List:JXE?<java.lang.String", nullptr},
      {"anything", "java.util.List", nullptr},     // unbounded wildcard: not bound
      {"count", "int", nullptr},
  };
  auto fields = info->getFields(env);
  auto genericFields = generic->getFields(env);
  ASSERT_EQ(fields->size(), genericFields->size());
  EXPECT_EQ(info->getFieldsCount(), genericFields->size());
  for (const auto& row : rows) {
    auto field = named(*fields, row.name);
    auto original = named(*genericFields, row.name);
    ASSERT_TRUE(field && original) << row.name;
    EXPECT_EQ(JniStrUtil::toPrint(field->typeName), std::string(row.typeName)) << row.name;
    EXPECT_EQ(field->type, row.type) << row.name;
    EXPECT_FALSE(field->isGeneric()) << row.name;
    // Binding changes the declared type only. The field ID is taken over from the generic class,
    // and it works for both because the run-time class is the same.
    EXPECT_EQ(field->fieldId, original->fieldId) << row.name;
    EXPECT_EQ(field->staticFlag, original->staticFlag) << row.name;
    // Only "count" shares its record with the generic class. The other rows get a copy, even where
    // the bound name is just the plain class, so filling in a type on the copy leaves the generic
    // record alone.
    EXPECT_EQ(field == original, std::string(row.name) == "count") << row.name;
  }
  // Bound names import on first use.
  auto items = named(*fields, "items");
  // The call imports the bound name and also stores the resulting type in the record, as the next
  // line checks on the same object.
  ASSERT_NE(javaTypeOf(*items), nullptr);
  EXPECT_EQ(items->type, listOfString);
  auto readers = named(*fields, "readers");
  ASSERT_NE(javaTypeOf(*readers), nullptr);
  EXPECT_EQ(readers->type, listOfReaders);
  EXPECT_EQ(*readers->type->getJavaClass()->toString(), "java.util.List<? extends java.lang.String>");

  auto methods = info->getMethods(env);
  auto genericMethods = generic->getMethods(env);
  ASSERT_EQ(methods->size(), genericMethods->size());
  auto get = named(*methods, "get");
  auto set = named(*methods, "set");
  auto size = named(*methods, "size");
  ASSERT_TRUE(get && set && size);
  EXPECT_EQ(*get->returnType.typeName, "java.lang.String");
  EXPECT_EQ(get->returnType.type, string);
  // For "get" only the result depends on the type variable, so the method record is new but its
  // parameter list is the very same object as in the generic class. A change to that list would
  // show in both.
  EXPECT_EQ(get->parameters, named(*genericMethods, "get")->parameters);  // shared: no generic parameter
  EXPECT_EQ(*set->returnType.typeName, "void");
  ASSERT_EQ(set->getParametersCount(), 1u);
  // "set" takes the type variable as its parameter, so it needs a list of its own with the bound
  // type. The parameter's name and the method ID carry over unchanged.
  EXPECT_NE(set->parameters, named(*genericMethods, "set")->parameters);
  EXPECT_EQ(*(*set->parameters)[0]->typeName, "java.lang.String");
  EXPECT_EQ(*(*set->parameters)[0]->name, "v");
  EXPECT_EQ(set->methodId, named(*genericMethods, "set")->methodId);
  // Neither the result nor a parameter of "size" is generic, so the whole record is shared and not
  // copied.
  EXPECT_EQ(size, named(*genericMethods, "size"));
  EXPECT_EQ(info->getMethodsCount(), genericMethods->size());

  // The bound members work on an instance: set("hello"), then get(0) and the field are strings.
  auto instance = boxOfString->getJavaClass()->newInstance(env);
  ASSERT_NE(instance, nullptr);
  jvalue arg;
  arg.l = env->NewStringUTF("hello");
  // A void method still gives a value object when it succeeds. Null is kept for failure, so
  // callers can test each invoke in the same way.
  EXPECT_NE(instance->invoke(env, set, &arg), nullptr);
  env->DeleteLocalRef(arg.l);
  jvalue index;
  index.i = 0;
  auto got = instance->invoke(env, get, &index);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->getType(), string);
  EXPECT_EQ(*got->toString(), "hello");
  auto value = instance->getField(env, named(*fields, "value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value->toString(), "hello");
  env->DeleteLocalRef(instance->leakJavaValue());  // borrowed under the no-op policy
}

TEST_F(JvmReflectTest, NestedArgumentsAndClassesWithoutGenericMembers) {
  EXPECT_EQ(*boxOfList->getJavaClass()->toString(), "jnifixture.Box<java.util.List<java.lang.String>>");
  auto fields = boxOfList->getJavaClass()->getClassInfo()->getFields(env);
  auto value = named(*fields, "value");
  ASSERT_NE(value, nullptr);
  // The argument may itself be parameterised: with List<String> for the type variable, "value"
  // takes that instanced name and the registered type object with it.
  EXPECT_EQ(*value->typeName, "JX{java.util.List:java.lang.String");
  EXPECT_EQ(value->type, listOfString);

  // No generic member: the generic class's own lists are handed out.
  auto plainInfo = plainOfString->getJavaClass()->getClassInfo();
  auto genericInfo = plain->getJavaClass()->getClassInfo();
  // The pointers are equal, so these lists belong to the generic class as well and must be treated
  // as read-only by whoever receives them.
  EXPECT_EQ(plainInfo->getFields(env), genericInfo->getFields(env));
  EXPECT_EQ(plainInfo->getMethods(env), genericInfo->getMethods(env));
}

// Instanced names among the arguments of an instanced name: each takes as many arguments as its
// generic class has type variables.
TEST_F(JvmReflectTest, NestedInstancedNamesImportByName) {
  auto items = named(*boxOfList->getJavaClass()->getClassInfo()->getFields(env), "items");
  ASSERT_NE(items, nullptr);
  // The field is a List of the type variable, which here stands for List<String>. Binding puts one
  // instanced name inside the other, and importing the result must read it back as a list of
  // lists.
  EXPECT_EQ(*items->typeName, "JX{java.util.List:JX{java.util.List:java.lang.String");
  ASSERT_NE(javaTypeOf(*items), nullptr);
  EXPECT_EQ(*items->type->getJavaClass()->toString(), "java.util.List<java.util.List<java.lang.String>>");
  EXPECT_EQ(items->type->getClassGenericType(), registry->getBuiltinType(BT_LIST));

  qvo::testing::LogCapture log;
  struct Row {
    const char* name;
    const char* printed;  // null: refused
  };
  // Nothing marks the end of an inner name, so the number of type variables does. In the first row
  // List takes one argument, String, and Integer therefore falls to Map, which needs two. The
  // second row ends in a comma and the third has spaces around an argument, and both are accepted.
  // The refused rows give too few or too many arguments, use a colon in place of a comma, name a
  // class that is not generic, or leave an argument empty.
  const Row rows[] = {
      {"JX{java.util.Map:JX{java.util.List:java.lang.String,java.lang.Integer",
       "java.util.Map<java.util.List<java.lang.String>, java.lang.Integer>"},
      {"JX{java.util.Map:java.lang.Integer,JX{java.util.List:java.lang.String,",
       "java.util.Map<java.lang.Integer, java.util.List<java.lang.String>>"},
      {"JX{java.util.Map: java.lang.String , JX{java.util.Map:java.lang.String,JX{java.util.List:java.lang.Integer",
       "java.util.Map<java.lang.String, java.util.Map<java.lang.String, java.util.List<java.lang.Integer>>>"},
      // A wildcard prints its bound by class name.
      {"JX{java.util.List:JXE?>JX{java.util.List:java.lang.String",
       "java.util.List<? extends JX{java.util.List:java.lang.String>"},
      {"JX{jnifixture.Box:JX{java.util.List:java.lang.String", "jnifixture.Box<java.util.List<java.lang.String>>"},
      {"JX{java.util.Map:JX{java.util.List:java.lang.String", nullptr},  // Map takes two
      {"JX{java.util.List:JX{java.util.List:java.lang.String,java.lang.Integer", nullptr},
      {"JX{java.util.List:JX{java.util.List:java.lang.String:java.lang.Integer", nullptr},
      {"JX{java.util.List:JX{java.lang.String:java.lang.Integer", nullptr},  // not generic
      {"JX{java.util.List:JX{java.util.List:", nullptr},
      {"JX{java.util.List:JX{java.util.List:,java.lang.String", nullptr},
      {"JX{java.util.List:java.lang.String:java.lang.Integer", nullptr},
  };
  for (const auto& row : rows) {
    auto type = registry->importType(reflectStr(row.name));
    if (row.printed == nullptr) {
      EXPECT_EQ(type, nullptr) << row.name;
      continue;
    }
    ASSERT_NE(type, nullptr) << row.name << "\n" << log.text();
    EXPECT_TRUE(type->isParamedClass()) << row.name;
    EXPECT_EQ(*type->getJavaClass()->toString(), row.printed) << row.name;
    // Importing the same spelling again must give the same instance, also for the rows with stray
    // spaces or a trailing comma.
    EXPECT_EQ(registry->importType(reflectStr(row.name)), type) << row.name;
  }
  // Row 4, counted from 0, is Box of List of String, which the fixture built from type objects and
  // not from a name. Both ways must meet in one instance. A row inserted above it shifts this
  // index.
  EXPECT_EQ(registry->importType(reflectStr(rows[4].name)), boxOfList);
  EXPECT_FALSE(env->ExceptionCheck());
  // The registry keeps the classes it registered (their global references) for its life.
  startGlobalRefs = GlobalRefPolicy::getCount();
}

TEST_F(JvmReflectTest, ArgumentsThatCannotParameterise) {
  qvo::testing::LogCapture log;
  auto intType = registry->getBuiltinType(BT_INT_PRIM);
  struct Row {
    std::shared_ptr<JavaValueType> generic;
    std::shared_ptr<JavaValueTypeVec> args;
    const char* warning;
  };
  // The rows give one argument too many, a primitive, which Java does not allow as a type
  // argument, and a class without type variables. The log gathers messages over the whole test,
  // but the three warnings differ, so an earlier row cannot satisfy a later check.
  const Row rows[] = {
      {box, typeArgs({string, string}), "Invalid parameter types given, number mismatching for jnifixture.Box"},
      {box, typeArgs({intType}), "Making instanced class name failed"},
      {string, typeArgs({string}), "Not a generic Java class java.lang.String"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.generic->getClassOfType(row.args), nullptr) << row.warning;
    EXPECT_TRUE(log.contains(row.warning)) << row.warning << "\n" << log.text();
  }
  EXPECT_FALSE(box->getJavaClass()->canParameterize(typeArgs({intType})));
  EXPECT_TRUE(box->getJavaClass()->canParameterize(typeArgs({string})));
  // The count of arguments is also checked when the type comes from a name. Box has one type
  // variable, so two strings are refused here as they were in the first row.
  EXPECT_EQ(registry->importType(reflectStr("JX{jnifixture.Box:java.lang.String,java.lang.String")), nullptr);
}

TEST_F(JvmReflectTest, ParametersAcceptByNameOrClass) {
  auto integer = registry->getBuiltinType(BT_INT);
  auto intType = registry->getBuiltinType(BT_INT_PRIM);
  auto object = registry->getBuiltinType(BT_OBJECT);
  struct Row {
    const char* declared;
    std::shared_ptr<JavaValueType> offered;
    bool accepted;
  };
  // There is no boxing in either direction: int does not accept Integer, nor Integer int. Between
  // classes the declared type must be the same or a supertype, so Object takes String but String
  // does not take Object.
  const Row rows[] = {
      {"int", intType, true},        {"int", integer, false},        {"java.lang.Integer", intType, false},
      {"java.lang.Object", string, true}, {"java.lang.String", object, false}, {"java.lang.Integer", integer, true},
  };
  for (const auto& row : rows) {
    // The parameter is given only the name of its type, so isAssignableFrom has to find its answer
    // from that name and the offered type.
    JavaParameterInfo parameter(reflectStr("x"), reflectStr(row.declared));
    EXPECT_EQ(parameter.isAssignableFrom(row.offered), row.accepted)
        << row.declared << " <- " << *row.offered->getTypeName();
  }
  JavaParameterInfo items(reflectStr("items"), reflectStr("java.util.List"));
  // The flag chooses between the short class name and the full one. Despite its name,
  // getSimpleName gives the declared type with its package.
  EXPECT_EQ(*items.toString(false), "List items");
  EXPECT_EQ(*items.toString(true), "java.util.List items");
  EXPECT_EQ(*items.getSimpleName(), "java.util.List");
  // There is no generic text until paramedType is set. With "T" in place the same parameter reads
  // "T items".
  EXPECT_EQ(items.toStringGeneric(), nullptr);
  items.paramedType = reflectStr("T");
  EXPECT_EQ(*items.toStringGeneric(), "T items");
}

TEST_F(JvmReflectTest, BuiltinClassesAreTheRegistrySlots) {
  struct Row {
    BuiltinType kind;
    std::shared_ptr<JavaValueType> type;
    std::shared_ptr<JavaClass> cls;
    const char* name;
  };
  // Each row asks the accessor for the type and the class, and the loop then checks that both are
  // the objects held in the registry's slot for that kind. A second instance of, say, the Integer
  // class would show as a different pointer.
  const Row rows[] = {
      {BT_BOOLEAN, JavaBooleanClass::theType(env), JavaBooleanClass::theClass(env), "java.lang.Boolean"},
      {BT_BYTE, JavaByteClass::theType(env), JavaByteClass::theClass(env), "java.lang.Byte"},
      {BT_CHAR, JavaCharacterClass::theType(env), JavaCharacterClass::theClass(env), "java.lang.Character"},
      {BT_SHORT, JavaShortClass::theType(env), JavaShortClass::theClass(env), "java.lang.Short"},
      {BT_INT, JavaIntegerClass::theType(env), JavaIntegerClass::theClass(env), "java.lang.Integer"},
      {BT_LONG, JavaLongClass::theType(env), JavaLongClass::theClass(env), "java.lang.Long"},
      {BT_FLOAT, JavaFloatClass::theType(env), JavaFloatClass::theClass(env), "java.lang.Float"},
      {BT_DOUBLE, JavaDoubleClass::theType(env), JavaDoubleClass::theClass(env), "java.lang.Double"},
      {BT_BOOLEAN_ARRAY, JavaBooleanArrayClass::theType(env), JavaBooleanArrayClass::theClass(env), "[Z"},
      {BT_BYTE_ARRAY, JavaByteArrayClass::theType(env), JavaByteArrayClass::theClass(env), "[B"},
      {BT_CHAR_ARRAY, JavaCharacterArrayClass::theType(env), JavaCharacterArrayClass::theClass(env), "[C"},
      {BT_SHORT_ARRAY, JavaShortArrayClass::theType(env), JavaShortArrayClass::theClass(env), "[S"},
      {BT_INT_ARRAY, JavaIntegerArrayClass::theType(env), JavaIntegerArrayClass::theClass(env), "[I"},
      {BT_LONG_ARRAY, JavaLongArrayClass::theType(env), JavaLongArrayClass::theClass(env), "[J"},
      {BT_FLOAT_ARRAY, JavaFloatArrayClass::theType(env), JavaFloatArrayClass::theClass(env), "[F"},
      {BT_DOUBLE_ARRAY, JavaDoubleArrayClass::theType(env), JavaDoubleArrayClass::theClass(env), "[D"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.type, nullptr);
    EXPECT_EQ(row.type, registry->getBuiltinType(row.kind));
    EXPECT_EQ(row.type->getBuiltinType(), row.kind);
    EXPECT_EQ(row.cls, row.type->getJavaClass());
    EXPECT_EQ(*row.cls->getClassName(), row.name);
    EXPECT_NE(row.cls->getClass(), nullptr);
    // The look-up by name reaches the built-in type only if the name was not imported as a plain
    // class before. The child-process test below covers that other order.
    EXPECT_EQ(registry->checkType(reflectStr(row.name)), row.type);
  }
  // The primitive's array type is the built-in array class.
  EXPECT_EQ(registry->getBuiltinType(BT_INT_PRIM)->getArrayType(), JavaIntegerArrayClass::theType(env));
  EXPECT_EQ(registry->importType(reflectStr("[Z")), JavaBooleanArrayClass::theType(env));
}

// A plain import of java.lang.Boolean before the built-in class is first asked for. The slots of
// this process are filled by earlier tests, so the sequence runs in a child process of its own
// (a fresh virtual machine and registry); each failed check exits with its own code.
int importBeforeBuiltinInChild() {
  JNIEnv* env = harnessMainEnv();
  auto registry = getTypeRegistry();
  // The sequence means something only while Boolean's slot is still empty. main() asks for the
  // object and string classes and the primitive types but not for Boolean; adding it there would
  // end this check with code 2.
  if (!registry || registry->getBuiltinType(BT_BOOLEAN) != nullptr) return 2;
  qvo::testing::LogCapture log;
  auto plain = registry->importType(reflectStr("java.lang.Boolean"));
  // The plain import is an ordinary class entry, of kind BT_CLASS, and it must not fill the
  // Boolean slot as a side effect.
  if (!plain || plain->getBuiltinType() != BT_CLASS || registry->getBuiltinType(BT_BOOLEAN) != nullptr) return 3;
  auto first = JavaBooleanClass::theType(env);
  if (!log.contains("Already registered type:java.lang.Boolean")) return 4;
  // The first accessor call already answers the built-in instance, never the plain entry.
  if (!first || first == plain || first != registry->getBuiltinType(BT_BOOLEAN)) return 5;
  if (first->getBuiltinType() != BT_BOOLEAN) return 6;
  auto cls = JavaBooleanClass::theClass(env);
  if (!cls || cls != first->getJavaClass()) return 7;
  // A round trip shows that the class from the slot can really box and unbox, which the pointer
  // checks above do not prove. The native value starts as false, so reading true cannot be a
  // leftover.
  jobject boxed = cls->toJava(true, env);
  JavaBooleanClass::T back{};
  if (boxed == nullptr || !cls->toNative(boxed, back, env) || !back) return 7;
  env->DeleteLocalRef(boxed);
  // The name map keeps the earlier registration.
  if (registry->checkType(reflectStr("java.lang.Boolean")) != plain) return 8;
  // No environment is passed, so the accessors have to answer from what they already hold, and
  // with the same instances.
  if (JavaBooleanClass::theType(nullptr) != first || JavaBooleanClass::theClass(nullptr) != cls) return 9;
  if (env->ExceptionCheck()) return 10;
  return 0;
}

TEST(JvmReflectBuiltinDeathTest, PlainImportBeforeTheFirstAccessor) {
  // A fresh process started from the test program, not a fork of one that runs a virtual machine.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the threadsafe style GoogleTest starts the program again and runs only this statement's
  // test there, so main() creates a new virtual machine. _Exit ends the child without running
  // destructors for static objects, and exit code 0 means that each check passed.
  EXPECT_EXIT(std::_Exit(importBeforeBuiltinInChild()), ::testing::ExitedWithCode(0), "");
}

// ---- primitive arrays --------------------------------------------------------------------------

class JvmReflectArrayTest : public JvmTest {
 protected:
  // Registering the built-in classes may add global references, and which test does so first
  // depends on the order of the run. Taking the count again afterwards makes the tests independent
  // of that order.
  void SetUp() override {
    JvmTest::SetUp();
    getTypeRegistry()->initBuiltinClasses();
    startGlobalRefs = GlobalRefPolicy::getCount();
  }

  // One member: a run of three made into a Java array, read and written by element and region.
  template <class Traits>
  void checkMember(const typename Traits::Container& three, typename Traits::T other) {
    using Class = JavaPrimArrayClassOf<Traits>;
    using Array = JavaPrimArrayOf<Traits>;
    using T = typename Traits::T;
    SCOPED_TRACE(Traits::kName);
    auto cls = Class::theClass(env);
    ASSERT_NE(cls, nullptr);
    // wrap returns a general array wrapper. The cast checks that it made the wrapper of this
    // element type and gives access to the typed overloads used below.
    auto array = std::dynamic_pointer_cast<Array>(cls->wrap(three, env));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->getLength(env), 3);
    EXPECT_TRUE(env->IsInstanceOf(array->getJavaValue(), cls->getClass()));

    typename Traits::Container all;
    ASSERT_TRUE(array->getArrayRegion(0, all, env));
    EXPECT_EQ(all, three);
    T element = other;
    EXPECT_TRUE(array->getArrayElement(2, element, env));
    EXPECT_EQ(element, three[2]);
    element = other;
    // A failed read must leave the caller's variable alone: element still holds "other" after both
    // calls, which differs from the values a stray read would bring.
    EXPECT_FALSE(array->getArrayElement(3, element, env));  // past the end: unchanged
    EXPECT_FALSE(array->getArrayElement(-1, element, env));
    EXPECT_EQ(element, other);
    // The Java array is now {other, three[1], three[2]}. The expected runs below build on this, so
    // the order of the writes in this method matters.
    EXPECT_TRUE(array->setArrayElement(0, other, env));

    // Region reads size the run to what is left; writes stop at the end.
    typename Traits::Container tail(10, three[0]);
    // The container is set to the number of elements left: ten long before the call, it comes back
    // with 3 - 1 = 2.
    ASSERT_TRUE(array->getArrayRegion(1, tail, env));
    EXPECT_EQ(tail, typename Traits::Container(three.begin() + 1, three.end()));
    typename Traits::Container longer{three[2], three[2], three[2]};
    // Three values are offered at index 1 but only two places remain, so the third is dropped and
    // the call still succeeds. The array becomes {other, three[2], three[2]}.
    ASSERT_TRUE(array->setArrayRegion(1, longer, env));
    ASSERT_TRUE(array->getArrayRegion(0, all, env));
    EXPECT_EQ(all, (typename Traits::Container{other, three[2], three[2]}));

    // Starts past the end or before the start transfer nothing and leave nothing pending.
    typename Traits::Container untouched{three[1]};
    // Start 3 equals the length, so there is nothing left to transfer, and that counts as a
    // failure too. The smallest int is listed because 3 minus that number does not fit in an int,
    // which a careless range check would get wrong.
    for (int start : {3, 4, -1, std::numeric_limits<int>::min()}) {
      EXPECT_FALSE(array->getArrayRegion(start, untouched, env)) << start;
      EXPECT_FALSE(array->setArrayRegion(start, longer, env)) << start;
      EXPECT_FALSE(env->ExceptionCheck()) << start;
    }
    EXPECT_EQ(untouched, typename Traits::Container{three[1]});

    // Through values and runs: the union member of the element type, the run of the member's kind.
    JavaValue value(nullptr);
    // The value has no type of its own, so the array's element type alone decides which union
    // member is read or written.
    Traits::member(value.primValue()) = three[1];
    EXPECT_TRUE(array->setArrayElement(2, value, env));
    Traits::member(value.primValue()) = other;
    EXPECT_TRUE(array->getArrayElement(2, value, env));
    EXPECT_EQ(Traits::member(value.primValue()), three[1]);
    typename Traits::Container viaRun;
    // The run is a kind tag and a pointer to the container, not a copy. The container must outlive
    // the run, and the tag must tell its real type. After the write of three[1] at index 2 the
    // array reads {other, three[2], three[1]}.
    VectorValue run{Traits::kKind, &viaRun};
    EXPECT_TRUE(array->getArrayRegion(0, run, env));
    EXPECT_EQ(viaRun, (typename Traits::Container{other, three[2], three[1]}));
    // Picks a kind that differs from the member's own: longs for the int array, ints for the
    // others. The pointer still leads to a container of the real type, so the refusal has to come
    // from the tag before the data is touched.
    VectorValue wrongKind{Traits::kKind == VectorValue::kInts ? VectorValue::kLongs : VectorValue::kInts, &viaRun};
    EXPECT_FALSE(array->getArrayRegion(0, wrongKind, env));
    EXPECT_EQ(cls->wrap(wrongKind, env), nullptr);

    // An empty run makes an empty Java array.
    auto empty = std::dynamic_pointer_cast<Array>(cls->wrap(typename Traits::Container{}, env));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getLength(env), 0);
    // In an empty array index 0 is already the end, so even a read from the start fails, as start
    // 3 did in an array of three.
    EXPECT_FALSE(empty->getArrayRegion(0, all, env));
    EXPECT_FALSE(empty->setArrayElement(0, other, env));

    // The wrapper of a null reference holds nothing.
    auto none = Array::makeLocal(nullptr, env);
    // A null reference gives a usable wrapper and not a null pointer, so callers must ask isNull
    // to learn that no array is there.
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isNull());
    EXPECT_EQ(*none->toString(), "JavaNull");
  }
};

TEST_F(JvmReflectArrayTest, EightArraysReadAndWrittenByElementAndRegion) {
  // The second argument is the value that checkMember writes over an element. It must differ from
  // the three initial values, or a write that did nothing would go unnoticed.
  checkMember<JniBooleanArrayTraits>({1, 0, 1}, 0);
  // The byte array's container is a string, built with an explicit length. The byte 0x80 is -128
  // in Java, so the run covers both ends of the signed range.
  checkMember<JniByteArrayTraits>(std::string("\x01\x80\x7f", 3), 'z');
  checkMember<JniCharArrayTraits>({'h', 0xFFFF, 0}, 'i');
  checkMember<JniShortArrayTraits>({-32768, 32767, 5}, -1);
  checkMember<JniIntArrayTraits>({1, 2, 3}, std::numeric_limits<int32_t>::min());
  checkMember<JniLongArrayTraits>({std::numeric_limits<int64_t>::min(), 0, std::numeric_limits<int64_t>::max()}, 42);
  checkMember<JniFloatArrayTraits>({1.5f, -0.25f, 1e30f}, 7.0f);
  checkMember<JniDoubleArrayTraits>({2.5, -1e300, 0.125}, 9.0);
}

TEST_F(JvmReflectArrayTest, TextForms) {
  auto booleans = JavaBooleanArrayClass::theClass(env)->wrap(std::vector<uint8_t>{1, 0, 2}, env);
  // In a boolean array only the lowest bit counts, so the 2 reads as false. Booleans are joined by
  // commas and the numeric arrays by single spaces.
  EXPECT_EQ(*booleans->toString(), "[true, false, false]");
  EXPECT_EQ(*JavaCharacterArrayClass::theClass(env)->wrap(std::vector<uint16_t>{'h', 'i'}, env)->toString(), "[104 105]");
  EXPECT_EQ(*JavaIntegerArrayClass::theClass(env)->wrap(std::vector<int32_t>{1, 2, 3}, env)->toString(), "[1 2 3]");
  EXPECT_EQ(*JavaDoubleArrayClass::theClass(env)->wrap(std::vector<double>{0.5, 1.0 / 3}, env)->toString(),
            "[0.5 0.333333]");
  // An empty numeric array has no text at all and gives null, so the result must be checked before
  // it is used. A byte array prints its size instead of its content, and so has text even when
  // empty.
  EXPECT_EQ(JavaIntegerArrayClass::theClass(env)->wrap(std::vector<int32_t>{}, env)->toString(), nullptr);
  EXPECT_EQ(*JavaByteArrayClass::theClass(env)->wrap(std::string(), env)->toString(), "0 bytes");
  auto bytes = std::dynamic_pointer_cast<JavaByteArray>(JavaByteArrayClass::theClass(env)->wrap(std::string(16, 'x'), env));
  EXPECT_EQ(*bytes->toString(), "16 bytes");
  std::string tail;
  ASSERT_TRUE(bytes->getArrayRegion(4, tail, env));
  // Reading from index 4 leaves 16 - 4 = 12 bytes, and the string is resized to that.
  EXPECT_EQ(tail, std::string(12, 'x'));
  std::vector<char> chars{'a', 'b'};
  VectorValue charRun{VectorValue::kChars8, &chars};
  auto fromChars = std::dynamic_pointer_cast<JavaByteArray>(JavaByteArrayClass::theClass(env)->wrap(charRun, env));
  ASSERT_NE(fromChars, nullptr);
  ASSERT_TRUE(fromChars->getArrayRegion(0, tail, env));
  EXPECT_EQ(tail, "ab");
  EXPECT_FALSE(fromChars->getArrayRegion(0, charRun, env));  // runs of a byte array are byte strings
}

TEST_F(JvmReflectArrayTest, ArraysAsValuesOfTheirRunTimeType) {
  auto registry = getTypeRegistry();
  auto intArray = registry->getBuiltinType(BT_INT_ARRAY);
  std::vector<int32_t> ints{4, 5, 6};
  VectorValue run{VectorValue::kInts, &ints};
  auto value = intArray->wrapVector(run);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->isPrimArray());
  int length = 0;
  ASSERT_TRUE(value->getArrayLength(length));
  EXPECT_EQ(length, 3);
  // The receiving value is given the element's primitive type. Index 1 of {4, 5, 6} then puts 5
  // into its int member.
  JavaValue element(registry->getBuiltinType(BT_INT_PRIM));
  ASSERT_TRUE(value->getArrayElement(1, element));
  EXPECT_EQ(element.getPrimValue().i, 5);

  // As java.lang.Object, unwrapped to int[] with a primitive-array wrapper of its own.
  auto object = registry->getBuiltinType(BT_OBJECT);
  // The second wrapper gets a new local reference, because the first still holds its own and one
  // reference must not belong to both.
  auto asObject = object->wrapJavaObject(env->NewLocalRef(value->getJavaObject()->getJavaValue()));
  ASSERT_NE(asObject, nullptr);
  auto real = object->unwrap(asObject);
  ASSERT_NE(real, nullptr);
  // The declared type is Object, so unwrap has to look at the object's run-time class. It finds
  // the built-in int[] type and makes a wrapper that can read regions again, which the Object
  // wrapper was not declared for.
  EXPECT_EQ(real->getType(), intArray);
  EXPECT_NE(std::dynamic_pointer_cast<JavaIntegerArray>(real->getJavaObject()), nullptr);
  std::vector<int32_t> back;
  VectorValue backRun{VectorValue::kInts, &back};
  ASSERT_TRUE(real->getArrayRegion(0, backRun));
  EXPECT_EQ(back, ints);
  EXPECT_EQ(registry->getBuiltinType(BT_LONG_PRIM)->getArrayType(), registry->getBuiltinType(BT_LONG_ARRAY));
}

// ---- boxed primitives ----------------------------------------------------------------------------

class JvmReflectBoxTest : public JvmReflectArrayTest {
 protected:
  void SetUp() override {
    JvmReflectArrayTest::SetUp();
    // The process's boxes of true and false are global references kept for its life.
    JavaBooleanClass::trueValue(env);
    JavaBooleanClass::falseValue(env);
    startGlobalRefs = GlobalRefPolicy::getCount();
  }
  // Boxes a value, checks the Java class of the box, unboxes it and compares. The native result
  // starts at zero, and the box is a local reference that has to be deleted here.
  template <class Traits>
  void roundTrip(typename Traits::T value) {
    auto cls = JavaPrimBoxClassOf<Traits>::theClass(env);
    ASSERT_NE(cls, nullptr) << Traits::kJavaClassName;
    jobject box = cls->toJava(value, env);
    ASSERT_NE(box, nullptr) << Traits::kJavaClassName;
    EXPECT_TRUE(env->IsInstanceOf(box, cls->getClass()));
    typename Traits::T back{};
    ASSERT_TRUE(cls->toNative(box, back, env)) << Traits::kJavaClassName;
    // Plain equality is not enough for floating point: NaN is not equal to itself, and -0.0 equals
    // 0.0. The NaN state and the sign bit are therefore compared first, and the value only where
    // it is a number.
    if constexpr (std::is_floating_point_v<typename Traits::T>) {
      EXPECT_EQ(std::isnan(back), std::isnan(value)) << Traits::kJavaClassName;
      EXPECT_EQ(std::signbit(back), std::signbit(value)) << Traits::kJavaClassName;
      if (!std::isnan(value)) {
        EXPECT_EQ(back, value) << Traits::kJavaClassName;
      }
    } else {
      EXPECT_EQ(back, value) << Traits::kJavaClassName;
    }
    env->DeleteLocalRef(box);
  }
};

TEST_F(JvmReflectBoxTest, ValueOfAndBackKeepsEveryExtreme) {
  for (bool v : {true, false}) roundTrip<JniBooleanBoxTraits>(v);
  for (int8_t v : {int8_t{-128}, int8_t{-1}, int8_t{127}}) roundTrip<JniByteBoxTraits>(v);
  // A Java char is unsigned. 0xFFFF must come back as 65535, which a step through a signed 16-bit
  // type would turn into -1.
  for (uint16_t v : {uint16_t{0}, uint16_t{0xFFFF}}) roundTrip<JniCharBoxTraits>(v);
  for (int16_t v : {int16_t{-32768}, int16_t{32767}}) roundTrip<JniShortBoxTraits>(v);
  for (int32_t v : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    roundTrip<JniIntBoxTraits>(v);
  }
  for (int64_t v : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    roundTrip<JniLongBoxTraits>(v);
  }
  // The smallest denormal would come back as 0 if it were flushed on the way, and -0.0 would lose
  // its sign.
  for (float v : {1.5f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::denorm_min()}) {
    roundTrip<JniFloatBoxTraits>(v);
  }
  for (double v : {-0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::lowest(),
                   std::numeric_limits<double>::denorm_min()}) {
    roundTrip<JniDoubleBoxTraits>(v);
  }
}

TEST_F(JvmReflectBoxTest, BoxedValuesAndTheProcessBooleans) {
  auto registry = getTypeRegistry();
  jobject trueBox = JavaBooleanClass::trueValue(env);
  jobject falseBox = JavaBooleanClass::falseValue(env);
  ASSERT_TRUE(trueBox && falseBox);
  // After the first call the box is kept for the process, so it can be had without an environment,
  // and it must be the same handle.
  EXPECT_EQ(JavaBooleanClass::trueValue(nullptr), trueBox);
  EXPECT_FALSE(env->IsSameObject(trueBox, falseBox));
  EXPECT_EQ(env->GetObjectRefType(trueBox), JNIGlobalRefType);

  // Any non-zero first byte boxes to the canonical true.
  auto booleanType = registry->getBuiltinType(BT_BOOLEAN);
  PrimValue prim{};
  // A box treats a 2 differently from the boolean array above: there only the lowest bit counts
  // and 2 is false, here it is true.
  prim.z = 2;
  auto boxed = booleanType->wrapPrimBox(prim);
  ASSERT_NE(boxed, nullptr);
  EXPECT_EQ(boxed->getType(), booleanType);
  // Comparing by object shows that the existing box of true is reused and no new Boolean is made.
  // The wrapper built from false below is held to the same rule.
  EXPECT_TRUE(env->IsSameObject(boxed->getJavaObject()->getJavaValue(), trueBox));
  auto falseWrapper = JavaBoolean::makeLocal(env, false);
  ASSERT_NE(falseWrapper, nullptr);
  EXPECT_TRUE(env->IsSameObject(falseWrapper->getJavaValue(), falseBox));

  // The one value is reused for several kinds. The type that boxes it decides which member is
  // read, so the member set last has to match the next call.
  prim.c = 0xFFFF;
  auto character = registry->getBuiltinType(BT_CHAR)->wrapPrimBox(prim);
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(*character->toString(), "\xEF\xBF\xBF");  // U+FFFF, not -1
  prim.f = 1.5f;
  EXPECT_EQ(*registry->getBuiltinType(BT_FLOAT)->wrapPrimBox(prim)->toString(), "1.5");
  prim.j = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(*registry->getBuiltinType(BT_LONG)->wrapPrimBox(prim)->toString(), "-9223372036854775808");

  // A boxed value as java.lang.Object unwraps to its box type.
  auto object = registry->getBuiltinType(BT_OBJECT);
  // The class of the object decides here as well: a Character held as an Object comes back with
  // the character box type.
  auto real = object->unwrap(object->wrapJavaObject(env->NewLocalRef(character->getJavaObject()->getJavaValue())));
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->getType(), registry->getBuiltinType(BT_CHAR));

  qvo::testing::LogCapture log;
  // String is a built-in type but not the box of a primitive, so the request is refused with null
  // and a log line that names the kind.
  EXPECT_EQ(registry->getBuiltinType(BT_STRING)->wrapPrimBox(prim), nullptr);
  EXPECT_TRUE(log.contains("Wrapping primitive box failed for type:BT_STRING"));
  auto none = JavaInteger::makeLocal(nullptr, env);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(*none->toString(), "JavaNull");
}

// ---- byte buffers --------------------------------------------------------------------------------

class JvmReflectBufferTest : public JvmReflectArrayTest {
 protected:
  // Asks the Java buffer itself for its position or limit. The native record could be right while
  // the Java side was not updated, so the tests need this second source.
  jint callInt(jobject buffer, const char* name) {
    jclass cls = env->GetObjectClass(buffer);
    jint v = env->CallIntMethod(buffer, env->GetMethodID(cls, name, "()I"));
    EXPECT_FALSE(env->ExceptionCheck());
    env->DeleteLocalRef(cls);
    return v;
  }
};

TEST_F(JvmReflectBufferTest, CapacityLimitsAndAllocationFailure) {
  qvo::testing::LogCapture log;
  JavaByteBuffer tooLarge(JniRefPolicy::LOCAL);
  // 2147483648 is 2^31, one more than the largest Java int, the parameter type of allocateDirect.
  // The next capacity, 2147483647, passes the range check and is refused only by Java.
  EXPECT_FALSE(tooLarge.initWith(uint64_t{2147483648ULL}, env));
  EXPECT_TRUE(log.contains("Buffer capacity overflow with 2147483648"));
  EXPECT_FALSE(log.contains("error during allocateDirect"));  // no Java call
  JavaByteBuffer largest(JniRefPolicy::LOCAL);
  EXPECT_FALSE(largest.initWith(uint64_t{2147483647ULL}, env));  // above the harness's direct-memory limit
  EXPECT_TRUE(log.contains("error during allocateDirect"));
  EXPECT_TRUE(log.contains("OutOfMemoryError"));
  // The OutOfMemoryError has been logged and must also have been cleared, because a pending
  // exception would spoil the JNI calls that follow.
  EXPECT_FALSE(env->ExceptionCheck());
  EXPECT_EQ(JavaByteBuffer::wrap(nullptr, env), nullptr);
}

TEST_F(JvmReflectBufferTest, DirectBuffersAreReadWithoutACopyAndHeapBuffersHaveNoAddress) {
  // The text has 15 characters and its terminating zero makes 16, the limit and capacity expected
  // below. The Java buffer uses this memory directly, so the array must live as long as the buffer
  // is used.
  char storage[16] = "direct storage.";
  jobject direct = env->NewDirectByteBuffer(storage, sizeof storage);
  auto wrapped = JavaByteBuffer::wrap(direct, env);
  ASSERT_NE(wrapped, nullptr);
  const auto& record = *wrapped->getByteBuffer();
  EXPECT_EQ(record._buf, storage);
  EXPECT_EQ(record._position, 0u);
  EXPECT_EQ(record._limit, 16u);
  EXPECT_EQ(record._capacity, 16);
  EXPECT_TRUE(wrapped->syncToJavaValue(env));  // already the Java storage: nothing to copy
  wrapped.reset();
  env->DeleteLocalRef(direct);  // borrowed, not deleted by the wrapper

  jclass byteBuffer = env->FindClass("java/nio/ByteBuffer");
  jobject heap = env->CallStaticObjectMethod(byteBuffer, env->GetStaticMethodID(byteBuffer, "allocate",
                                                                                "(I)Ljava/nio/ByteBuffer;"), 8);
  ASSERT_FALSE(env->ExceptionCheck());
  auto onHeap = JavaByteBuffer::make(JniRefPolicy::LOCAL, heap, env);
  ASSERT_NE(onHeap, nullptr);
  // A heap buffer keeps its bytes in a Java array, and JNI then reports a null address and a
  // capacity of -1. The limit of 8 is still known, so a limit alone does not mean that the bytes
  // can be reached.
  EXPECT_EQ(onHeap->getByteBuffer()->_buf, nullptr);
  EXPECT_EQ(onHeap->getByteBuffer()->_capacity, -1);
  EXPECT_EQ(onHeap->getByteBuffer()->_limit, 8u);
  // With no address there is nowhere to copy to, so the sync must report failure.
  EXPECT_FALSE(onHeap->syncToJavaValue(env));
  env->DeleteLocalRef(byteBuffer);
}

TEST_F(JvmReflectBufferTest, NativeBytesAreCopiedOnceAndRecordsThatDoNotFitAreRefused) {
  auto bytes = std::make_shared<std::string>("0123456789");
  auto made = JavaByteBuffer::make(JniRefPolicy::LOCAL, bytes, env);
  ASSERT_NE(made, nullptr);
  jobject java = made->getJavaValue();
  ASSERT_EQ(env->GetDirectBufferCapacity(java), 10);
  // The bytes are read straight from the Java buffer's memory. The pointer is used again after
  // each sync below to see whether that memory changed.
  auto* javaBytes = static_cast<char*>(env->GetDirectBufferAddress(java));
  EXPECT_EQ(std::string(javaBytes, 10), *bytes);
  EXPECT_EQ(callInt(java, "position"), 0);
  EXPECT_EQ(callInt(java, "limit"), 10);
  EXPECT_EQ(made->getByteBuffer()->_buf, bytes->data());  // the record still describes the caller's bytes

  // Position above limit, and a span larger than the Java buffer: refused, nothing copied.
  std::string other(32, 'x');
  // The first record has limit 2 and position 5; the second spans 20 bytes, while the Java buffer
  // holds 10. The source string is 32 long, so the bytes are really there and the refusal is about
  // the target's size.
  for (auto record : {std::make_shared<ByteBuffer>(other.data(), 2, 5), std::make_shared<ByteBuffer>(other.data(), 20)}) {
    made->setByteBuffer(record);
    EXPECT_FALSE(made->syncToJavaValue(env)) << record->_limit << " " << record->_position;
    EXPECT_EQ(std::string(javaBytes, 10), *bytes);
  }
  // Ten bytes fill the Java buffer exactly, the largest record that still fits.
  made->setByteBuffer(std::make_shared<ByteBuffer>(other.data(), 10));
  EXPECT_TRUE(made->syncToJavaValue(env));
  EXPECT_EQ(std::string(javaBytes, 10), std::string(10, 'x'));
  EXPECT_EQ(callInt(java, "limit"), 10);

  // Re-reading takes the Java buffer's own storage.
  ASSERT_TRUE(made->syncFromJavaValue(env));
  // The record has changed sides: it described the caller's bytes before and now points into the
  // Java buffer. Its address is therefore good only while that buffer lives.
  EXPECT_EQ(made->getByteBuffer()->_buf, javaBytes);
  EXPECT_EQ(made->getByteBuffer()->_capacity, 10);
}

// ---- object access -------------------------------------------------------------------------------

TEST_F(JvmReflectArrayTest, InstanceFieldsOfEveryTypeAndThrowingMethods) {
  auto registry = getTypeRegistry();
  auto fieldsType = registry->importType(reflectStr("jnifixture.Fields"));
  auto failingType = registry->importType(reflectStr("jnifixture.Failing"));
  ASSERT_TRUE(fieldsType && failingType);
  auto info = fieldsType->getJavaClass()->getClassInfo();
  startGlobalRefs = GlobalRefPolicy::getCount();
  auto object = fieldsType->wrapJavaObject(info->newRawInstance(env));
  ASSERT_NE(object, nullptr);

  // Field, its initial value's text, the value written, its text read back.
  jvalue written[9];
  // The order of this array, of the names below and of the cases in the switch is the same and has
  // to stay so: index 3, for example, is the float field "f" in all three.
  written[0].i = std::numeric_limits<int32_t>::min();
  written[1].s = -7;
  written[2].z = JNI_FALSE;
  written[3].f = -0.5f;
  written[4].d = 1e300;
  written[5].l = env->NewStringUTF("from native");
  written[6].b = 127;
  written[7].c = 'A';
  written[8].j = std::numeric_limits<int64_t>::min();
  const char* names[] = {"i", "s", "z", "f", "d", "text", "b", "c", "j"};
  auto fields = info->getFields(env);
  for (size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(names[k]);
    auto field = named(*fields, names[k]);
    ASSERT_NE(field, nullptr);
    // The value read before the write is examined only after it, in the switch. It must still show
    // the old content, so getField has to hand out a copy and not a view of the field.
    auto before = object->getField(env, field);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(object->setField(env, field, written[k]), nullptr);
    auto after = object->getField(env, field);
    ASSERT_NE(after, nullptr);
    jvalue read{};
    after->getJniValue(read);
    switch (k) {
      case 0: EXPECT_EQ(read.i, written[0].i); EXPECT_EQ(before->getPrimValue().i, 1); break;
      case 1: EXPECT_EQ(read.s, -7); EXPECT_EQ(before->getPrimValue().s, 2); break;
      case 2: EXPECT_EQ(read.z, JNI_FALSE); EXPECT_EQ(before->getPrimValue().z, JNI_TRUE); break;
      case 3: EXPECT_EQ(read.f, -0.5f); EXPECT_EQ(before->getPrimValue().f, 1.5f); break;
      case 4: EXPECT_EQ(read.d, 1e300); EXPECT_EQ(before->getPrimValue().d, 2.5); break;
      case 5: EXPECT_EQ(*after->toString(), "from native"); EXPECT_EQ(*before->toString(), "from java"); break;
      case 6: EXPECT_EQ(read.b, 127); EXPECT_EQ(before->getPrimValue().b, -3); break;
      case 7: EXPECT_EQ(read.c, 'A'); EXPECT_EQ(before->getPrimValue().c, 0xFFFF); break;
      case 8: EXPECT_EQ(read.j, written[8].j); EXPECT_EQ(before->getPrimValue().j, 9); break;
    }
  }
  // Setting the field did not take over this reference, so the test that made it deletes it, after
  // the last comparison.
  env->DeleteLocalRef(written[5].l);

  qvo::testing::LogCapture log;
  auto failingInfo = failingType->getJavaClass()->getClassInfo();
  auto failing = failingType->wrapJavaObject(failingInfo->newRawInstance(env));
  for (const char* method : {"getCount", "name"}) {
    // Null is the sign that the Java method threw. The exception itself is cleared, and its
    // message is found only in the log.
    EXPECT_EQ(failing->invoke(env, failingInfo->findMethod(reflectStr(method))), nullptr) << method;
    EXPECT_FALSE(env->ExceptionCheck()) << method;
  }
  EXPECT_TRUE(log.contains("no count"));
  EXPECT_TRUE(log.contains("no name"));
}

// ---- object arrays -------------------------------------------------------------------------------

class JvmReflectObjectArrayTest : public JvmReflectArrayTest {
 protected:
  void SetUp() override {
    JvmReflectArrayTest::SetUp();
    registry = getTypeRegistry();
    string = registry->getBuiltinType(BT_STRING);
    object = registry->getBuiltinType(BT_OBJECT);
    // Asking for the array types registers them, so this has to come before the reference count is
    // taken again.
    strings = string->getArrayType();
    objects = object->getArrayType();
    ASSERT_TRUE(strings && objects);
    startGlobalRefs = GlobalRefPolicy::getCount();
  }
  std::shared_ptr<JavaValue> text(const char* s) { return string->wrapStr(reflectStr(s)); }
  // Turns a run into comparable text. A null pointer in the run becomes "<empty>", so a missing
  // element can be told from a string.
  static std::vector<std::string> texts(const JavaValueVec& run) {
    std::vector<std::string> out;
    for (const auto& v : run) out.push_back(v ? JniStrUtil::toPrint(v->toString()) : "<empty>");
    return out;
  }

  std::shared_ptr<JavaTypeRegistry> registry;
  std::shared_ptr<JavaValueType> string, object, strings, objects;
};

TEST_F(JvmReflectObjectArrayTest, ArrayTypesOfClasses) {
  EXPECT_EQ(*strings->getTypeName(), "[Ljava.lang.String;");
  EXPECT_TRUE(strings->isArrayClass());
  EXPECT_EQ(strings->getArrayElementType(), string);
  EXPECT_EQ(string->getArrayType(), strings);
  EXPECT_EQ(registry->importType(reflectStr("[Ljava.lang.String;")), strings);
  // The element look-up serves arrays of objects only: an int[] gives null just as a class that is
  // no array does.
  EXPECT_EQ(JavaUtil::getArrayElementType(registry->getBuiltinType(BT_INT_ARRAY)), nullptr);
  EXPECT_EQ(JavaUtil::getArrayElementType(string), nullptr);
  EXPECT_EQ(*strings->getJavaClass()->toString(), "String[]");
  // Java arrays follow their element types: an Object[] variable can hold a String[], but not the
  // other way round. A single String is an Object yet no Object[], hence the last check.
  EXPECT_TRUE(objects->isAssignableFrom(strings));
  EXPECT_FALSE(strings->isAssignableFrom(objects));
  EXPECT_FALSE(objects->getJavaClass()->isAssignableFrom(string->getJavaClass()));
}

TEST_F(JvmReflectObjectArrayTest, ElementsAndRegions) {
  // The run holds two kinds of gap, a null pointer and a value with a type but no object. Both
  // become null elements in the Java array, and both come back as null pointers.
  JavaValueVec run{text("a"), nullptr, text("c"), std::make_shared<JavaValue>(string)};
  VectorValue values{VectorValue::kValues, &run};
  auto array = strings->wrapVector(values);
  ASSERT_NE(array, nullptr);
  int length = 0;
  ASSERT_TRUE(array->getArrayLength(length));
  EXPECT_EQ(length, 4);
  auto wrapper = std::dynamic_pointer_cast<JavaObjectArray>(array->getJavaObject());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->getElementClass(), string->getJavaClass());

  JavaValueVec two(2);
  VectorValue twoRun{VectorValue::kValues, &two};
  ASSERT_TRUE(array->getArrayRegion(0, twoRun));
  EXPECT_EQ(texts(two), (std::vector<std::string>{"a", "<empty>", "c", "<empty>"}));  // grown to four
  EXPECT_EQ(two[0]->getType(), string);
  JavaValueVec ten(10, text("z"));
  VectorValue tenRun{VectorValue::kValues, &ten};
  // Two elements remain from index 2, so only two places of the run are filled. The run keeps its
  // ten places, unlike the container of a primitive array, which is cut to what was read.
  ASSERT_TRUE(array->getArrayRegion(2, tenRun));
  EXPECT_EQ(ten.size(), 10u);
  EXPECT_EQ(texts(ten)[0], "c");
  EXPECT_EQ(ten[1], nullptr);
  EXPECT_EQ(texts(ten)[2], "z");  // left as it was

  // A null element arrives as a wrapper holding nothing.
  JavaValue element(string);
  ASSERT_TRUE(array->getArrayElement(1, element));
  EXPECT_TRUE(element.isNull());
  JavaValue noObject(string);
  // As a single element a value without an object is refused, although within a run it was
  // accepted and stored as null.
  EXPECT_FALSE(array->setArrayElement(0, noObject));
  auto x = text("x");
  EXPECT_TRUE(array->setArrayElement(1, *x));
  EXPECT_FALSE(array->setArrayElement(4, *x));

  JavaValueVec longer{text("p"), text("q"), text("r"), text("s")};
  VectorValue longerRun{VectorValue::kValues, &longer};
  // The array held a, x, c and null. From index 2 only p and q find a place and r and s are
  // dropped, which gives the a, x, p, q read back below.
  EXPECT_TRUE(wrapper->setArrayRegion(2, longerRun, env));  // stops at the end
  JavaValueVec empty;
  VectorValue emptyRun{VectorValue::kValues, &empty};
  // An empty run is a failure and not a successful write of nothing, even at a valid start.
  EXPECT_FALSE(wrapper->setArrayRegion(0, emptyRun, env));
  for (int start : {4, -1, std::numeric_limits<int>::min()}) {
    EXPECT_FALSE(wrapper->setArrayRegion(start, longerRun, env)) << start;
    EXPECT_FALSE(wrapper->getArrayRegion(start, emptyRun, env)) << start;
    EXPECT_FALSE(env->ExceptionCheck()) << start;
  }
  EXPECT_TRUE(empty.empty());
  JavaValueVec all;
  VectorValue allRun{VectorValue::kValues, &all};
  ASSERT_TRUE(wrapper->getArrayRegion(0, allRun, env));
  EXPECT_EQ(texts(all), (std::vector<std::string>{"a", "x", "p", "q"}));

  qvo::testing::LogCapture log;
  std::vector<int32_t> ints;
  VectorValue wrongKind{VectorValue::kInts, &ints};
  // The tag says ints, so the call has to stop before it treats the vector as one of value
  // pointers.
  EXPECT_FALSE(wrapper->getArrayRegion(0, wrongKind, env));
  EXPECT_TRUE(log.contains("Invalid vector values found when setting array region"));
  EXPECT_EQ(strings->getJavaClassAs<JavaObjectArrayClass>()->wrap(wrongKind, env), nullptr);
  EXPECT_TRUE(log.contains("Invalid vector values found when wrapping array"));
}

TEST_F(JvmReflectObjectArrayTest, ElementsUnwrapToTheirRunTimeTypes) {
  std::vector<int32_t> ints{1, 2};
  VectorValue intRun{VectorValue::kInts, &ints};
  auto intArrayType = registry->getBuiltinType(BT_INT_ARRAY);
  JavaValueVec run{text("s"), intArrayType->wrapVector(intRun)};
  VectorValue values{VectorValue::kValues, &run};
  auto array = objects->wrapVector(values);
  ASSERT_NE(array, nullptr);
  JavaValueVec back;
  VectorValue backRun{VectorValue::kValues, &back};
  ASSERT_TRUE(array->getArrayRegion(0, backRun));
  ASSERT_EQ(back.size(), 2u);
  // Elements carry the array's declared element type, Object, whatever they really are. Each has
  // to be unwrapped before it can be used as a string or an int[].
  EXPECT_EQ(back[0]->getType(), object);
  auto first = object->unwrap(back[0]);
  auto second = object->unwrap(back[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->getType(), string);
  EXPECT_EQ(*first->toString(), "s");
  EXPECT_EQ(second->getType(), intArrayType);
  JavaValue element(registry->getBuiltinType(BT_INT_PRIM));
  ASSERT_TRUE(second->getArrayElement(1, element));
  EXPECT_EQ(element.getPrimValue().i, 2);

  // A String[] made by Java is a value of the registered array type.
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray javaMade = env->NewObjectArray(1, stringClass, nullptr);
  // The array was made through JNI alone, so its type has to be found from the run-time class. It
  // must lead to the registered String[] type, not to a new one.
  EXPECT_EQ(JavaUtil::getValueType(javaMade, env), strings);
  env->DeleteLocalRef(javaMade);
  env->DeleteLocalRef(stringClass);
}

// ---- collections ---------------------------------------------------------------------------------

class JvmReflectCollectionTest : public JvmReflectArrayTest {
 protected:
  void SetUp() override {
    JvmReflectArrayTest::SetUp();
    // Walks once so that the run-time iterator and key-set classes are registered before counting.
    auto list = newCollection("java/util/ArrayList", {"a"});
    walk(getTypeRegistry()->getBuiltinType(BT_LIST), JavaList::makeLocal(list, env));
    auto map = newCollection("java/util/HashMap", {"1"});
    walkKeys(JavaHashMap::makeLocal(map, env));
    walk(getTypeRegistry()->getBuiltinType(BT_SET), JavaHashSet::makeLocal(newCollection("java/util/HashSet", {"1"}), env));
    startGlobalRefs = GlobalRefPolicy::getCount();
  }

  // A new collection of the strings (a map takes each as key and value).
  jobject newCollection(const char* className, std::initializer_list<const char*> items) {
    jclass cls = env->FindClass(className);
    jobject made = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    // Any class name with "Map" in it is filled by put, any other by add. A class that has neither
    // method under these signatures cannot be made here.
    const bool map = std::string(className).find("Map") != std::string::npos;
    jmethodID add = map ? env->GetMethodID(cls, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;")
                        : env->GetMethodID(cls, "add", "(Ljava/lang/Object;)Z");
    for (const char* item : items) {
      jstring s = env->NewStringUTF(item);
      if (map) {
        // put returns the previous value as a local reference, or null for a new key, and the
        // result is dropped like any other reference.
        env->DeleteLocalRef(env->CallObjectMethod(made, add, s, s));
      } else {
        env->CallBooleanMethod(made, add, s);
      }
      EXPECT_FALSE(env->ExceptionCheck());
      env->DeleteLocalRef(s);
    }
    env->DeleteLocalRef(cls);
    return made;
  }

  // Steps through a Java iterator by reflection. The methods come from the Iterator interface and
  // are invoked on an object of some other run-time class. A null iterator gives an empty list,
  // and an element that could not be read shows as "<failed>".
  std::vector<std::string> iterate(const std::shared_ptr<JavaValue>& iterator) {
    std::vector<std::string> out;
    auto info = JavaIteratorClass::theClass(env)->getClassInfo();
    auto hasNext = info->findMethod(reflectStr("hasNext"));
    auto next = info->findMethod(reflectStr("next"));
    // The limit of 100 steps keeps an iterator that does not end from hanging the test. The
    // collections here have three elements at most.
    for (int guard = 0; iterator && guard < 100; ++guard) {
      auto more = iterator->invoke(env, hasNext);
      if (!more || !more->getPrimValue().z) break;
      auto item = iterator->invoke(env, next);
      out.push_back(item ? JniStrUtil::toPrint(item->toString()) : "<failed>");
    }
    return out;
  }
  // Iterates a collection value through Collection.iterator().
  std::vector<std::string> walk(const std::shared_ptr<JavaValueType>& type, std::shared_ptr<JavaObject> collection) {
    auto value = type->wrap(std::move(collection));
    auto iteratorMethod = type->getJavaClass()->getClassInfo()->findMethod(reflectStr("iterator"));
    return iterate(value->invoke(env, iteratorMethod));
  }
  // A map has no iterator, so its keySet is called first and the result is walked through the Set
  // interface. If that call fails, the empty result makes the comparison fail in the test.
  std::vector<std::string> walkKeys(std::shared_ptr<JavaObject> map) {
    auto mapType = getTypeRegistry()->getBuiltinType(BT_HASH_MAP);
    auto keys = mapType->wrap(std::move(map))->invoke(env, mapType->getJavaClass()->getClassInfo()->findMethod(reflectStr("keySet")));
    auto setType = getTypeRegistry()->getBuiltinType(BT_SET);
    if (!keys) return {};
    return iterate(keys->invoke(env, setType->getJavaClass()->getClassInfo()->findMethod(reflectStr("iterator"))));
  }
};

TEST_F(JvmReflectCollectionTest, EachClassHandsOutItsOwnWrapper) {
  jobject list = newCollection("java/util/ArrayList", {"a", "b", "c"});
  // Both wrappers are to hold the same list, so the first gets a new local reference and the
  // second the original one.
  auto asList = JavaListClass::theClass(env)->wrap(env->NewLocalRef(list), env);
  auto asArrayList = JavaArrayListClass::theClass(env)->wrap(list, env);
  ASSERT_NE(std::dynamic_pointer_cast<JavaList>(asList), nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<JavaArrayList>(asArrayList), nullptr);
  // Same object, different text: a wrapper of an interface type gives the fixed interface text,
  // while the ArrayList wrapper asks Java and gets the elements.
  EXPECT_EQ(*asList->toString(), "JavaInterface");
  EXPECT_EQ(*asArrayList->toString(), "[a, b, c]");
  EXPECT_EQ(*JavaMap::makeLocal(nullptr, env)->toString(), "JavaNull");
  auto global = JavaSet::makeGlobal(nullptr, env);
  ASSERT_NE(global, nullptr);
  EXPECT_TRUE(global->isNull());
  auto held = JavaHashSet::makeGlobal(newCollection("java/util/HashSet", {"x"}), env);
  // The count rises by one and not by two, because the global wrapper made from null above holds
  // nothing to count.
  EXPECT_EQ(GlobalRefPolicy::getCount(), startGlobalRefs + 1);
  EXPECT_EQ(*held->toString(), "[x]");
  held.reset();
  // A value of the interface type: a call result arrives as its run-time class.
  EXPECT_EQ(JavaUtil::getValueType(asArrayList->getJavaValue(), env), getTypeRegistry()->getBuiltinType(BT_ARRAY_LIST));
}

TEST_F(JvmReflectCollectionTest, ElementsInTheirIterationOrder) {
  auto registry = getTypeRegistry();
  EXPECT_EQ(walk(registry->getBuiltinType(BT_LIST),
                 JavaList::makeLocal(newCollection("java/util/ArrayList", {"c", "a", "b"}), env)),
            (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(walk(registry->getBuiltinType(BT_ARRAY_LIST),
                 JavaArrayList::makeLocal(newCollection("java/util/ArrayList", {"x", "y"}), env)),
            (std::vector<std::string>{"x", "y"}));
  // Hash orders of one-letter strings follow their character codes.
  EXPECT_EQ(walk(registry->getBuiltinType(BT_SET), JavaHashSet::makeLocal(newCollection("java/util/HashSet", {"3", "1", "2"}), env)),
            (std::vector<std::string>{"1", "2", "3"}));
  // The keys have the codes 97, 98 and 99, which fall into places 1, 2 and 3 of a default table of
  // 16. They therefore come out as a, b, c although they were put in as b, c, a.
  EXPECT_EQ(walkKeys(JavaHashMap::makeLocal(newCollection("java/util/HashMap", {"b", "c", "a"}), env)),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(walk(registry->getBuiltinType(BT_LIST), JavaList::makeLocal(newCollection("java/util/ArrayList", {}), env)).empty());
}

// ---- references ----------------------------------------------------------------------------------

TEST_F(JvmReflectCollectionTest, ManyCallsLeaveNoReferencesBehind) {
  // The boxes, the parameterised type and the array type are made before the families run, since
  // these are kept for the process and are not leaks.
  JavaBooleanClass::trueValue(env);
  JavaBooleanClass::falseValue(env);
  auto registry = getTypeRegistry();
  auto boxType = registry->importType(reflectStr("jnifixture.Box"));
  auto string = registry->getBuiltinType(BT_STRING);
  ASSERT_NE(boxType->getClassOfType(typeArgs({string})), nullptr);
  (void)string->getArrayType();
  // One reference lost per call would add up to 100000, far beyond the small drift that the
  // harness allows for the virtual machine's own references.
  constexpr int kCalls = 100000;
  const std::vector<HarnessRefFamily> families = {
      {"primitive arrays",
       [](JNIEnv* e) {
         // The families run on a worker thread, and a JNI environment is valid only on its own
         // thread, so they use the one passed in and not the fixture's env. The wrappers go at the
         // end of each call and must release their references then.
         auto array = JavaIntegerArrayClass::theClass(e)->wrap(std::vector<int32_t>{1, 2, 3}, e);
         auto ints = std::static_pointer_cast<JavaIntegerArray>(array);
         std::vector<int32_t> back;
         (void)ints->getArrayRegion(1, back, e);
         int32_t one = 0;
         (void)ints->getArrayElement(0, one, e);
         (void)ints->toString();
       }},
      {"object arrays",
       [](JNIEnv*) {
         auto registry = getTypeRegistry();
         auto string = registry->getBuiltinType(BT_STRING);
         JavaValueVec run{string->wrapStr(reflectStr("a")), nullptr};
         VectorValue values{VectorValue::kValues, &run};
         auto array = string->getArrayType()->wrapVector(values);
         JavaValueVec back;
         VectorValue backRun{VectorValue::kValues, &back};
         (void)array->getArrayRegion(0, backRun);
       }},
      {"boxed values",
       [](JNIEnv* e) {
         PrimValue prim{};
         prim.i = 7;
         auto boxed = getTypeRegistry()->getBuiltinType(BT_INT)->wrapPrimBox(prim);
         int32_t back = 0;
         (void)JavaIntegerClass::theClass(e)->toNative(boxed->getJavaObject()->getJavaValue(), back, e);
         (void)JavaBooleanClass::trueValue(e);
         (void)JavaBoolean::makeLocal(e, false);
       }},
      {"byte buffers made from native bytes",
       [](JNIEnv* e) {
         (void)JavaByteBuffer::make(JniRefPolicy::LOCAL, std::make_shared<std::string>("bytes"), e);
       }},
      {"direct byte buffers read",
       [](JNIEnv* e) {
         // The storage is static so that it outlives each Java buffer that points to it, whenever
         // the collector removes that buffer.
         static char storage[8];
         jobject direct = e->NewDirectByteBuffer(storage, sizeof storage);
         (void)JavaByteBuffer::wrap(direct, e);
         e->DeleteLocalRef(direct);
       }},
      {"collections and parameterised classes",
       [](JNIEnv* e) {
         jclass cls = e->FindClass("java/util/ArrayList");
         // The list's reference goes to the wrapper below and is not deleted here. If the wrapper
         // did not release it, the thread's local count would grow with each call.
         jobject list = e->NewObject(cls, e->GetMethodID(cls, "<init>", "()V"));
         e->DeleteLocalRef(cls);
         if (e->ExceptionCheck()) return;
         (void)JavaArrayList::makeLocal(list, e)->toString();
         auto registry = getTypeRegistry();
         // After the first call this finds the registered type by name, so repeated imports must
         // not add global references.
         auto paramed = registry->importType(reflectStr("JX{jnifixture.Box:java.lang.String"));
         (void)paramed->getJavaClass()->getClassInfo()->getFields(e);
       }},
  };
  harnessExpectCallsLeaveNoReferences(families, kCalls);
  // The first call of a family may register classes that stay for the process. The harness has
  // already compared the counts around the repeated calls, so the teardown starts from the present
  // number.
  startGlobalRefs = GlobalRefPolicy::getCount();
}

}  // namespace
