// Asks an open writer to flush its file. In process, the writer completes the call; execute()
// would send the flush request (2036) naming the filelet to the namespace service.
#pragma once

#include <memory>

#include "corecall/qvfsx_blocklet_writer_filelet_call.h"

class QvfsxBlockletWriterFlushCall : public QvfsxBlockletWriterFileletCall {
 public:
  explicit QvfsxBlockletWriterFlushCall(const std::shared_ptr<QvfsxClientMain>& runtime,
                                        std::shared_ptr<QvfsxClientRequestBase> request = nullptr);

  // Sends the flush request; returns once the call has completed (13008 without a connector or
  // namespace client).
  void execute() override;
  // The encoded QvfsxNssFileletFlushRequest: the request object's header and the filelet fields.
  Bytes prepareRequest() override;
};
