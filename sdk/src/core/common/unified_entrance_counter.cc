#include "core/common/unified_entrance_counter.h"

#include "core/common/unified_store_context.h"

UnifiedEntranceCounter::UnifiedEntranceCounter(std::shared_ptr<UnifiedStoreContext> context)
    : _context(std::move(context)) {
  if (_context) _context->_entranceCount.fetch_add(1, std::memory_order_seq_cst);
}

UnifiedEntranceCounter::~UnifiedEntranceCounter() {
  if (_context) _context->_entranceCount.fetch_sub(1, std::memory_order_seq_cst);
  _context.reset();
}
