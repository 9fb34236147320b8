// What the flush and finalize calls of an open writer share: the filelet their namespace request
// would name (inode id, size, path; nothing in this client fills them) and the in-process road,
// on which the writer completes the call and nothing is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corecall/qvfsx_in_process_call.h"

class QvfsxBlockletWriterFileletCall : public QvfsxInProcessCall {
 public:
  QvfsxBlockletWriterFileletCall(const std::shared_ptr<QvfsxClientMain>& runtime,
                                 std::shared_ptr<QvfsxClientRequestBase> request, int32_t methodId);

  const Bytes& getInodeId() const { return _inodeId; }
  void setInodeId(Bytes v) { _inodeId = std::move(v); }
  int64_t getSize() const { return _size; }
  void setSize(int64_t v) { _size = v; }
  const Bytes& getPath() const { return _path; }
  void setPath(Bytes v) { _path = std::move(v); }

 protected:
  // The encoded header of the request object (null without one).
  Bytes headerData() const;
  // The encoded request table (flush or finalize: one layout) of the header and the fields.
  template <typename Request>
  Bytes encodeFilelet() const {
    Request request;
    request.setRequestHeaderData(headerData());
    request.setInodeId(_inodeId);
    request.setSize(_size);
    request.setPath(_path);
    return request.encode();
  }

  Bytes _inodeId;
  int64_t _size = 0;
  Bytes _path;
};
