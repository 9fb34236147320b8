/*
 * Checks text conversion between native and Java strings, and the reflection calls that read
 * names, modifiers and members from Java objects. Conversions are judged by the Java length and by
 * the bytes that come back. The reflection engine fills vectors with raw local references, so the
 * tests delete each entry after reading it.
 */
#include "javajni/java_string.h"
#include "javajni/java_util.h"
#include "javajni/reflection_engine.h"
#include "jvm/jvm_harness.h"

namespace {

class JvmStringTest : public JvmTest {
 protected:
  // Java's own view of a string: its UTF-16 length.
  jsize javaLength(jstring s) { return env->GetStringLength(s); }
};

TEST_F(JvmStringTest, ModifiedUtf8TravelsBothWays) {
  // javaChars counts UTF-16 units, not bytes or visible characters. A surrogate pair takes 6 bytes
  // and 2 units, so the last row, with a letter on each side, has 8 bytes and 4 units.
  struct Row {
    std::string native;
    jsize javaChars;
  } rows[] = {
      {"", 0},
      {"plain ascii", 11},
      {"\xc3\xa9t\xc3\xa9", 3},                            // été
      {"\xc0\x80", 1},                                     // a Java NUL, as modified UTF-8 writes it
      {"\xed\xa0\xbd\xed\xb8\x80", 2},                     // U+1F600 as a surrogate pair
      {"a\xed\xa0\xbd\xed\xb8\x80z", 4},
  };
  for (const auto& row : rows) {
    // One direction gets a null environment and the other gets env, so both ways of supplying it
    // are used.
    jstring s = JavaString::toJava(std::make_shared<std::string>(row.native), nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(javaLength(s), row.javaChars) << row.native;
    auto back = JavaString::fromJava(s, env);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, row.native);
    env->DeleteLocalRef(s);
  }
}

TEST_F(JvmStringTest, NullIsNotEmptyAndNativeTextEndsAtNul) {
  EXPECT_EQ(JavaString::toJava(nullptr, env), nullptr);
  EXPECT_EQ(JavaString::fromJava(nullptr, env), nullptr);
  // The explicit length of 3 keeps the NUL inside the native string. Conversion stops at that
  // byte, so only "a" reaches Java and the length is 1.
  jstring cut = JavaString::toJava(std::make_shared<std::string>(std::string("a\0b", 3)), env);
  EXPECT_EQ(javaLength(cut), 1);
  env->DeleteLocalRef(cut);
  // A Java string holding U+0000 comes back as 0xC0 0x80, never as a NUL byte.
  jchar chars[] = {'x', 0, 'y'};
  jstring withNul = env->NewString(chars, 3);
  auto back = JavaString::fromJava(withNul, env);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back, std::string("x\xc0\x80y"));
  env->DeleteLocalRef(withNul);
}

TEST_F(JvmStringTest, ReflectionNamesAndClassNames) {
  auto& engine = ReflectionEngine::get();
  EXPECT_EQ(&engine, &ReflectionEngine::get());
  jclass list = env->FindClass("java/util/ArrayList");
  jclass object = env->FindClass("java/lang/Object");
  EXPECT_EQ(*engine.getClassName(env, list), "java.util.ArrayList");
  EXPECT_TRUE(engine.isObjectClass(env, object));
  EXPECT_FALSE(engine.isObjectClass(env, list));
  EXPECT_FALSE(engine.isInterface(env, list));
  std::vector<jobject> constructors;
  ASSERT_TRUE(engine.getConstructors(env, list, constructors));
  // The constructor's name comes without its package, unlike the class name checked above.
  EXPECT_EQ(*engine.getConstructorName(env, constructors[0]), "ArrayList");
  for (jobject c : constructors) env->DeleteLocalRef(c);
  // These are java.lang.reflect.Modifier bits: 1 marks public and 8 marks static.
  EXPECT_TRUE(engine.isPublic(env, 1));
  EXPECT_FALSE(engine.isPublic(env, 0));
  EXPECT_TRUE(engine.isStatic(env, 8));

  // One entry is placed beforehand to show that getArrayElements adds to the vector and does not
  // clear it.
  std::vector<jobject> prior{nullptr};
  EXPECT_FALSE(engine.getArrayElements(env, nullptr, prior));
  jobjectArray empty = env->NewObjectArray(0, object, nullptr);
  std::vector<jobject> none;
  // For an empty array the result tells whether the vector holds anything afterwards: false for
  // the empty vector here, true for prior with its one earlier entry. A null array gives false
  // even with prior.
  EXPECT_FALSE(engine.getArrayElements(env, empty, none));
  EXPECT_TRUE(engine.getArrayElements(env, empty, prior));
  EXPECT_EQ(prior.size(), 1u);
  env->DeleteLocalRef(empty);

  // AllocObject creates the instance without running a constructor, which is enough for reading
  // its class.
  jobject instance = env->AllocObject(list);
  EXPECT_EQ(*JavaUtil::getObjectClassName(instance, nullptr), "java.util.ArrayList");
  EXPECT_EQ(JavaUtil::getClass(nullptr, nullptr), nullptr);
  env->DeleteLocalRef(instance);
  env->DeleteLocalRef(object);
  env->DeleteLocalRef(list);
}

TEST_F(JvmStringTest, MembersOfAFixtureClass) {
  auto& engine = ReflectionEngine::get();
  jclass members = env->FindClass("jnifixture/Members");
  ASSERT_NE(members, nullptr);
  std::vector<jobject> fields;
  ASSERT_TRUE(engine.getFields(env, members, fields));
  std::vector<std::string> names;
  for (jobject f : fields) {
    names.push_back(*engine.getFieldName(env, f));
    if (names.back() == "label") {
      EXPECT_TRUE(engine.isStatic(env, engine.getFieldModifier(env, f)));
    }
    if (names.back() == "names") {
      // The generic type keeps the type argument, so the name includes java.lang.String and not
      // just the raw List. It is a further local reference with its own delete.
      jobject generic = engine.getFieldGenericType(env, f);
      EXPECT_TRUE(engine.isParameterizedType(env, generic));
      EXPECT_EQ(*engine.getTypeNameFromType(env, generic), "java.util.List<java.lang.String>");
      env->DeleteLocalRef(generic);
    }
    env->DeleteLocalRef(f);
  }
  // Compares the whole list, so a missing field, an extra one or a changed order fails the test.
  EXPECT_EQ(names, (std::vector<std::string>{"count", "label", "names", "item"}));

  std::vector<jobject> methods;
  ASSERT_TRUE(engine.getMethods(env, members, methods));
  bool sawAdd = false;
  for (jobject m : methods) {
    if (*engine.getMethodName(env, m) == "add") {
      sawAdd = true;
      std::vector<jobject> params;
      // The parameters are local references of their own, deleted separately from the method they
      // came from.
      ASSERT_TRUE(engine.getMethodParameters(env, m, params));
      ASSERT_EQ(params.size(), 2u);
      // Compiled with -parameters: the source names.
      EXPECT_EQ(*engine.getParameterName(env, params[0]), "a");
      EXPECT_EQ(*engine.getParameterName(env, params[1]), "b");
      for (jobject p : params) env->DeleteLocalRef(p);
    }
    // The fixture's hidden method must not be listed, so this check runs for each method returned.
    EXPECT_NE(*engine.getMethodName(env, m), "hidden");
    env->DeleteLocalRef(m);
  }
  // Without this flag, the parameter checks would be skipped unnoticed if add were not listed.
  EXPECT_TRUE(sawAdd);
  std::vector<jobject> typeParams;
  ASSERT_TRUE(engine.getTypeParameters(env, members, typeParams));
  // The class's own type parameter is reported as a type variable, and its name is the bare letter
  // from the declaration.
  EXPECT_TRUE(engine.isTypeVariable(env, typeParams[0]));
  EXPECT_EQ(*engine.getTypeNameFromType(env, typeParams[0]), "T");
  env->DeleteLocalRef(typeParams[0]);
  env->DeleteLocalRef(members);
}

}  // namespace
