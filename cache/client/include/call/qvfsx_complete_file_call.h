// Completes a file at the namespace service by path alone (3038): the converted path, length -1,
// no file id, and the upload id when one was given.
#pragma once

#include <memory>

#include "call/qvfsx_call_common.h"

class QvfsxCompleteFileCall : public QvfsxCallCommon2 {
 public:
  QvfsxCompleteFileCall() = default;
  ~QvfsxCompleteFileCall() override = default;

  void setPath(StrPtr path) { _path = std::move(path); }
  void setUploadId(StrPtr uploadId) { _uploadId = std::move(uploadId); }
  void execute(Ctx ctx) override;

 private:
  StrPtr _path;
  StrPtr _uploadId;
};
