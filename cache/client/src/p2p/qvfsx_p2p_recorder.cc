/*
 * Records which source each blocklet came from, either as log lines or in a fixed-size ring in
 * memory. The ring keeps the latest records and overwrites the oldest slots. Its queries share one
 * scan, collect, and differ only in the predicate they pass. Writers claim slots through an atomic
 * counter and slots are loaded and stored atomically, so no lock is taken.
 */
#include "p2p/qvfsx_p2p_recorder.h"

#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "p2p/qvfsx_p2p_options.h"

namespace {

bool samePath(const std::shared_ptr<std::string>& a, const std::shared_ptr<std::string>& b) {
  return QvoStrUtil::equals(a, b);
}

}  // namespace

QvfsxP2PRecorderLogImpl::QvfsxP2PRecorderLogImpl(std::shared_ptr<QvfsxP2POptions> options)
    : QvfsxP2PRecorder(std::move(options)), _emptyRecords(std::make_shared<QvfsxP2PRecordList>()) {}

void QvfsxP2PRecorderLogImpl::add(const P2PObject& object, int64_t offset, QvfsxP2PBlockletRecord::SourceType type,
                                  const std::shared_ptr<std::string>& note) {
  LOG(INFO) << "P2P record for path: " << QvoStrUtil::toPrint(object.getPath()) << ", offset: " << offset
            << ", source type: " << static_cast<int>(type) << ", note: " << QvoStrUtil::toPrint(note);
}

QvfsxP2PRecorderBufferImpl::RingBuffer::RingBuffer(uint64_t capacity, int64_t objectLen)
    : _records(capacity), _capacity(capacity), _objectLen(objectLen) {}

void QvfsxP2PRecorderBufferImpl::RingBuffer::add(std::shared_ptr<QvfsxP2PBlockletRecord> record) {
  // The claimed number picks the slot: with a capacity of 4, the sixth record has n = 5 and
  // replaces slot 1. The capacity must not be zero.
  const uint64_t n = _count.fetch_add(1);
  std::atomic_store(&_records[n % _capacity], std::move(record));
}

uint64_t QvfsxP2PRecorderBufferImpl::RingBuffer::getSize() const {
  const uint64_t count = _count.load();
  return count < _capacity ? count : _capacity;
}

// Replaces out with a new list, empty when nothing matches. Records come in slot order, which is
// not time order once the ring has wrapped.
template <typename Keep>
void QvfsxP2PRecorderBufferImpl::RingBuffer::collect(Records& out, Keep keep) const {
  out = std::make_shared<QvfsxP2PRecordList>();
  const uint64_t size = getSize();
  for (uint64_t i = 0; i < size; ++i) {
    auto r = std::atomic_load(&_records[i]);
    // A slot can still be null here, because add raises the count before it stores the record.
    if (r && keep(*r)) out->push_back(std::move(r));
  }
}

void QvfsxP2PRecorderBufferImpl::RingBuffer::getAll(Records& out) const {
  collect(out, [](const QvfsxP2PBlockletRecord&) { return true; });
}

void QvfsxP2PRecorderBufferImpl::RingBuffer::get(uint64_t fromTime, uint64_t toTime, Records& out) const {
  // The range is half-open: a record stamped exactly toTime is left out, so adjacent ranges share
  // no record.
  collect(out, [&](const QvfsxP2PBlockletRecord& r) { return fromTime <= r.getTime() && r.getTime() < toTime; });
}

void QvfsxP2PRecorderBufferImpl::RingBuffer::get(const P2PObject& object, Records& out) const {
  collect(out, [&](const QvfsxP2PBlockletRecord& r) {
    // Records carry blocklet offsets, so each is mapped to the start of its object before the
    // comparison.
    return samePath(r.getPath(), object.getPath()) &&
           P2PUtil::getObjectOffset(r.getOffset(), _objectLen) == object.getOffset();
  });
}

void QvfsxP2PRecorderBufferImpl::RingBuffer::get(const P2PObject& object, int64_t offset, Records& out) const {
  collect(out, [&](const QvfsxP2PBlockletRecord& r) {
    return samePath(r.getPath(), object.getPath()) && r.getOffset() == offset;
  });
}

QvfsxP2PRecorderBufferImpl::QvfsxP2PRecorderBufferImpl(std::shared_ptr<QvfsxP2POptions> options)
    : QvfsxP2PRecorder(std::move(options)),
      _ringBuffer(std::make_shared<RingBuffer>(
          kCapacity, _options ? _options->getObjectLen() : QvfsxP2POptions::kDefaultObjectLen)) {}

void QvfsxP2PRecorderBufferImpl::add(const P2PObject& object, int64_t offset,
                                     QvfsxP2PBlockletRecord::SourceType type,
                                     const std::shared_ptr<std::string>& note) {
  _ringBuffer->add(std::make_shared<QvfsxP2PBlockletRecord>(object.getPath(), offset, currentTimeMicros(), type, note));
}
