// Scope guard of one unified call in flight: counts the call on its store context and keeps the
// context alive until the call has returned.
#pragma once

#include <memory>

class UnifiedStoreContext;

class UnifiedEntranceCounter {
 public:
  // Adds 1 to the context's in-flight count (a null context is not counted).
  explicit UnifiedEntranceCounter(std::shared_ptr<UnifiedStoreContext> context);
  // Subtracts 1, then releases the context.
  ~UnifiedEntranceCounter();
  UnifiedEntranceCounter(const UnifiedEntranceCounter&) = delete;
  UnifiedEntranceCounter& operator=(const UnifiedEntranceCounter&) = delete;

 private:
  std::shared_ptr<UnifiedStoreContext> _context;
};
