#include "javajni/java_prim_array.h"

#include <sstream>

namespace {

template <class Traits>
JniSharedStr elementsText(const typename Traits::Container& values) {
  std::ostringstream out;
  out << "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out << " ";
    out << +values[i];  // chars as numbers
  }
  out << "]";
  return std::make_shared<std::string>(out.str());
}

}  // namespace

template <class Traits>
JniSharedStr JavaPrimArrayOf<Traits>::toString() {
  if (_javaValue == nullptr) return JavaObject::toString();
  if constexpr (Traits::kType == BT_BYTE_ARRAY) {
    return std::make_shared<std::string>(std::to_string(getLength(nullptr)) + " bytes");
  } else {
    Container values;
    if (!getArrayRegion(0, values, nullptr)) return nullptr;
    if constexpr (Traits::kType == BT_BOOLEAN_ARRAY) {
      std::string text = "[";
      for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0) text += ", ";
        text += values[i] == 1 ? "true" : "false";
      }
      return std::make_shared<std::string>(text + "]");
    } else {
      return elementsText<Traits>(values);
    }
  }
}

template <class Traits>
std::shared_ptr<JavaObject> JavaPrimArrayClassOf<Traits>::wrap(VectorValue& values, JNIEnv* env) {
  if (values.data == nullptr) return nullptr;
  if (values.kind == Traits::kKind) return wrapRun(*static_cast<const Container*>(values.data), env);
  if constexpr (Traits::kType == BT_BYTE_ARRAY) {
    if (values.kind == VectorValue::kChars8) return wrapRun(*static_cast<const std::vector<char>*>(values.data), env);
  }
  return nullptr;
}

template class JavaPrimArrayOf<JniBooleanArrayTraits>;
template class JavaPrimArrayOf<JniByteArrayTraits>;
template class JavaPrimArrayOf<JniCharArrayTraits>;
template class JavaPrimArrayOf<JniShortArrayTraits>;
template class JavaPrimArrayOf<JniIntArrayTraits>;
template class JavaPrimArrayOf<JniLongArrayTraits>;
template class JavaPrimArrayOf<JniFloatArrayTraits>;
template class JavaPrimArrayOf<JniDoubleArrayTraits>;
template class JavaPrimArrayClassOf<JniBooleanArrayTraits>;
template class JavaPrimArrayClassOf<JniByteArrayTraits>;
template class JavaPrimArrayClassOf<JniCharArrayTraits>;
template class JavaPrimArrayClassOf<JniShortArrayTraits>;
template class JavaPrimArrayClassOf<JniIntArrayTraits>;
template class JavaPrimArrayClassOf<JniLongArrayTraits>;
template class JavaPrimArrayClassOf<JniFloatArrayTraits>;
template class JavaPrimArrayClassOf<JniDoubleArrayTraits>;
