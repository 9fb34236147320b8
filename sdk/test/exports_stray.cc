// A library for the exports check's own test: one C export, one class of the interface and a
// free C++ function beside them, as a helper of the library's inside would be if it leaked.
#include <memory>
#include <string>

extern "C" __attribute__((visibility("default"))) int qvo_stray() { return 1; }

class __attribute__((visibility("default"))) QvoStray {
 public:
  int value() const;
};

int QvoStray::value() const { return 2; }

__attribute__((visibility("default"))) const char* c_str_safe(const std::shared_ptr<std::string>& s) {
  return s == nullptr ? nullptr : s->c_str();
}
