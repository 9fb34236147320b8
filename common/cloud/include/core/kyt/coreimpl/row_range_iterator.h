// Walks every row of a range read across the reply pages: buffers one page, hands its rows out
// one by one and reads the next page from the key the service named, until a page names none. A
// page naming the key it was read from fails like a failed read (KYTClientException).
#pragma once

#include <deque>
#include <memory>

#include "core/kyt/coreimpl/batch_request.h"
#include "core/kyt/coreimpl/kyt_values.h"

namespace corvane::columba {

class IKytClient;

template <typename T>
class Iterator {
 public:
  virtual ~Iterator() = default;
  virtual bool HasNext() = 0;
  virtual T Next() = 0;
};

class RowRangeIterator : public Iterator<std::shared_ptr<Row>> {
 public:
  // Reads the first page through client, which must outlive the iterator; a failure of that read
  // leaves the constructor. The iterator works on its own copy of request.
  RowRangeIterator(IKytClient& client, const GetRangeRequest& request);

  bool HasNext() override { return !mBuffer.empty(); }
  // The next row; reads the following pages first when it is the last one held, so that HasNext
  // answers for the rest of the range at once. When that read fails, its exception leaves Next
  // and the row stays held: the next call returns it (reading again first).
  std::shared_ptr<Row> Next() override;

 private:
  // Reads pages while at most `keep` rows are held and the range goes on.
  void moveNextRange(size_t keep);

  IKytClient& mClient;
  std::shared_ptr<GetRangeRequest> mRequest;
  std::deque<std::shared_ptr<Row>> mBuffer;
  bool mExhausted = false;
};

}  // namespace corvane::columba
