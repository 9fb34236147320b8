// Where each blocklet obtained by peer-to-peer reading came from: a peer (with its address) or
// the backup read. The log recorder writes one INFO line per blocklet and keeps nothing; the
// buffer recorder keeps the most recent 10000 records in a ring and answers queries on them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "p2p/qvfsx_p2p_object.h"

class QvfsxP2POptions;

class QvfsxP2PBlockletRecord {
 public:
  enum SourceType { FROM_BACKUP = 0, FROM_PEER = 1 };

  QvfsxP2PBlockletRecord(std::shared_ptr<std::string> path, int64_t offset, uint64_t time, SourceType type,
                         std::shared_ptr<std::string> note)
      : _path(std::move(path)), _offset(offset), _time(time), _sourceType(type), _note(std::move(note)) {}

  uint64_t getTime() const { return _time; }
  const std::shared_ptr<std::string>& getPath() const { return _path; }
  int64_t getOffset() const { return _offset; }
  SourceType getSourceType() const { return _sourceType; }
  const std::shared_ptr<std::string>& getNote() const { return _note; }

 private:
  std::shared_ptr<std::string> _path;
  int64_t _offset;
  uint64_t _time;  // microseconds since the epoch
  SourceType _sourceType;
  std::shared_ptr<std::string> _note;
};

using QvfsxP2PRecordList = std::vector<std::shared_ptr<QvfsxP2PBlockletRecord>>;

class QvfsxP2PRecorder {
 public:
  using Records = std::shared_ptr<QvfsxP2PRecordList>;

  explicit QvfsxP2PRecorder(std::shared_ptr<QvfsxP2POptions> options) : _options(std::move(options)) {}
  virtual ~QvfsxP2PRecorder() = default;

  virtual void add(const P2PObject& object, int64_t offset, QvfsxP2PBlockletRecord::SourceType type,
                   const std::shared_ptr<std::string>& note) = 0;
  virtual void getAll(Records& out) = 0;
  // fromTime <= time < toTime.
  virtual void get(uint64_t fromTime, uint64_t toTime, Records& out) = 0;
  // The records of the object's blocklets.
  virtual void get(const P2PObject& object, Records& out) = 0;
  // The records of one blocklet of the object.
  virtual void get(const P2PObject& object, int64_t offset, Records& out) = 0;
  virtual void clear() = 0;

 protected:
  std::shared_ptr<QvfsxP2POptions> _options;
};

class QvfsxP2PRecorderLogImpl : public QvfsxP2PRecorder {
 public:
  explicit QvfsxP2PRecorderLogImpl(std::shared_ptr<QvfsxP2POptions> options);

  void add(const P2PObject& object, int64_t offset, QvfsxP2PBlockletRecord::SourceType type,
           const std::shared_ptr<std::string>& note) override;
  void getAll(Records& out) override { out = _emptyRecords; }
  void get(uint64_t, uint64_t, Records& out) override { out = _emptyRecords; }
  void get(const P2PObject&, Records& out) override { out = _emptyRecords; }
  void get(const P2PObject&, int64_t, Records& out) override { out = _emptyRecords; }
  void clear() override {}

 private:
  Records _emptyRecords;
};

class QvfsxP2PRecorderBufferImpl : public QvfsxP2PRecorder {
 public:
  static constexpr uint64_t kCapacity = 10000;

  // Slots are atomic shared pointers: a query sees a slot's old or new record, never a mix.
  class RingBuffer {
   public:
    RingBuffer(uint64_t capacity, int64_t objectLen);
    void add(std::shared_ptr<QvfsxP2PBlockletRecord> record);
    uint64_t getSize() const;
    void getAll(Records& out) const;
    void get(uint64_t fromTime, uint64_t toTime, Records& out) const;
    void get(const P2PObject& object, Records& out) const;
    void get(const P2PObject& object, int64_t offset, Records& out) const;
    void clear() { _count.store(0); }

   private:
    template <typename Keep>
    void collect(Records& out, Keep keep) const;

    std::vector<std::shared_ptr<QvfsxP2PBlockletRecord>> _records;
    std::atomic<uint64_t> _count{0};
    uint64_t _capacity;
    int64_t _objectLen;
  };

  explicit QvfsxP2PRecorderBufferImpl(std::shared_ptr<QvfsxP2POptions> options);

  void add(const P2PObject& object, int64_t offset, QvfsxP2PBlockletRecord::SourceType type,
           const std::shared_ptr<std::string>& note) override;
  void getAll(Records& out) override { _ringBuffer->getAll(out); }
  void get(uint64_t fromTime, uint64_t toTime, Records& out) override { _ringBuffer->get(fromTime, toTime, out); }
  void get(const P2PObject& object, Records& out) override { _ringBuffer->get(object, out); }
  void get(const P2PObject& object, int64_t offset, Records& out) override { _ringBuffer->get(object, offset, out); }
  void clear() override { _ringBuffer->clear(); }

 private:
  std::shared_ptr<RingBuffer> _ringBuffer;
};
