// Value types, built-in classes and array sizing that need no virtual machine and no global
// JNI state.
#include <gtest/gtest.h>

#include "javajni/java_array.h"
#include "javajni/java_builtin_class.h"
#include "javajni/java_collection.h"
#include "javajni/java_prim_array.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value.h"
#include "javajni/java_value_type.h"
#include "javajni/jni_state.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<std::string> str(const char* s) { return std::make_shared<std::string>(s); }

// An array wrapper whose length was read before: every answer comes without a Java call.
class KnownLengthArray : public JavaPrimArray {
 public:
  explicit KnownLengthArray(int length) : JavaPrimArray(JniRefPolicy::NOOP) { _length = length; }
  bool setArrayElement(int, JavaValue&, JNIEnv*) override { return false; }
  bool getArrayElement(int, JavaValue&, JNIEnv*) override { return false; }
  bool setArrayRegion(int, VectorValue&, JNIEnv*) override { return false; }
  bool getArrayRegion(int, VectorValue&, JNIEnv*) override { return false; }
};

TEST(JavaArrayTest, KnownLengthAnswersWithoutAVirtualMachine) {
  ASSERT_EQ(getGlobalJniState(), nullptr);
  KnownLengthArray five(5);
  int length = 0;
  EXPECT_TRUE(five.getLength(length, nullptr));
  EXPECT_EQ(length, 5);
  struct IndexCase {
    int index;
    bool valid;
  };
  for (auto c : {IndexCase{-1, false}, IndexCase{0, true}, IndexCase{4, true}, IndexCase{5, false}}) {
    EXPECT_EQ(five.checkIndex(c.index, nullptr), c.valid) << c.index;
  }

  struct RegionCase {
    int start;
    size_t given;
    int writes;       // elements a write transfers
    int reads;        // elements a read transfers
    size_t readSize;  // the vector after the read sizing
  };
  const RegionCase cases[] = {
      {0, 10, 5, 5, 5},   {3, 10, 2, 2, 2},  {2, 0, 0, 3, 3},     {3, 1, 1, 2, 2},
      {5, 10, -1, 0, 10}, {7, 4, -1, -2, 4}, {-1, 10, 6, 6, 6},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> values(c.given, 7);
    EXPECT_EQ(five.getAndEnsureVectorSize4SetRegion(c.start, values, nullptr), c.writes) << c.start << "/" << c.given;
    EXPECT_EQ(values.size(), c.given);
    EXPECT_EQ(five.getAndEnsureVectorSize4GetRegion(c.start, values, nullptr), c.reads) << c.start << "/" << c.given;
    EXPECT_EQ(values.size(), c.readSize) << c.start << "/" << c.given;
  }

  KnownLengthArray empty(0);
  std::vector<double> values(3);
  EXPECT_FALSE(empty.checkIndex(0, nullptr));
  EXPECT_EQ(empty.getAndEnsureVectorSize4SetRegion(0, values, nullptr), -1);
  EXPECT_EQ(empty.getAndEnsureVectorSize4GetRegion(0, values, nullptr), 0);
  EXPECT_EQ(empty.getAndEnsureVectorSize4GetRegion(2, values, nullptr), -2);
  EXPECT_EQ(values.size(), 3u);
}

TEST(JavaArrayTest, ArrayClassesPrintTheirSourceForm) {
  EXPECT_EQ(*std::make_shared<JavaFloatArrayClass>()->toString(), "float[]");
  EXPECT_EQ(*std::make_shared<JavaDoubleArrayClass>()->getClassName(), "[D");
  VectorValue run{VectorValue::kDoubles, nullptr};
  EXPECT_EQ(std::make_shared<JavaDoubleArrayClass>()->wrap(run, nullptr), nullptr);
  auto arrays = std::make_shared<JavaDoubleArrayClass>();
  arrays->initClassInfo();
  ASSERT_NE(arrays->getClassInfo(), nullptr);
  EXPECT_EQ(arrays->getClass(), nullptr);  // nothing looked up
}

TEST(JavaBuiltinClassTest, WildcardsAndNames) {
  JavaWildCardClass wildcard;
  EXPECT_TRUE(wildcard.init(nullptr));
  EXPECT_EQ(*wildcard.toString(), "?");
  EXPECT_EQ(*wildcard.getClassName(), "JXE?");
  auto list = std::make_shared<JavaListClass>();
  EXPECT_EQ(*list->getClassName(), "java.util.List");
  auto upper = wildcard.bound(list, true);
  EXPECT_EQ(*upper->getClassName(), "?");
  EXPECT_TRUE(upper->initWith(str("JXE?>java.util.List"), nullptr));
  EXPECT_EQ(*upper->getClassName(), "JXE?>java.util.List");
  EXPECT_EQ(*upper->toString(), "? extends java.util.List");
  EXPECT_EQ(*wildcard.bound(list, false)->toString(), "? super java.util.List");
  EXPECT_FALSE(wildcard.bound(nullptr, true)->initWith(str("x"), nullptr));

  // With no global state there is no registry: no type, no class.
  qvo::testing::LogCapture log;
  EXPECT_EQ(JavaWildCardClass::theType(nullptr), nullptr);
  EXPECT_EQ(JavaListClass::theClass(nullptr), nullptr);
  EXPECT_TRUE(log.contains("Getting Java class failed for builtin type:BT_LIST"));

  EXPECT_EQ(*JavaClass(JniSharedStr()).getClassName(), "");
  auto slashed = str("java/util/Map");
  JavaClass map(slashed);
  EXPECT_EQ(*map.getClassName(), "java.util.Map");
  EXPECT_EQ(*slashed, "java/util/Map");
}

TEST(JavaValueTypeTest, ValuesAndTextWithoutAClass) {
  qvo::testing::LogCapture log;
  auto intType = JavaValueType::create(BT_INT_PRIM);
  auto voidType = JavaValueType::create(BT_VOID);
  auto boxType = JavaValueType::create(BT_INT);
  PrimValue prim{};
  prim.i = -3;
  auto value = intType->wrapPrim(prim);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->getType(), intType);
  EXPECT_EQ(*value->toString(), "-3");
  EXPECT_NE(voidType->wrapPrim(prim), nullptr);
  EXPECT_EQ(boxType->wrapPrim(prim), nullptr);
  EXPECT_EQ(intType->wrapJavaObject(nullptr), nullptr);
  EXPECT_EQ(intType->getArrayType(), nullptr);  // no registry
  EXPECT_EQ(intType->wildCardBound(true), nullptr);
  EXPECT_FALSE(intType->isAssignableFrom(intType));
  EXPECT_FALSE(intType->isInterface() || intType->isArrayClass() || intType->isWildCardClass());

  auto text = *intType->toString();
  EXPECT_EQ(text.rfind("{typeName = int, typeDesc = int, appType = 0, type = BT_INT_PRIM, address = 0x", 0), 0u) << text;
  EXPECT_EQ(JavaValueType::create(BT_CLASS)->toString()->rfind("{typeName = <null>, typeDesc = <null>,", 0), 0u);

  VectorValue run{VectorValue::kInts, nullptr};
  EXPECT_EQ(intType->wrapVector(run), nullptr);
  EXPECT_TRUE(log.contains("Java array wrapping failed for type:BT_INT_PRIM"));
  EXPECT_FALSE(log.contains("Wrapping vector for array failed"));
  EXPECT_EQ(intType->invoke(nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.contains("Invalid invoke call against non Java type"));
  jvalue arg{};
  EXPECT_EQ(intType->setField(nullptr, nullptr, arg), nullptr);
  EXPECT_TRUE(log.contains("Invalid setField call against non Java object value"));

  int length = 0;
  EXPECT_FALSE(value->getArrayLength(length));
  EXPECT_TRUE(log.contains("getArrayLength calling failed"));
  EXPECT_EQ(value->invokeNonvirtual(nullptr, intType, nullptr), nullptr);
  EXPECT_TRUE(log.contains("Invalid invokeNonvirtual call against non Java object value"));
}

TEST(JavaValueTypeTest, AppTypeIsSetOnce) {
  qvo::testing::LogCapture log;
  auto type = JavaValueType::create(BT_LONG_PRIM);
  int first = 0;
  int second = 0;
  EXPECT_FALSE(type->setAppType(nullptr));
  EXPECT_TRUE(type->setAppType(&first));
  EXPECT_TRUE(type->setAppType(&first));
  EXPECT_FALSE(log.contains("AppType was already set"));
  EXPECT_FALSE(type->setAppType(&second));
  EXPECT_TRUE(log.contains("AppType was already set as different, giving up."));
  EXPECT_EQ(type->getAppType(), &first);
}

// Names the registry refuses before any Java look-up.
TEST(JavaTypeRegistryTest, MalformedDerivedNamesAreRefused) {
  JavaTypeRegistry registry;
  for (const char* name : {"[", "JXE?", "JXE?x", "JXE?=java.lang.String", "JX{", "JX{java.util.List",
                           "JX{java.util.List:", "JX{:java.lang.String", "JX{a:b:c"}) {
    qvo::testing::LogCapture log;
    EXPECT_EQ(registry.importType(str(name)), nullptr) << name;
    EXPECT_TRUE(log.contains(std::string("Invalid class name found when importing type:") + name)) << name;
  }
  EXPECT_EQ(registry.size(), 0u);
}

TEST(JavaTypeRegistryTest, NamesAsPlainStrings) {
  JavaTypeRegistry registry;
  EXPECT_EQ(registry.getVoidType(), nullptr);
  registry.initPrimitiveTypes();
  ASSERT_NE(registry.getVoidType(), nullptr);
  EXPECT_EQ(registry.getVoidType(), registry.getBuiltinType(BT_VOID));
  EXPECT_EQ(registry.checkType(std::string("double")), registry.getBuiltinType(BT_DOUBLE_PRIM));
  EXPECT_EQ(registry.importType(std::string("boolean")), registry.getBuiltinType(BT_BOOLEAN_PRIM));
  EXPECT_EQ(registry.checkType(std::string()), nullptr);
}

}  // namespace
