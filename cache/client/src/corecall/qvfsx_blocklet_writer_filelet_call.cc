/*
 * Shared base of the finalize and flush calls of the blocklet writer: it records the method id the
 * subclass passes in and supplies the encoded request header.
 */
#include "corecall/qvfsx_blocklet_writer_filelet_call.h"

QvfsxBlockletWriterFileletCall::QvfsxBlockletWriterFileletCall(const std::shared_ptr<QvfsxClientMain>& runtime,
                                                               std::shared_ptr<QvfsxClientRequestBase> request,
                                                               int32_t methodId)
    : QvfsxInProcessCall(runtime, std::move(request)) {
  _methodId = methodId;
}

QvfsxClientCallBase::Bytes QvfsxBlockletWriterFileletCall::headerData() const {
  const auto header = getRequestHeader();
  // A request without a header yields null bytes, not an empty encoding.
  return header ? header->encode() : nullptr;
}
