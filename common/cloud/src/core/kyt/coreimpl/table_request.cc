/*
 * Reads the optional local-transaction switch of a table creation request, throwing while it is
 * unset.
 */
#include "core/kyt/coreimpl/table_request.h"

namespace corvane::columba {

bool CreateTableRequest::IsLocalTxnEnabled() const {
  if (!mEnableLocalTxn.HasValue()) throw KYTClientException("EnableLocalTxn is not set.");
  return mEnableLocalTxn.GetValue();
}

}  // namespace corvane::columba
