#include <algorithm>

#include "javajni/java_class.h"
#include "javajni/java_object.h"
#include "javajni/java_member_info.h"
#include "jvm/jvm_harness.h"

namespace {

class JvmDiscoveryTest : public JvmTest {
 protected:
  void TearDown() override {
    classes_.clear();  // their global class references go before the count is checked
    JvmTest::TearDown();
  }
  std::shared_ptr<JavaClassInfo> info(const char* name) {
    auto cls = std::make_shared<JavaClass>(name);
    EXPECT_TRUE(cls->init(env)) << name;
    classes_.push_back(cls);
    return cls->getClassInfo();
  }
  static std::shared_ptr<JavaMethodInfo> find(const JavaMethodList& methods, const std::string& name) {
    for (const auto& m : methods) {
      if (m->name && *m->name == name) return m;
    }
    return nullptr;
  }
  std::vector<std::shared_ptr<JavaClass>> classes_;
};

TEST_F(JvmDiscoveryTest, FieldsOfAGenericClass) {
  auto members = info("jnifixture.Members");
  ASSERT_NE(members, nullptr);
  EXPECT_TRUE(members->isGeneric());
  EXPECT_EQ(*(*members->getParamedTypes())[0], "T");
  auto fields = members->getFields(env);
  ASSERT_EQ(fields->size(), 4u);
  const char* expected[][3] = {{"count", "int", nullptr},
                               {"label", "java.lang.String", nullptr},
                               {"names", "java.util.List", "java.util.List<java.lang.String>"},
                               {"item", "java.lang.Object", "T"}};
  for (size_t i = 0; i < fields->size(); ++i) {
    const auto& f = (*fields)[i];
    EXPECT_EQ(*f->name, expected[i][0]);
    EXPECT_EQ(*f->typeName, expected[i][1]);
    EXPECT_EQ(JniStrUtil::toPrint(f->paramedType), std::string(JniStrUtil::toPrint(expected[i][2])));
    EXPECT_EQ(f->staticFlag, i == 1) << expected[i][0];
    EXPECT_NE(f->jfield(), nullptr);
  }
  EXPECT_TRUE(members->anyFieldGeneric(env));
  EXPECT_EQ(members->getFields(env), fields);  // built once
}

TEST_F(JvmDiscoveryTest, ConstructorsFirstThenPublicMethodsWithoutTheRootClasss) {
  auto members = info("jnifixture/Members");
  auto methods = members->getMethods(env);
  ASSERT_GE(methods->size(), 5u);
  EXPECT_TRUE((*methods)[0]->isConstructor());
  EXPECT_TRUE((*methods)[1]->isConstructor());
  auto constructor = members->getDefaultConstructor(env);
  ASSERT_NE(constructor, nullptr);
  EXPECT_EQ(*constructor->name, "Members");
  EXPECT_EQ(constructor->getParametersCount(), 0u);
  EXPECT_TRUE(constructor->staticFlag);
  EXPECT_EQ(constructor->returnType.typeName, nullptr);

  for (const char* gone : {"toString", "equals", "hashCode", "getClass", "wait", "notify", "hidden"}) {
    EXPECT_EQ(find(*methods, gone), nullptr) << gone;
  }
  auto add = find(*methods, "add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(*add->dumpMethod(), "int add(int, int)");
  EXPECT_EQ(*(*add->parameters)[0]->name, "a");
  EXPECT_FALSE(add->staticFlag);
  auto echo = find(*methods, "echo");
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(*echo->dumpMethod(), "static java.lang.String echo(java.lang.String)");
  EXPECT_EQ(*echo->toString(false), "static String echo(String text)");
  auto weights = find(*methods, "weights");
  ASSERT_NE(weights, nullptr);
  EXPECT_EQ(*weights->returnType.paramedType, "java.util.Map<java.lang.String, ? extends java.lang.Number>");
  EXPECT_EQ(*weights->toString(true),
            "java.util.Map<java.lang.String, ? extends java.lang.Number> weights()\njava.util.Map weights()");

  // The ids found are the ones JNI gives by name.
  jmethodID byName = env->GetMethodID(members->getClass(), "add", "(II)I");
  EXPECT_EQ(add->jmethod(), byName);
  JavaObject instance(classes_.back(), JniRefPolicy::LOCAL);
  EXPECT_TRUE(instance.initWith(env));
}

TEST_F(JvmDiscoveryTest, RootClassKeepsItsMethodsAndInterfacesHaveNoConstructors) {
  auto object = info("java.lang.Object");
  auto objectMethods = object->getMethods(env);
  EXPECT_NE(find(*objectMethods, "toString"), nullptr);
  EXPECT_NE(find(*objectMethods, "hashCode"), nullptr);

  auto list = info("java.util.List");
  EXPECT_TRUE(list->isInterface());
  auto listMethods = list->getMethods(env);
  EXPECT_TRUE(std::none_of(listMethods->begin(), listMethods->end(), [](const auto& m) { return m->isConstructor(); }));
  EXPECT_EQ(list->getDefaultConstructor(env), nullptr);
  EXPECT_TRUE(list->getFields(env)->empty());
}

TEST_F(JvmDiscoveryTest, PrivateConstructorAndNonGenericClass) {
  auto hidden = info("jnifixture.Hidden");
  auto methods = hidden->getMethods(env);
  EXPECT_EQ(hidden->getDefaultConstructor(env), nullptr);
  EXPECT_EQ(hidden->newRawInstance(env), nullptr);
  // Filtered by name: an "equals" of other parameters goes too.
  EXPECT_EQ(find(*methods, "equals"), nullptr);
  auto names = find(*methods, "names");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(*names->returnType.typeName, "java.util.List");
  EXPECT_EQ(names->returnType.paramedType, nullptr);
  EXPECT_FALSE(hidden->anyMethodGeneric(env));
}

}  // namespace

namespace {

TEST_F(JvmDiscoveryTest, MethodIdsBySignatureFromTypeNames) {
  auto statics = info("jnifixture.Statics");
  EXPECT_EQ(statics->getStaticMethod(env, "twice", "I", "I", nullptr),
            env->GetStaticMethodID(statics->getClass(), "twice", "(I)I"));
  EXPECT_EQ(statics->getStaticMethod(env, "fail", nullptr, nullptr),
            env->GetStaticMethodID(statics->getClass(), "fail", "()V"));
  EXPECT_EQ(statics->getMethod(env, "next", "J", "J", nullptr), env->GetMethodID(statics->getClass(), "next", "(J)J"));
  EXPECT_EQ(statics->getStaticMethod(env, "list", "java/util/List", nullptr),
            env->GetStaticMethodID(statics->getClass(), "list", "()Ljava/util/List;"));
  // Not there, or not static: null with nothing pending.
  EXPECT_EQ(statics->getStaticMethod(env, "next", "J", "J", nullptr), nullptr);
  EXPECT_EQ(statics->getMethod(env, "twice", "I", "J", nullptr), nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
}

}  // namespace
