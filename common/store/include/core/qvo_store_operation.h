// Base of a store's operation groups; the family number selects the group (1 metadata, 2 stream
// I/O, 3 object, 4 authorization, 5 cache engine).
#pragma once

#include <cstdint>

class QvoStoreOperation {
 public:
  explicit QvoStoreOperation(int16_t storeCap) : _storeCap(storeCap) {}
  virtual ~QvoStoreOperation() = default;

  int getStoreCap() const { return _storeCap; }

 private:
  int16_t _storeCap;
};
