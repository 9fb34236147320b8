/*
 * Runs the reference policies and the wrapper layer against a live virtual machine and checks that
 * what they create is given back. The small tests drive the policies directly and compare
 * GlobalRefPolicy::getCount() with the baseline in startGlobalRefs. The heavy ones describe work
 * as families, a label plus a callable taking a JNIEnv, and hand these to the harness with a call
 * count. Classes the families use must be imported before that baseline is taken, because their
 * global references stay for as long as the registry does.
 */
#include <functional>
#include <thread>

#include "javajni/java_byte_buffer.h"
#include "javajni/java_class.h"
#include "javajni/java_object.h"
#include "javajni/java_object_array.h"
#include "javajni/java_string.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value.h"
#include "javajni/java_value_type.h"
#include "javajni/java_util.h"
#include "javajni/jni_ref_policy.h"
#include "javajni/jni_state.h"
#include "javajni/reflection_engine.h"
#include "jvm/jvm_harness.h"

namespace {

// Elements of object arrays read one by one and as a region: of a registered class (its wrappers
// borrow the reference they are given) and of byte buffers (a built-in class whose wrapper
// borrows too). Every element read is a new local reference that must go with its wrapper.
std::vector<HarnessRefFamily> refsObjectArrayFamilies() {
  // Takes both read paths over the same array, first one element per call and then the whole run
  // at once. A null array or a failed length query ends it early. The results are dropped on
  // purpose, since only the references left behind matter to the harness.
  auto readAll = [](const std::shared_ptr<JavaValue>& array, const std::shared_ptr<JavaValueType>& elementType) {
    int length = 0;
    if (!array || !array->getArrayLength(length)) return;
    for (int i = 0; i < length; ++i) {
      // Declared inside the loop so that each element's wrapper ends before the next element is
      // read, instead of piling up over the array.
      JavaValue element(elementType);
      (void)array->getArrayElement(i, element);
    }
    JavaValueVec back;
    // Holds only a pointer to back, so back must be declared first and outlive the getArrayRegion
    // call.
    VectorValue backRun{VectorValue::kValues, &back};
    (void)array->getArrayRegion(0, backRun);
  };
  // The lambdas capture readAll by copy because the harness calls them after this function has
  // returned; a capture by reference would dangle.
  return {
      {"object arrays of a registered class",
       [readAll](JNIEnv* e) {
         auto base = getTypeRegistry()->importType(std::make_shared<std::string>("jnifixture.Base"));
         JavaValueVec run;
         for (int i = 0; i < 3; ++i) {
           // The instance wrapper is a temporary that ends with this statement, so the raw
           // reference is taken out of it before being wrapped as a value of the registered type.
           run.push_back(base->wrapJavaObject(base->getJavaClass()->newInstance(e)->leakJavaValue()));
         }
         VectorValue values{VectorValue::kValues, &run};
         readAll(base->getArrayType()->wrapVector(values), base);
       }},
      {"object arrays of byte buffers",
       [readAll](JNIEnv* e) {
         auto buffers = getTypeRegistry()->getBuiltinType(BT_BYTE_BUFFER);
         JavaValueVec run;
         // Two buffers of different lengths, 2 and 3 bytes, make an array of two elements.
         for (const char* bytes : {"ab", "cde"}) {
           run.push_back(std::make_shared<JavaValue>(
               buffers, JavaByteBuffer::make(JniRefPolicy::LOCAL, std::make_shared<std::string>(bytes), e)));
         }
         VectorValue values{VectorValue::kValues, &run};
         readAll(buffers->getArrayType()->wrapVector(values), buffers);
       }},
  };
}

class JvmRefPolicyTest : public JvmTest {
 protected:
  // Hands out a fresh local reference that the calling test must either delete or pass to a policy
  // that consumes it.
  jobject newLocal() { return env->NewStringUTF("held"); }
};

TEST_F(JvmRefPolicyTest, NullReferencesMakeNothing) {
  // The environment is null as well as the reference, so each policy has to cope with a null
  // reference without needing an environment. The NOOP policy is held to the same rule.
  for (JniRefPolicy* policy : {&JniRefPolicy::LOCAL, &JniRefPolicy::GLOBAL, &JniRefPolicy::WEAK_GLOBAL,
                               &JniRefPolicy::NOOP}) {
    EXPECT_EQ(policy->makeNewRef(nullptr, nullptr), nullptr);
    EXPECT_EQ(policy->makeLocal(nullptr, nullptr), nullptr);
    policy->deleteRef(nullptr, nullptr);
  }
  // Neither making from null nor deleting null may move the counter; a stray decrement here would
  // hide a real leak elsewhere.
  EXPECT_EQ(GlobalRefPolicy::getCount(), startGlobalRefs);
}

TEST_F(JvmRefPolicyTest, GlobalPolicyConsumesTheLocalAndCountsTheGlobal) {
  jobject local = newLocal();
  // With a null environment the policy has to find the one for the current thread. The local
  // reference is used up by this call, so the test neither touches nor deletes it afterwards.
  jobject global = JniRefPolicy::GLOBAL.makeNewRef(nullptr, local);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(env->GetObjectRefType(global), JNIGlobalRefType);
  EXPECT_EQ(GlobalRefPolicy::getCount(), startGlobalRefs + 1);
  // The global stays alive and a separate local comes back, so both need their own release: handed
  // through DeleteLocalRef, global through the policy that counts it.
  jobject handed = JniRefPolicy::GLOBAL.makeLocal(env, global);
  EXPECT_EQ(env->GetObjectRefType(handed), JNILocalRefType);
  EXPECT_TRUE(env->IsSameObject(handed, global));
  env->DeleteLocalRef(handed);
  JniRefPolicy::GLOBAL.deleteRef(env, global);
  EXPECT_EQ(GlobalRefPolicy::getCount(), startGlobalRefs);
}

TEST_F(JvmRefPolicyTest, LocalAndNoopPoliciesKeepTheGivenReference) {
  jobject local = newLocal();
  // The same handle comes back from all three calls, so there is still one reference here and just
  // one real delete at the end.
  EXPECT_EQ(JniRefPolicy::LOCAL.makeNewRef(env, local), local);
  EXPECT_EQ(JniRefPolicy::LOCAL.makeLocal(env, local), local);
  EXPECT_EQ(JniRefPolicy::NOOP.makeNewRef(env, local), local);
  JniRefPolicy::NOOP.deleteRef(env, local);
  // Still valid after the no-op release.
  EXPECT_EQ(env->GetObjectRefType(local), JNILocalRefType);
  JniRefPolicy::LOCAL.deleteRef(env, local);
}

TEST_F(JvmRefPolicyTest, WeakPolicyLeavesTheLocalAndAnswersNullOnceCollected) {
  jobject local = newLocal();
  jobject weak = JniRefPolicy::WEAK_GLOBAL.makeNewRef(env, local);
  ASSERT_NE(weak, nullptr);
  // Unlike the global policy, the weak one does not consume its argument, so the caller still owns
  // local.
  EXPECT_EQ(env->GetObjectRefType(local), JNILocalRefType);
  EXPECT_EQ(env->GetObjectRefType(weak), JNIWeakGlobalRefType);
  jobject again = JniRefPolicy::WEAK_GLOBAL.makeLocal(env, weak);
  EXPECT_TRUE(env->IsSameObject(again, local));
  // Both locals are strong references to the string. Leaving either one would keep the string
  // reachable, and the weak reference could not clear.
  env->DeleteLocalRef(again);
  env->DeleteLocalRef(local);
  // Drop every strong reference and collect until the weak one clears.
  jclass system = env->FindClass("java/lang/System");
  jmethodID gc = env->GetStaticMethodID(system, "gc", "()V");
  // System.gc() is only a request, so it is repeated up to 20 times and stops as soon as the weak
  // reference compares equal to null.
  for (int i = 0; i < 20 && !env->IsSameObject(weak, nullptr); ++i) {
    env->CallStaticVoidMethod(system, gc);
    // A pending exception would make the next JNI calls in the loop invalid, so the test stops
    // here if one appears.
    ASSERT_FALSE(env->ExceptionCheck());
  }
  env->DeleteLocalRef(system);
  // Collection is not guaranteed within 20 rounds, so the null answer is checked only if the
  // object has really gone.
  if (env->IsSameObject(weak, nullptr)) {
    EXPECT_EQ(JniRefPolicy::WEAK_GLOBAL.makeLocal(env, weak), nullptr);
  }
  // A weak global reference is still a handle after its object has been collected, and has to be
  // deleted in either case.
  JniRefPolicy::WEAK_GLOBAL.deleteRef(env, weak);
  EXPECT_EQ(GlobalRefPolicy::getCount(), startGlobalRefs);
}

TEST_F(JvmRefPolicyTest, LeakRefEmptiesTheSlot) {
  jobject local = newLocal();
  // The slot is a copy, so local keeps the handle for the final delete after leakRef has set the
  // slot to null. A second leak then gives null, which stops one reference from being handed out
  // twice.
  jobject slot = local;
  EXPECT_EQ(JniRefPolicy::leakRef(&slot), local);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(JniRefPolicy::leakRef(&slot), nullptr);
  EXPECT_EQ(JniRefPolicy::leakRef(nullptr), nullptr);
  env->DeleteLocalRef(local);
}

// 100,000 calls of each family on a native thread the library attached: the live JNI global and
// local references of the whole virtual machine, counted through JVMTI, are as before.
TEST_F(JvmRefPolicyTest, ManyCallsLeaveNoReferencesBehind) {
  // A native thread that stays attached has no return to Java that would free its local
  // references, so a family must release each local it makes. One forgotten reference per call
  // would add up to 100,000.
  constexpr int kCalls = 100000;
  // Registered classes keep their global references for the registry's life.
  for (const char* used : {"jnifixture.Base", "jnifixture.Derived", "jnifixture.Overloads"}) {
    ASSERT_NE(getTypeRegistry()->importClass(used), nullptr) << used;
  }
  getTypeRegistry()->initBuiltinClasses();
  // Taken again after the imports and the built-in classes, so that their lasting global
  // references count as part of the baseline and not as leaks.
  startGlobalRefs = GlobalRefPolicy::getCount();
  const std::vector<HarnessRefFamily> families = {
      {"environment", [](JNIEnv*) { (void)checkAndGetJniEnv(nullptr); }},
      {"global policy",
       [](JNIEnv* e) {
         // The new string's local reference goes straight into the global policy, which consumes
         // it. That leaves two references to release, the global and the local made from it.
         jobject global = JniRefPolicy::GLOBAL.makeNewRef(e, e->NewStringUTF("x"));
         jobject local = JniRefPolicy::GLOBAL.makeLocal(e, global);
         JniRefPolicy::LOCAL.deleteRef(e, local);
         JniRefPolicy::GLOBAL.deleteRef(e, global);
       }},
      {"weak policy",
       [](JNIEnv* e) {
         jobject local = e->NewStringUTF("x");
         jobject weak = JniRefPolicy::WEAK_GLOBAL.makeNewRef(e, local);
         // makeLocal returns a second local next to the original string, so this family deletes
         // two locals and one weak reference per call.
         JniRefPolicy::LOCAL.deleteRef(e, JniRefPolicy::WEAK_GLOBAL.makeLocal(e, weak));
         JniRefPolicy::WEAK_GLOBAL.deleteRef(e, weak);
         JniRefPolicy::LOCAL.deleteRef(e, local);
       }},
      {"strings",
       [](JNIEnv* e) {
         jstring s = JavaString::toJava(std::make_shared<std::string>("text"), nullptr);
         (void)JavaString::fromJava(s, nullptr);
         e->DeleteLocalRef(s);
       }},
      {"look-up",
       [](JNIEnv* e) {
         jclass c = JavaUtil::findClass(std::make_shared<std::string>("java.lang.String"), nullptr);
         (void)JavaUtil::findMethod(e, c, "length", "()I");
         (void)JavaUtil::getObjectClassName(c, nullptr);
         e->DeleteLocalRef(c);
       }},
      {"reflection",
       [](JNIEnv* e) {
         jclass c = e->FindClass("java/lang/Integer");
         (void)ReflectionEngine::get().getClassName(e, c);
         std::vector<jobject> fields;
         ReflectionEngine::get().getFields(e, c, fields);
         // The vector holds raw handles and frees nothing itself, so each reflected field has to
         // be deleted one by one.
         for (jobject f : fields) e->DeleteLocalRef(f);
         e->DeleteLocalRef(c);
       }},
      {"value types",
       [](JNIEnv*) {
         auto registry = getTypeRegistry();
         auto object = registry->getBuiltinType(BT_OBJECT);
         auto text = registry->getBuiltinType(BT_STRING)->wrapStr(std::make_shared<std::string>("x"));
         auto asObject = object->cast(text);
         (void)object->unwrap(asObject);
         (void)JavaUtil::getValueType(text->getJavaObject()->getJavaValue(), nullptr);
       }},
      {"virtual and non-virtual calls",
       [](JNIEnv* e) {
         auto registry = getTypeRegistry();
         auto base = registry->importType(std::make_shared<std::string>("jnifixture.Base"));
         auto derived = registry->importType(std::make_shared<std::string>("jnifixture.Derived"));
         // The method is looked up on the base class with an empty parameter list, then called on
         // a derived object in both ways below.
         auto who = base->getJavaClass()->getClassInfo()->findMethod(std::make_shared<std::string>("who"), {});
         auto made = derived->getJavaClass()->newInstance(e);
         auto value = derived->wrapJavaObject(made->leakJavaValue());
         (void)value->invoke(e, who);
         (void)value->invokeNonvirtual(e, base, who);
       }},
      {"overloads and construction",
       [](JNIEnv* e) {
         auto registry = getTypeRegistry();
         auto cls = registry->importClass("jnifixture.Overloads");
         // Constructors are found under the simple class name without its package; the parameter
         // list picks the overload that takes an int.
         auto constructor = cls->getClassInfo()->findMethod(std::make_shared<std::string>("Overloads"),
                                                            {registry->getBuiltinType(BT_INT_PRIM)});
         // The constructor has one int parameter, so a single jvalue with its i member set serves
         // as the whole argument array.
         jvalue count{};
         count.i = 3;
         auto made = cls->newInstance(e, constructor, &count);
         e->DeleteLocalRef(made->leakJavaValue());  // the class's wrapper borrows the new reference
       }},
  };
  harnessExpectCallsLeaveNoReferences(families, kCalls);
  harnessExpectCallsLeaveNoReferences(refsObjectArrayFamilies(), kCalls);
}

// The object-array families alone, 2,000 calls each: the elements read leave no local reference.
class MendJvmRefs : public JvmTest {};

TEST_F(MendJvmRefs, ObjectArrayElementsLeaveNoReferences) {
  ASSERT_NE(getTypeRegistry()->importClass("jnifixture.Base"), nullptr);
  getTypeRegistry()->initBuiltinClasses();
  // The import and the built-in classes come first, for the same reason as in the long test: what
  // they keep must already be in the baseline.
  startGlobalRefs = GlobalRefPolicy::getCount();
  harnessExpectCallsLeaveNoReferences(refsObjectArrayFamilies(), 2000);
}

}  // namespace
