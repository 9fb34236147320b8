#include "p2p/qvfsx_p2p_object.h"

#include "common/qvfsx_inode_info.h"
#include "fbproto/qvfsx_p2p_proto.h"
#include "format/qvfsx_path.h"

namespace {

bool sameString(const std::shared_ptr<std::string>& a, const std::shared_ptr<std::string>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

struct P2PObject::Record {
  StrPtr path;
  int64_t offset = 0;
  int64_t size = 0;
  int64_t mtime = 0;
  StrPtr etag;
  std::string key;
  std::size_t hash = 0;

  Record(StrPtr p, int64_t o, int64_t s, int64_t m, StrPtr e)
      : path(std::move(p)), offset(o), size(s), mtime(m), etag(std::move(e)) {
    key = "#" + std::to_string(offset) + "#" + std::to_string(size) + "#" + (path ? *path : std::string());
    hash = std::hash<std::string>()(key);
  }
};

P2PObject::P2PObject(StrPtr path, int64_t offset, const std::shared_ptr<QvfsxInodeInfo>& inode)
    : _record(std::make_shared<const Record>(std::move(path), offset, inode ? inode->getSize() : 0,
                                             inode ? inode->getMtime() : 0, inode ? inode->getEtag() : nullptr)) {}

P2PObject::P2PObject(const std::shared_ptr<QvfsxP2PObjectContextProto>& context)
    : _record(std::make_shared<const Record>(context->getPath(), context->getOffset(), context->getFileSize(),
                                             context->getMtime(), context->getEtag())) {}

bool P2PObject::operator==(const P2PObject& other) const {
  if (!_record || !other._record) return !_record && !other._record;
  if (_record == other._record) return true;
  const Record& a = *_record;
  const Record& b = *other._record;
  return sameString(a.path, b.path) && a.offset == b.offset && a.size == b.size && a.mtime == b.mtime &&
         sameString(a.etag, b.etag);
}

std::size_t P2PObject::hash() const { return _record ? _record->hash : 0; }

const P2PObject::StrPtr& P2PObject::getPath() const {
  static const StrPtr kNone;
  return _record ? _record->path : kNone;
}

int64_t P2PObject::getOffset() const { return _record ? _record->offset : 0; }

std::string P2PObject::getKey() const { return _record ? _record->key : std::string(); }

std::shared_ptr<QvfsxP2PObjectContextProto> P2PObject::toProto() const {
  auto proto = std::make_shared<QvfsxP2PObjectContextProto>();
  if (!_record) return proto;
  proto->setPath(_record->path);
  proto->setOffset(_record->offset);
  proto->setFileSize(_record->size);
  proto->setMtime(_record->mtime);
  proto->setEtag(_record->etag);
  return proto;
}

bool P2PUtil::isPathMatch(const std::shared_ptr<std::string>& path,
                          const std::shared_ptr<std::vector<std::shared_ptr<std::string>>>& prefixes) {
  if (!prefixes || prefixes->empty() || !path) return false;
  QvfsxPath parsed(path);
  if (!parsed.isValid() || parsed.getBucket().empty()) return false;
  parsed.setHost(parsed.getBucket());
  parsed.setPort(-1);
  const std::string text = parsed.toString();
  for (const auto& prefix : *prefixes) {
    if (prefix && text.compare(0, prefix->size(), *prefix) == 0) return true;
  }
  return false;
}

void P2PDistTable::add(int64_t offset, const std::shared_ptr<std::string>& address) {
  if (!address || address->empty()) return;
  _map[offset].insert(*address);
}

void P2PDistTable::update(const std::string& address, const std::unordered_set<int64_t>& offsets) {
  for (int64_t o : offsets) _map[o].insert(address);
  for (auto& [offset, set] : _map) {
    if (!offsets.count(offset)) set.erase(address);
  }
}

void P2PDistTable::erase(int64_t offset, const std::shared_ptr<std::string>& address) {
  if (!address || address->empty()) return;
  _map[offset].erase(*address);
}

void P2PDistTable::eraseAll(const std::shared_ptr<std::string>& address) {
  if (!address || address->empty()) return;
  for (auto& entry : _map) entry.second.erase(*address);
}

void P2PDistTable::getAddresses(int64_t offset, AddressSet& out) { out = _map[offset]; }
