#include "core/kyt/coreimpl/row_range_iterator.h"

#include "core/kyt/coreimpl/kyt_client_interface.h"

namespace corvane::columba {

RowRangeIterator::RowRangeIterator(IKytClient& client, const GetRangeRequest& request)
    : mClient(client), mRequest(std::make_shared<GetRangeRequest>(request)) {
  moveNextRange(0);
}

void RowRangeIterator::moveNextRange(size_t keep) {
  while (mBuffer.size() <= keep && !mExhausted) {
    std::shared_ptr<GetRangeResult> page = mClient.GetRange(mRequest);
    mBuffer.insert(mBuffer.end(), page->GetRows().begin(), page->GetRows().end());
    if (page->HasNextStartPrimaryKey()) {
      mRequest->SetInclusiveStartPrimaryKey(page->GetNextStartPrimaryKey());
    } else {
      mExhausted = true;
    }
  }
}

std::shared_ptr<Row> RowRangeIterator::Next() {
  if (mBuffer.empty()) throw KYTClientException("No more row.");
  // Read ahead while the row is still held, so a failed page read loses no row.
  moveNextRange(1);
  std::shared_ptr<Row> row = mBuffer.front();
  mBuffer.pop_front();
  return row;
}

}  // namespace corvane::columba
