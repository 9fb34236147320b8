#include "core/kyt/coreimpl/row_range_iterator.h"

#include "core/kyt/coreimpl/kyt_client_interface.h"
#include "core/kyt/coreimpl/plain_buffer.h"

namespace corvane::columba {

RowRangeIterator::RowRangeIterator(IKytClient& client, const GetRangeRequest& request)
    : mClient(client), mRequest(std::make_shared<GetRangeRequest>(request)) {
  moveNextRange(0);
}

void RowRangeIterator::moveNextRange(size_t keep) {
  while (mBuffer.size() <= keep && !mExhausted) {
    std::shared_ptr<GetRangeResult> page = mClient.GetRange(mRequest);
    // A page naming the key it was read from as the next start would be asked for again without
    // end: the range makes no progress. Keys are the same when their wire forms are.
    const PrimaryKey& start = mRequest->GetRowQueryCriteria().GetInclusiveStartPrimaryKey();
    if (page->HasNextStartPrimaryKey() && PlainBufferBuilder::SerializePrimaryKey(page->GetNextStartPrimaryKey()) ==
                                              PlainBufferBuilder::SerializePrimaryKey(start)) {
      throw KYTClientException("Range read makes no progress: the page read from " + ToString(start) +
                               " names it as the next start key.");
    }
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
