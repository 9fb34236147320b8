// A read or positional read of an open file, handed to its reader in the same process: the
// range and the issuer's destination buffer; for hash-ring files also the reply's content, the
// file size and backend flag the connector fills in, the bytes the hash-ring reader copied
// (readSize, -1 until it sets a count: also after a failure) and whether every byte is required.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corecall/qvfsx_in_process_call.h"

class QvfsxBlockletReaderReadCall : public QvfsxInProcessCall {
 public:
  using QvfsxInProcessCall::QvfsxInProcessCall;

  int64_t getOffset() const { return _offset; }
  void setOffset(int64_t v) { _offset = v; }
  int64_t getLength() const { return _length; }
  void setLength(int64_t v) { _length = v; }
  // At least `length` bytes, owned by the issuer until waitFinish returns.
  char* getBuffer() const { return _buffer; }
  void setBuffer(char* v) { _buffer = v; }
  bool getIsPread() const { return _isPread; }
  void setIsPread(bool v) { _isPread = v; }
  const Bytes& getDhtData() const { return _dhtData; }
  void setDhtData(Bytes v) { _dhtData = std::move(v); }
  int64_t getReadSize() const { return _readSize; }
  void setReadSize(int64_t v) { _readSize = v; }
  int64_t getFileSize() const { return _fileSize; }
  void setFileSize(int64_t v) { _fileSize = v; }
  bool getReadFully() const { return _readFully; }
  void setReadFully(bool v) { _readFully = v; }
  bool getBackend() const { return _backend; }
  void setBackend(bool v) { _backend = v; }
  const Bytes& getFileName() const { return _fileName; }
  void setFileName(Bytes v) { _fileName = std::move(v); }

 private:
  int64_t _offset = 0;
  int64_t _length = 0;
  char* _buffer = nullptr;
  bool _isPread = false;
  Bytes _dhtData;
  int64_t _readSize = -1;
  int64_t _fileSize = -1;
  bool _readFully = false;
  bool _backend = false;
  Bytes _fileName;
};
