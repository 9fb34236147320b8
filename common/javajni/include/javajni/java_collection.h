// The java.util collection types with a class and a wrapper of their own: each class hands out
// its own wrapper type; the elements are reached through the generic field and method calls.
#pragma once

#include <jni.h>

#include <memory>

#include "javajni/java_builtin_class.h"
#include "javajni/java_object.h"

template <class ClassT>
class JavaCollection : public JavaObject {
 public:
  // Its class is the built-in class of the registry; without it no object can be adopted.
  explicit JavaCollection(JniRefPolicy& policy) : JavaObject(policy) { setJavaClass(ClassT::theClass(nullptr)); }

  // Takes over the given local reference; null without the class.
  static std::shared_ptr<JavaCollection> makeLocal(jobject object, JNIEnv* env) {
    auto wrapper = std::make_shared<JavaCollection>(JniRefPolicy::LOCAL);
    return wrapper->initWith(env, object) ? wrapper : nullptr;
  }
  // Holds a new global reference (the given local one is deleted); never null, holding nothing
  // without the class.
  static std::shared_ptr<JavaCollection> makeGlobal(jobject object, JNIEnv* env) {
    auto wrapper = std::make_shared<JavaCollection>(JniRefPolicy::GLOBAL);
    wrapper->initWith(env, object);
    return wrapper;
  }
};

template <class T, BuiltinType N>
class JavaCollectionClass : public JavaBuiltinClass<T, N> {
 public:
  using JavaBuiltinClass<T, N>::JavaBuiltinClass;
  std::shared_ptr<JavaObject> wrap(jobject object, JNIEnv* env) override {
    return JavaCollection<T>::makeLocal(object, env);
  }
};

class JavaIteratorClass : public JavaCollectionClass<JavaIteratorClass, BT_ITERATOR> {
 public:
  JavaIteratorClass() : JavaCollectionClass("java/util/Iterator") {}
};

class JavaListClass : public JavaCollectionClass<JavaListClass, BT_LIST> {
 public:
  JavaListClass() : JavaCollectionClass("java/util/List") {}
};

class JavaMapClass : public JavaCollectionClass<JavaMapClass, BT_MAP> {
 public:
  JavaMapClass() : JavaCollectionClass("java/util/Map") {}
};

class JavaSetClass : public JavaCollectionClass<JavaSetClass, BT_SET> {
 public:
  JavaSetClass() : JavaCollectionClass("java/util/Set") {}
};

class JavaArrayListClass : public JavaCollectionClass<JavaArrayListClass, BT_ARRAY_LIST> {
 public:
  JavaArrayListClass() : JavaCollectionClass("java/util/ArrayList") {}
};

class JavaHashMapClass : public JavaCollectionClass<JavaHashMapClass, BT_HASH_MAP> {
 public:
  JavaHashMapClass() : JavaCollectionClass("java/util/HashMap") {}
};

class JavaHashSetClass : public JavaCollectionClass<JavaHashSetClass, BT_HASH_SET> {
 public:
  JavaHashSetClass() : JavaCollectionClass("java/util/HashSet") {}
};

using JavaIterator = JavaCollection<JavaIteratorClass>;
using JavaList = JavaCollection<JavaListClass>;
using JavaMap = JavaCollection<JavaMapClass>;
using JavaSet = JavaCollection<JavaSetClass>;
using JavaArrayList = JavaCollection<JavaArrayListClass>;
using JavaHashMap = JavaCollection<JavaHashMapClass>;
using JavaHashSet = JavaCollection<JavaHashSetClass>;
