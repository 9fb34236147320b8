/*
 * Drives the Java type registry, and the types, classes, values and arrays reached through it,
 * inside a running JVM. The tests start from a registered type, go through its class to the table
 * of methods and fields, and use a record found there to make objects or call them, so a record
 * has to stay the same shared object for pointer comparisons to hold. Expected failures are
 * checked twice, by an empty answer and by the logged reason, which needs a log capture opened
 * before the call. Several tests end by asking that no Java exception is pending. Raw local
 * references taken out of a borrowing wrapper are deleted by the tests themselves or handed to an
 * owner.
 */
#include "javajni/java_array.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_collection.h"
#include "javajni/java_prim_array.h"
#include "javajni/java_class.h"
#include "javajni/java_object.h"
#include "javajni/java_string.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_util.h"
#include "javajni/java_value.h"
#include "javajni/java_value_type.h"
#include "jvm/jvm_harness.h"
#include "testing/log_capture.h"

namespace {

// Each call makes a new string object, so pointer comparisons can tell a shared string from one
// with equal text.
std::shared_ptr<std::string> str(const char* s) { return std::make_shared<std::string>(s); }

// Registers what the tests use (each class keeps a global reference for the registry's life)
// before the count of the test starts.
class JvmTypesTest : public JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    registry = getTypeRegistry();
    registry->initBuiltinClasses();
    for (const char* used : {"java.lang.Number", "java.lang.Integer", "jnifixture.Overloads", "jnifixture.Base",
                             "jnifixture.Derived"}) {
      ASSERT_NE(registry->importClass(used), nullptr) << used;
    }
    // Has to stay last: a class first imported after this point would add its global reference on
    // top of the recorded count.
    startGlobalRefs = GlobalRefPolicy::getCount();
  }
  // Gives null for a name that cannot be imported, which the grammar test at the end relies on.
  // The other tests use it with names they expect to load.
  std::shared_ptr<JavaValueType> type(const char* name) { return registry->importType(str(name)); }

  std::shared_ptr<JavaTypeRegistry> registry;
};

// A built-in class whose Java class does not exist; its slot stays empty.
class JavaMissingClass : public JavaBuiltinClass<JavaMissingClass, BT_CLASS> {
 public:
  // The name is given with slashes, while the logged failure shows it with dots as
  // no.such.Builtin.
  JavaMissingClass() : JavaBuiltinClass("no/such/Builtin") {}
};

TEST_F(JvmTypesTest, BuiltinClassesAreMadeOnceAndNamed) {
  // Pointers are compared: a null env has to lead to the very same type object, and so does the
  // registry's slot in the next check.
  EXPECT_EQ(JavaListClass::theType(env), JavaListClass::theType(nullptr));
  EXPECT_EQ(JavaListClass::theType(env), registry->getBuiltinType(BT_LIST));
  EXPECT_EQ(*JavaHashMapClass::theClass(env)->getClassName(), "java.util.HashMap");
  EXPECT_EQ(*JavaStringClass::theClass(env)->getClassName(), "java.lang.String");
  // An array class keeps the JNI form [F as its name and has a readable text form, float[], so the
  // two must not be swapped when a name is used for a lookup.
  EXPECT_EQ(*JavaFloatArrayClass::theClass(env)->getClassName(), "[F");
  EXPECT_EQ(*JavaFloatArrayClass::theClass(env)->toString(), "float[]");
  EXPECT_EQ(*JavaDoubleArrayClass::theClass(env)->toString(), "double[]");
  EXPECT_NE(JavaDoubleArrayClass::theClass(env)->getClass(), nullptr);
  // A filled slot has to agree with itself: it reports the kind it is stored under, and looking up
  // its type name leads back to the same Java class.
  for (BuiltinType kind : {BT_OBJECT, BT_WILDCARD, BT_BYTE_BUFFER, BT_STRING, BT_ITERATOR, BT_LIST, BT_MAP, BT_SET,
                           BT_ARRAY_LIST, BT_HASH_MAP, BT_HASH_SET, BT_FLOAT_ARRAY, BT_DOUBLE_ARRAY}) {
    auto slot = registry->getBuiltinType(kind);
    ASSERT_NE(slot, nullptr) << __builtinTypeNames__[kind];
    EXPECT_EQ(slot->getBuiltinType(), kind);
    EXPECT_EQ(registry->checkType(slot->getTypeName())->getJavaClass(), slot->getJavaClass());
  }

  auto wildcard = JavaWildCardClass::theClass(nullptr);
  ASSERT_NE(wildcard, nullptr);
  EXPECT_EQ(*wildcard->toString(), "?");
  // Compares the shared pointers and not the characters, so both calls have to return one kept
  // string.
  EXPECT_EQ(wildcard->toString(), wildcard->toString());
  EXPECT_EQ(*wildcard->getClassName(), "JXE?");
  auto list = JavaListClass::theClass(env);
  // The flag picks the direction of the bound: true gives "? extends", false gives "? super".
  EXPECT_EQ(*wildcard->bound(list, true)->toString(), "? extends java.util.List");
  EXPECT_EQ(*wildcard->bound(list, false)->toString(), "? super java.util.List");
  // Without a bound class initWith() refuses, and the name passed to it is not taken over:
  // getClassName() gives the bare "?" afterwards.
  JavaWildCardClassBounded unbound(nullptr, true);
  EXPECT_FALSE(unbound.initWith(str("JXE?>x"), env));
  EXPECT_EQ(*unbound.getClassName(), "?");

  // A null name given to the constructor reads back as an empty string, whereas setClassName()
  // with null, at the end of this test, makes getClassName() return null. Callers have to be ready
  // for both.
  EXPECT_EQ(*JavaClass(JniSharedStr()).getClassName(), "");
  JniSharedStr dotted = str("a.b.C");
  JavaClass named(dotted);
  EXPECT_NE(named.getClassName(), dotted);  // a copy, never the caller's string
  named.setClassName(dotted);
  EXPECT_EQ(named.getClassName(), dotted);  // no '/': the same string
  named.setClassName(JniSharedStr());
  EXPECT_EQ(named.getClassName(), nullptr);
}

TEST_F(JvmTypesTest, BuiltinClassNotFoundIsRetried) {
  qvo::testing::LogCapture log;
  EXPECT_EQ(JavaMissingClass::theType(env), nullptr);
  EXPECT_TRUE(log.contains("Initializing Java class failed no.such.Builtin"));
  EXPECT_EQ(JavaMissingClass::theClass(env), nullptr);
  EXPECT_TRUE(log.contains("Getting Java class failed for builtin type:BT_CLASS"));
  // The failed attempt must leave the slot empty; a half-made type left there would be found by
  // later lookups of BT_CLASS.
  EXPECT_EQ(registry->getBuiltinType(BT_CLASS), nullptr);
  // A failed class lookup in JNI raises a Java exception. It has to be cleared, because most JNI
  // calls are not allowed while one is pending.
  EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(JvmTypesTest, KindTestsAndTextForm) {
  auto list = registry->getBuiltinType(BT_LIST);
  auto floats = registry->getBuiltinType(BT_FLOAT_ARRAY);
  auto string = registry->getBuiltinType(BT_STRING);
  EXPECT_TRUE(list->isInterface());
  EXPECT_FALSE(string->isInterface());
  EXPECT_TRUE(floats->isArrayClass());
  EXPECT_FALSE(string->isArrayClass());
  EXPECT_TRUE(registry->getBuiltinType(BT_WILDCARD)->isWildCardClass());
  // isGenericClass() is false for this built-in type too, although java.util.List declares a type
  // parameter in Java.
  EXPECT_FALSE(list->isWildCardClass() || list->isParamedClass() || list->isGenericClass());
  auto text = *string->toString();
  // rfind() with position 0 tests for a prefix. The app type and the address can differ between
  // runs, so the text is checked in pieces around them.
  EXPECT_EQ(text.rfind("{typeName = java.lang.String, typeDesc = java.lang.String, appType = ", 0), 0u) << text;
  EXPECT_NE(text.find(", type = BT_STRING, address = 0x"), std::string::npos) << text;
  EXPECT_NE(registry->getBuiltinType(BT_INT_PRIM)->toString()->find("typeName = int, typeDesc = int"), std::string::npos);
  EXPECT_NE(floats->toString()->find("typeDesc = float[]"), std::string::npos);
}

TEST_F(JvmTypesTest, DerivedTypesAreRegisteredOnce) {
  qvo::testing::LogCapture log;
  // The array type of float has to be the built-in slot itself, not a second type for float[].
  // Void has no array type, so it answers null.
  EXPECT_EQ(registry->getBuiltinType(BT_FLOAT_PRIM)->getArrayType(), registry->getBuiltinType(BT_FLOAT_ARRAY));
  EXPECT_EQ(registry->getBuiltinType(BT_VOID)->getArrayType(), nullptr);
  EXPECT_EQ(JavaUtil::getArrayType(nullptr), nullptr);

  auto number = type("java.lang.Number");
  auto upper = number->wildCardBound(true);
  ASSERT_NE(upper, nullptr);
  EXPECT_TRUE(upper->isWildCardClass());
  // A bounded wildcard reports the general kind BT_CLASS and not BT_WILDCARD, so isWildCardClass()
  // is the way to recognise one.
  EXPECT_EQ(upper->getBuiltinType(), BT_CLASS);
  // The registered name is the wildcard prefix JXE?, then > for an upper bound, then the name of
  // the bound. The import test further down reaches the same type by this name.
  EXPECT_EQ(*upper->getTypeName(), "JXE?>java.lang.Number");
  EXPECT_NE(upper->toString()->find("typeDesc = ? extends java.lang.Number"), std::string::npos);
  // Asking again gives the same pointer, and the log line checked next shows that it was found in
  // the registry and not built a second time.
  EXPECT_EQ(number->wildCardBound(true), upper);
  EXPECT_TRUE(log.contains("Got existing bound type from the registry"));
  auto lower = JavaUtil::wildCardBound(number, false);
  ASSERT_NE(lower, nullptr);
  EXPECT_NE(lower, upper);
  EXPECT_EQ(*lower->getJavaClass()->toString(), "? super java.lang.Number");
  // A generic class gives no bound, silently.
  EXPECT_EQ(registry->getBuiltinType(BT_LIST)->wildCardBound(true), nullptr);
  EXPECT_EQ(registry->getBuiltinType(BT_INT_PRIM)->wildCardBound(true), nullptr);
  // The capture has been open since the start of the test, so this covers the bounds that were
  // made as well as the two that were refused.
  EXPECT_FALSE(log.contains("WildCard"));
  EXPECT_EQ(upper->getClassGenericType(), nullptr);
  EXPECT_EQ(JavaUtil::getParamemeterTypes(upper), nullptr);
}

TEST_F(JvmTypesTest, WrappingCastingAndUnwrapping) {
  qvo::testing::LogCapture log;
  auto object = registry->getBuiltinType(BT_OBJECT);
  auto string = registry->getBuiltinType(BT_STRING);
  auto number = type("java.lang.Number");

  PrimValue prim{};
  // A PrimValue carries no note of which member was set. The type that wraps it decides, so
  // BT_INT_PRIM has to be paired with the i member.
  prim.i = 42;
  auto intValue = registry->getBuiltinType(BT_INT_PRIM)->wrapPrim(prim);
  ASSERT_NE(intValue, nullptr);
  EXPECT_EQ(*intValue->toString(), "42");
  // Wrapping as void succeeds and gives a value without a Java object, whereas a string type
  // refuses a primitive altogether and gives null.
  auto voidValue = registry->getBuiltinType(BT_VOID)->wrapPrim(prim);
  ASSERT_NE(voidValue, nullptr);
  EXPECT_EQ(voidValue->getJavaObject(), nullptr);
  EXPECT_EQ(string->wrapPrim(prim), nullptr);

  auto text = string->wrapStr(str("cast me"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text->toString(), "cast me");
  // Casting changes the type the value is seen as, not the object: the string now counts as a
  // java.lang.Object.
  auto asObject = object->cast(text);
  ASSERT_NE(asObject, nullptr);
  EXPECT_EQ(asObject->getType(), object);
  EXPECT_EQ(asObject->getJavaObject(), text->getJavaObject());  // the wrapper is shared
  // A cast that Java would reject answers null instead of leaving an exception behind. A string is
  // no Number, a null value has nothing to cast, and a primitive type takes no object.
  EXPECT_EQ(number->cast(text), nullptr);
  EXPECT_EQ(string->cast(nullptr), nullptr);
  EXPECT_EQ(registry->getBuiltinType(BT_INT_PRIM)->cast(text), nullptr);

  // Unwrapping replaces the declared type by the run-time class: asObject is typed
  // java.lang.Object, but the object it holds is a string, so the result is typed
  // java.lang.String.
  auto real = object->unwrap(asObject);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(*real->getType()->getTypeName(), "java.lang.String");
  EXPECT_EQ(*real->toString(), "cast me");
  EXPECT_EQ(string->unwrap(text), nullptr);  // only java.lang.Object values are unwrapped
  // getValueType() starts from the bare Java reference and still has to arrive at the same
  // registered type as unwrap() did.
  EXPECT_EQ(JavaUtil::getValueType(text->getJavaObject()->getJavaValue(), env), real->getType());
  EXPECT_EQ(JavaUtil::getValueType(nullptr, env), nullptr);

  // The new value refers to text as its real value and does not count as a Java object value
  // itself; the nonvirtual call test below depends on that difference.
  auto standIn = object->wrapRealValue(text);
  ASSERT_NE(standIn, nullptr);
  EXPECT_EQ(standIn->getRealValue(), text);
  EXPECT_EQ(object->wrapRealValue(nullptr), nullptr);

  EXPECT_TRUE(object->isAssignableFrom(string));
  EXPECT_TRUE(object->isAssignableFrom(text));
  // No boxing takes place, so an int value does not count as a java.lang.Object.
  EXPECT_FALSE(object->isAssignableFrom(intValue));
  EXPECT_FALSE(registry->getBuiltinType(BT_INT_PRIM)->isAssignableFrom(string));

  // Two different addresses are all that is needed here. Setting the same one again is accepted, a
  // different one is refused, and the first stays in place.
  void* first = &prim;
  void* second = &log;
  EXPECT_TRUE(number->setAppType(first));
  EXPECT_TRUE(number->setAppType(first));
  EXPECT_FALSE(log.contains("AppType was already set as different"));
  EXPECT_FALSE(number->setAppType(second));
  EXPECT_TRUE(log.contains("AppType was already set as different, giving up."));
  EXPECT_EQ(number->getAppType(), first);
  EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(JvmTypesTest, MembersThroughTheTypeAndItsMisuse) {
  qvo::testing::LogCapture log;
  auto intType = registry->getBuiltinType(BT_INT_PRIM);
  // The method is null as well, yet the logged reason is the type: a primitive is refused for what
  // it is.
  EXPECT_EQ(intType->invoke(env, nullptr), nullptr);
  EXPECT_TRUE(log.contains("Invalid invoke call against non Java type"));
  EXPECT_EQ(intType->getField(env, nullptr), nullptr);
  EXPECT_TRUE(log.contains("Invalid getField call against non Java object value"));

  // The run holds no vector. The string type fails for not being an array, and the float array
  // type fails in its own wrapping step with a different message. The check that this second
  // message is absent has to come before the float array call, since both share one capture.
  VectorValue run{VectorValue::kFloats, nullptr};
  EXPECT_EQ(registry->getBuiltinType(BT_STRING)->wrapVector(run), nullptr);
  EXPECT_TRUE(log.contains("Java array wrapping failed for type:BT_STRING"));
  EXPECT_FALSE(log.contains("Wrapping vector for array failed"));
  EXPECT_EQ(registry->getBuiltinType(BT_FLOAT_ARRAY)->wrapVector(run), nullptr);
  EXPECT_TRUE(log.contains("Wrapping vector for array failed for type:BT_FLOAT_ARRAY"));

  // A constructor through the type gives a value of the type holding the new object.
  auto overloads = type("jnifixture.Overloads");
  auto info = overloads->getJavaClass()->getClassInfo();
  auto constructor = info->getDefaultConstructor(env);
  ASSERT_NE(constructor, nullptr);
  auto made = overloads->invoke(env, constructor);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getType(), overloads);
  ASSERT_NE(made->getJavaObject(), nullptr);
  jobject madeRef = made->getJavaObject()->leakJavaValue();  // the class's wrapper borrows it
  EXPECT_TRUE(env->IsInstanceOf(madeRef, overloads->getJavaClass()->getClass()));
  // Comes after the instance check, which still needs the reference. The borrowing wrapper will
  // not delete it.
  env->DeleteLocalRef(madeRef);
}

// ---- overloads and creation with arguments ----------------------------------------------------

class JvmOverloadTest : public JvmTypesTest {
 protected:
  using Types = std::vector<std::shared_ptr<JavaValueType>>;
  // The records named name whose parameter type names are exactly these, in table order.
  std::shared_ptr<JavaMethodInfo> record(const char* name, std::vector<std::string> params) {
    for (const auto& m : *info()->getMethods(env)) {
      // The counts are compared before the names, which keeps the index into the record's
      // parameters in range and stops {"int"} from matching the overload that takes a string and
      // an int.
      if (*m->name != name || m->getParametersCount() != params.size()) continue;
      bool same = true;
      for (size_t i = 0; i < params.size(); ++i) same = same && *(*m->parameters)[i]->typeName == params[i];
      if (same) return m;
    }
    return nullptr;
  }
  // Which of the candidates the table lists first.
  std::shared_ptr<JavaMethodInfo> firstListed(const std::vector<std::shared_ptr<JavaMethodInfo>>& candidates) {
    // The table is the outer loop, so its order decides and not the order of the candidates. The
    // tests therefore need not assume how the overloads are listed.
    for (const auto& m : *info()->getMethods(env)) {
      for (const auto& c : candidates) {
        if (m == c) return m;
      }
    }
    return nullptr;
  }
  std::shared_ptr<JavaClassInfo> info() { return type("jnifixture.Overloads")->getJavaClass()->getClassInfo(); }
};

TEST_F(JvmOverloadTest, FirstListedAcceptingOverloadWinsWithoutBoxing) {
  auto pick = str("pick");
  auto string = registry->getBuiltinType(BT_STRING);
  auto integer = type("java.lang.Integer");
  auto intType = registry->getBuiltinType(BT_INT_PRIM);
  auto byObject = record("pick", {"java.lang.Object"});
  auto byString = record("pick", {"java.lang.String"});
  auto byInt = record("pick", {"int"});
  auto byInteger = record("pick", {"java.lang.Integer"});
  // A missing overload would turn an expected record into null, and a lookup that found nothing
  // would then pass unnoticed.
  ASSERT_TRUE(byObject && byString && byInt && byInteger);

  struct Case {
    const char* what;
    Types args;
    std::shared_ptr<JavaMethodInfo> expected;
  };
  // Object and Integer both accept an Integer argument, so the expected record follows from the
  // table order. The rows expecting null need a lookup that neither reorders the arguments nor
  // falls back to an overload with fewer parameters.
  const Case cases[] = {
      {"a string: the first listed of Object and String", {string}, firstListed({byObject, byString})},
      {"an Integer: never the int overload", {integer}, firstListed({byObject, byInteger})},
      {"an int: only the int overload", {intType}, byInt},
      {"two arguments", {string, intType}, record("pick", {"java.lang.String", "int"})},
      {"an int and a string: no such order", {intType, string}, nullptr},
      {"too many arguments", {string, intType, intType}, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(info()->findMethod(pick, c.args), c.expected) << c.what;
  }
  // The root class's methods are not in the table.
  EXPECT_EQ(info()->findMethod(str("toString"), Types{}), nullptr);
  EXPECT_EQ(info()->findMethod(str("toString")), nullptr);
  // A lookup by name alone returns the first entry with that name. Constructors sit in the same
  // table under the simple class name, here at its front.
  EXPECT_EQ(info()->findMethod(str("Overloads")), info()->getMethods(env)->front());
  // When nothing is similar the text is empty but the pointer is still valid, so it can be
  // dereferenced for a log line.
  EXPECT_EQ(*info()->dumpSimilarMethods(str("nothing")), "");
  auto similar = *info()->dumpSimilarMethods(pick);
  EXPECT_NE(similar.find("java.lang.String pick(java.lang.String s, int i)\n"), std::string::npos) << similar;
  EXPECT_NE(similar.find("java.lang.String pick(int i)\n"), std::string::npos) << similar;
  // This text describes the wanted call from its argument types, so it has neither the return type
  // nor the parameter names that the lines taken from the table show.
  EXPECT_EQ(*JavaMethodInfo::dumpMethod(pick, Types{string, intType}), "pick(java.lang.String, int)");
  EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(JvmOverloadTest, InstancesMadeThroughAGivenConstructor) {
  qvo::testing::LogCapture log;
  auto cls = type("jnifixture.Overloads")->getJavaClass();
  // The class type is written without the L and ; of a JNI descriptor, while a primitive, as in
  // the lookup of the missing field below, is given by its letter code.
  auto labelField = info()->getField(env, "label", "java/lang/String");
  ASSERT_NE(labelField, nullptr);
  auto labelOf = [&](const std::shared_ptr<JavaObject>& made) {
    EXPECT_NE(made, nullptr);
    if (!made) return std::string("<none>");
    jobject ref = made->leakJavaValue();
    auto label = static_cast<jstring>(env->GetObjectField(ref, labelField));
    auto text = JavaString::fromJava(label, env);
    env->DeleteLocalRef(label);
    env->DeleteLocalRef(ref);
    return text ? *text : std::string("<null>");
  };

  jvalue args[1];
  args[0].l = env->NewStringUTF("given");
  auto byString = info()->findMethod(str("Overloads"), {registry->getBuiltinType(BT_STRING)});
  ASSERT_NE(byString, nullptr);
  EXPECT_EQ(labelOf(cls->newInstance(env, byString, args)), "given");
  // The members of a jvalue share storage, so the string reference has to be deleted before the
  // int is written over it.
  env->DeleteLocalRef(args[0].l);
  args[0].i = 7;
  auto byInt = info()->findMethod(str("Overloads"), {registry->getBuiltinType(BT_INT_PRIM)});
  EXPECT_EQ(labelOf(cls->newInstance(env, byInt, args)), "count 7");
  // Given an argument array, a null constructor falls back to the default one, and the 7 still in
  // args is ignored. Without the array, as in the call below, null is refused and logged.
  EXPECT_EQ(labelOf(cls->newInstance(env, nullptr, args)), "default");  // the default constructor
  EXPECT_EQ(labelOf(cls->newInstance(env, info()->getDefaultConstructor(env))), "default");

  EXPECT_EQ(cls->newInstance(env, nullptr), nullptr);
  EXPECT_TRUE(log.contains("No constructor was given to create raw instance for jnifixture.Overloads"));
  EXPECT_EQ(info()->getField(env, "label", ""), nullptr);
  EXPECT_EQ(info()->getField(env, "missing", "I"), nullptr);
  EXPECT_TRUE(log.contains("getFieldID failed for field missing with signature I in jnifixture.Overloads"));
  // The return type and the argument list are enough to build the signature: "java/lang/String"
  // with {"I"} is (I)Ljava/lang/String; in JNI terms, which has to lead to the same method id as
  // the record of pick(int).
  EXPECT_EQ(info()->getMethodWithArgTypes(env, str("pick"), "java/lang/String",
                                          std::make_shared<std::vector<JniSharedStr>>(std::vector<JniSharedStr>{str("I")})),
            record("pick", {"int"})->jmethod());
  EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(JvmOverloadTest, NonvirtualCallRunsTheGivenClassesImplementation) {
  qvo::testing::LogCapture log;
  auto base = type("jnifixture.Base");
  auto derived = type("jnifixture.Derived");
  auto who = base->getJavaClass()->getClassInfo()->findMethod(str("who"), {});
  ASSERT_NE(who, nullptr);
  auto made = derived->getJavaClass()->newInstance(env);
  ASSERT_NE(made, nullptr);
  // The wrapper from newInstance() only borrows the reference, so it can be handed to a value that
  // owns it without being deleted twice.
  jobject ref = made->leakJavaValue();
  auto value = derived->wrapJavaObject(ref);  // the value's wrapper owns the local reference now
  ASSERT_NE(value, nullptr);

  // The record comes from the base class, but an ordinary call picks the implementation by the
  // object's run-time class.
  auto virtualResult = value->invoke(env, who);
  ASSERT_NE(virtualResult, nullptr);
  EXPECT_EQ(*virtualResult->toString(), "derived");
  auto baseResult = value->invokeNonvirtual(env, base, who);
  ASSERT_NE(baseResult, nullptr);
  EXPECT_EQ(*baseResult->toString(), "base");
  // JNI wants the method id of a nonvirtual call to come from the class that is passed along, so
  // who is looked up again in the derived class.
  auto derivedWho = derived->getJavaClass()->getClassInfo()->findMethod(str("who"), {});
  ASSERT_NE(derivedWho, nullptr);
  EXPECT_EQ(*value->invokeNonvirtual(env, derived, derivedWho)->toString(), "derived");
  // Without a class the call fails; it does not fall back to an ordinary virtual call.
  EXPECT_EQ(value->invokeNonvirtual(env, nullptr, who), nullptr);

  auto standIn = registry->getBuiltinType(BT_OBJECT)->wrapRealValue(value);
  EXPECT_EQ(standIn->invokeNonvirtual(env, base, who), nullptr);  // the real value is not followed
  EXPECT_TRUE(log.contains("Invalid invokeNonvirtual call against non Java object value"));
  EXPECT_FALSE(env->ExceptionCheck());
}

// ---- arrays --------------------------------------------------------------------------------

// The array base over a Java int[]: the element and region operations are the concrete
// arrays'; here only the length, index and region sizing of the base are used.
class TestIntArray : public JavaPrimArray {
 public:
  TestIntArray() : JavaPrimArray(JniRefPolicy::LOCAL) {}
  bool setArrayElement(int, JavaValue&, JNIEnv*) override { return false; }
  bool getArrayElement(int, JavaValue&, JNIEnv*) override { return false; }
  bool setArrayRegion(int start, VectorValue& values, JNIEnv* env) override {
    // data is an untyped pointer and the kind is not looked at, so the caller has to pass a
    // std::vector<int32_t>.
    auto& ints = *static_cast<std::vector<int32_t>*>(values.data);
    int n = getAndEnsureVectorSize4SetRegion(start, ints, env);
    if (n <= 0) return false;
    env = checkAndGetJniEnv(env);
    env->SetIntArrayRegion(static_cast<jintArray>(_javaValue), start, n, ints.data());
    // JNI reports a range outside the array by raising a Java exception, not by a return value, so
    // success is known only after this check.
    return !jniExceptionRaised(env, "Error occurred during SetIntArrayRegion()");
  }
  bool getArrayRegion(int start, VectorValue& values, JNIEnv* env) override {
    auto& ints = *static_cast<std::vector<int32_t>*>(values.data);
    // Has to run before the copy, because it sizes the vector to n elements and JNI then writes n
    // ints straight into its storage.
    int n = getAndEnsureVectorSize4GetRegion(start, ints, env);
    if (n <= 0) return false;
    env = checkAndGetJniEnv(env);
    env->GetIntArrayRegion(static_cast<jintArray>(_javaValue), start, n, ints.data());
    return !jniExceptionRaised(env, "Error occurred during GetIntArrayRegion()");
  }
  static std::shared_ptr<TestIntArray> of(JNIEnv* env, jsize length) {
    auto array = std::make_shared<TestIntArray>();
    // A negative length skips the allocation and leaves a wrapper that holds no Java array; a
    // length of 0 makes a real, empty one.
    if (length >= 0) array->setJavaValue(env, env->NewIntArray(length));
    return array;
  }
};

TEST_F(JvmTypesTest, ArrayLengthIndexesAndRegionSizes) {
  qvo::testing::LogCapture log;
  auto five = TestIntArray::of(env, 5);
  int length = 0;
  ASSERT_TRUE(five->getLength(length, env));
  EXPECT_EQ(length, 5);
  // Valid indexes run from 0 to length - 1, so for five elements both -1 and 5 are outside.
  for (int index : {-1, 5}) EXPECT_FALSE(five->checkIndex(index, env)) << index;
  for (int index : {0, 4}) EXPECT_TRUE(five->checkIndex(index, nullptr)) << index;

  std::vector<int32_t> ten(10, 9);
  std::vector<int32_t> none;
  // Writing is limited by the space left and by the values at hand: from index 3 of 5 there is
  // room for 2 of the ten, and the source vector keeps its size. An empty source gives 0, and a
  // start at the end gives -1.
  EXPECT_EQ(five->getAndEnsureVectorSize4SetRegion(3, ten, env), 2);
  EXPECT_EQ(ten.size(), 10u);
  EXPECT_EQ(five->getAndEnsureVectorSize4SetRegion(3, none, env), 0);
  EXPECT_EQ(five->getAndEnsureVectorSize4SetRegion(5, ten, env), -1);
  // Reading fits the vector to the rest of the array: from 0 ten values shrink to 5, from 2 an
  // empty vector grows to 5 - 2 = 3. From 5 nothing is left, and the vector is not touched.
  EXPECT_EQ(five->getAndEnsureVectorSize4GetRegion(0, ten, env), 5);
  EXPECT_EQ(ten.size(), 5u);
  EXPECT_EQ(five->getAndEnsureVectorSize4GetRegion(2, none, env), 3);
  EXPECT_EQ(none.size(), 3u);
  std::vector<int32_t> kept(4, 1);
  EXPECT_EQ(five->getAndEnsureVectorSize4GetRegion(5, kept, env), 0);
  EXPECT_EQ(kept.size(), 4u);

  // A region through a value; a region from a negative start leaves nothing pending.
  auto floatsType = registry->getBuiltinType(BT_FLOAT_ARRAY);  // an array type for the value
  JavaValue value(floatsType, std::static_pointer_cast<JavaObject>(five));
  std::vector<int32_t> run{1, 2, 3};
  VectorValue ints{VectorValue::kInts, &run};
  EXPECT_TRUE(value.setArrayRegion(2, ints));
  std::vector<int32_t> back;
  VectorValue out{VectorValue::kInts, &back};
  EXPECT_TRUE(value.getArrayRegion(0, out));
  // The write began at index 2, so the first two elements still hold the zeros of a new Java
  // array. The empty vector was grown to all five.
  EXPECT_EQ(back, (std::vector<int32_t>{0, 0, 1, 2, 3}));
  EXPECT_TRUE(value.getArrayLength(length));

  // A cast to an array type wraps the same array under a local reference of its own: dropping
  // that wrapper leaves the first one's reference alive.
  auto shared = std::make_shared<JavaValue>(floatsType, std::static_pointer_cast<JavaObject>(five));
  {
    auto again = floatsType->cast(shared);
    ASSERT_NE(again, nullptr);
    jobject copy = again->getJavaObject()->getJavaValue();
    // Two local references to one object are different handles, so identity has to be asked with
    // IsSameObject() and not by comparing pointers.
    EXPECT_NE(copy, five->getJavaValue());
    EXPECT_TRUE(env->IsSameObject(copy, five->getJavaValue()));
  }
  EXPECT_EQ(env->GetObjectRefType(five->getJavaValue()), JNILocalRefType);
  // A start of -1 makes the remaining length 5 - (-1) = 6, which passes the size check, so it is
  // JNI that rejects the range and raises the exception that is logged and cleared.
  EXPECT_FALSE(five->getArrayRegion(-1, out, env));
  EXPECT_TRUE(log.contains("Error occurred during GetIntArrayRegion()"));
  EXPECT_FALSE(env->ExceptionCheck());

  auto empty = TestIntArray::of(env, 0);
  EXPECT_FALSE(empty->checkIndex(0, env));
  EXPECT_EQ(empty->getAndEnsureVectorSize4SetRegion(0, run, env), -1);
  // The remaining length is 0 - 2 = -2. It is returned as it is, and the vector keeps its three
  // elements.
  EXPECT_EQ(empty->getAndEnsureVectorSize4GetRegion(2, run, env), -2);
  EXPECT_EQ(run.size(), 3u);

  // No array held: every answer fails without a Java call or a log line.
  qvo::testing::LogCapture quiet;
  auto nothing = TestIntArray::of(env, -1);
  EXPECT_FALSE(nothing->getLength(length, env));
  // This form has no separate success flag, so -1 stands for failure, since a real length cannot
  // be negative.
  EXPECT_EQ(nothing->getLength(env), -1);
  EXPECT_FALSE(nothing->checkIndex(0, env));
  EXPECT_FALSE(quiet.contains("GetArrayLength"));

  // Array access through a value that holds no array wrapper.
  auto text = registry->getBuiltinType(BT_STRING)->wrapStr(str("not an array"));
  EXPECT_FALSE(text->getArrayLength(length));
  EXPECT_TRUE(quiet.contains("getArrayLength calling failed"));
  EXPECT_FALSE(text->setArrayRegion(0, ints));
  EXPECT_TRUE(quiet.contains("setArrayRegion calling failed"));
}

// ---- the registry's import grammar ------------------------------------------------------------

TEST_F(JvmTypesTest, ImportsArrayWildcardAndParameterisedNames) {
  qvo::testing::LogCapture log;
  // Importing a built-in type by its name has to find the existing slot and not register a second
  // type.
  EXPECT_EQ(type("[F"), registry->getBuiltinType(BT_FLOAT_ARRAY));
  EXPECT_EQ(type("JXE?"), registry->getBuiltinType(BT_WILDCARD));
  auto bounded = type("JXE?>java.lang.Number");
  ASSERT_NE(bounded, nullptr);
  EXPECT_EQ(bounded, type("java.lang.Number")->wildCardBound(true));
  // A < after the wildcard prefix marks a lower bound. The bound may be written with slashes and
  // is shown with dots.
  EXPECT_EQ(*type("JXE?<java/lang/Number")->getJavaClass()->toString(), "? super java.lang.Number");

  struct Case {
    const char* name;
    const char* warning;
  };
  // A parameterised name is JX{, the generic class, a colon, then the arguments parted by commas.
  // The rows break one rule each, such as no element after [, neither > nor < after JXE?, an empty
  // bound, or two arguments for List, which takes one.
  const Case cases[] = {
      {"[", "Invalid class name found when importing type:["},
      {"[Q", "Failed to get array element class type Q"},
      {"JXE?x", "Invalid class name found when importing type:JXE?x"},
      {"JXE?>", "Failed to get bounded class type "},
      {"JXE?>no.such.Bound", "Failed to get bounded class type no.such.Bound"},
      {"JX{java.util.List:", "Invalid class name found when importing type:JX{java.util.List:"},
      {"JX{java.util.List:a:b", "Invalid class name found when importing type:JX{java.util.List:a:b"},
      {"JX{no.such.Generic:java.lang.String", "Failed to get the parent class type for parametering no.such.Generic"},
      {"JX{java.util.List:no.such.Arg", "Failed to get the child class type for parametering java.util.List"},
      {"JX{java.util.List:java.lang.String,java.lang.String",
       "Invalid parameter types found to parameterize class"},
  };
  for (const auto& c : cases) {
    // A capture for each row keeps an earlier warning from satisfying a later one: the text
    // expected for the empty bound is also the start of the one for no.such.Bound.
    qvo::testing::LogCapture caseLog;
    EXPECT_EQ(type(c.name), nullptr) << c.name;
    EXPECT_TRUE(caseLog.contains(c.warning)) << c.name;
  }
  EXPECT_FALSE(env->ExceptionCheck());
}

}  // namespace
