// Asks an open writer to close (finalize) its file. In process, the writer completes the call;
// execute() and executeDefault() log and send the finalize request (2010) naming the filelet to
// the namespace service. Completions log the time since construction.
#pragma once

#include <memory>

#include "core/qvcom_util.h"
#include "corecall/qvfsx_blocklet_writer_filelet_call.h"

class QvfsxBlockletWriterFinalizeCall : public QvfsxBlockletWriterFileletCall {
 public:
  explicit QvfsxBlockletWriterFinalizeCall(const std::shared_ptr<QvfsxClientMain>& runtime,
                                           std::shared_ptr<QvfsxClientRequestBase> request = nullptr);

  // As executeDefault, so that no executed call stays unfinished.
  void execute() override;
  // INFO "Received finalize default filelet request <path> inode <inode id>, size = <size>", then
  // sends; returns once the call has completed.
  void executeDefault();
  // The encoded QvfsxNssFileletFinalizeRequest.
  Bytes prepareRequest() override;
  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;
  void processError(const std::shared_ptr<QvfsxClientCallBase>& other) override;

 private:
  CommonTimer _timer;
};
