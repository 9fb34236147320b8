/*
 * Keeps a data node's identity, network location and usage figures, and derives addresses,
 * percentages and staleness from them. QvfsNodeBase holds the path rules: normalize checks a
 * location and strips a trailing separator, and both the depth count and
 * QvfsDatanodeInfo::setNetworkLocation build on it. QvfsDatanodeID caches the xfer address, so ip
 * and port have to change together through setIpAndXferPort; equality and toString read that
 * cached string. QvfsDatanodeInfo adds the counters, and its constructors that take usage figures
 * funnel into the one that also accepts nonDfsUsed.
 */
#include "core/storage/qvfs_datanode.h"

#include <chrono>

#include "ccapi/qvfs_util.h"
#include "core/qvo_str_util.h"

namespace {

// Builds a new string per call, so nodes on the default rack do not share one mutable object.
QvfsStringPtr defaultRack() { return std::make_shared<std::string>("/default-rack"); }

// A null ip counts as empty text, so port 50 then gives ":50"; the result itself is never null.
QvfsStringPtr addressOf(const QvfsStringPtr& ip, int32_t port) {
  return std::make_shared<std::string>((ip ? *ip : std::string()) + ":" + std::to_string(port));
}

}  // namespace

// ---- QvfsNodeBase ----

QvfsStatusPtr QvfsNodeBase::normalize(const QvfsStringPtr& path, QvfsStringPtr& out) {
  // On both error returns out is left untouched, so a caller that reads it after a failure sees
  // whatever it put there beforehand.
  if (!path) {
    return QvfsStatus::InvalidArgument("Network Location is null", "");
  }
  // Empty is accepted and mapped to ROOT, unlike null. This test also has to come before front()
  // and back(), which are undefined on an empty string.
  if (path->empty()) {
    out = std::make_shared<std::string>(ROOT);
    return QvfsStatus::OK();
  }
  if (path->front() != PATH_SEPARATOR) {
    return QvfsStatus::InvalidArgument(
        std::string("Network Location path does not start with ") + PATH_SEPARATOR_STR + ":" + *path, "");
  }
  if (path->back() == PATH_SEPARATOR) {
    // Removes exactly one separator: with '/' as the separator, "/d1/r1/" becomes "/d1/r1", while
    // "/d1//" becomes "/d1/".
    out = std::make_shared<std::string>(path->substr(0, path->size() - 1));
  } else {
    // Nothing to strip, so out shares the caller's string object instead of holding a copy.
    out = path;
  }
  return QvfsStatus::OK();
}

int32_t QvfsNodeBase::locationToDepth(const QvfsStringPtr& location) {
  // Starts as an empty string, not null, because normalize does not write it when it rejects the
  // location; the loop then finds no separators and the depth is 0.
  auto normalized = std::make_shared<std::string>();
  normalize(location, normalized);
  int32_t depth = 0;
  // Depth is the number of separators after normalizing. With '/' as the separator, "/d1/r1" and
  // "/d1/r1/" both give 2, since the trailing one has been stripped.
  for (const char c : *normalized) {
    if (c == PATH_SEPARATOR) ++depth;
  }
  return depth;
}

QvfsStatusPtr QvfsNodeBase::set(const QvfsStringPtr& name, const QvfsStringPtr& location) {
  // The name is a single path component. It is checked before any member is assigned, so a
  // rejected call leaves the node unchanged.
  if (name && name->find(PATH_SEPARATOR) != std::string::npos) {
    return QvfsStatus::InvalidArgument("Network Location path contains /:" + *name, "");
  }
  _name = name ? name : std::make_shared<std::string>(ROOT);
  // The location is stored as passed, without normalizing; a caller that needs the canonical form
  // must call normalize first.
  _location = location;
  return QvfsStatus::OK();
}

// Joins location and name with one separator, so "/r1" and "h1" give "/r1/h1". A null node stands
// for the separator alone, and null parts count as empty.
QvfsStringPtr QvfsNodeBase::getPath(const std::shared_ptr<const QvfsNode>& node) {
  if (!node) {
    return std::make_shared<std::string>(PATH_SEPARATOR_STR);
  }
  const QvfsStringPtr location = node->getNetworkLocation();
  const QvfsStringPtr name = node->getName();
  return std::make_shared<std::string>((location ? *location : std::string()) + PATH_SEPARATOR_STR +
                                       (name ? *name : std::string()));
}

std::string QvfsNodeBase::toString() const {
  return (_location ? *_location : std::string()) + PATH_SEPARATOR_STR + (_name ? *_name : std::string());
}

// ---- QvfsDatanodeID ----

QvfsDatanodeID::QvfsDatanodeID(const QvfsStringPtr& ipAddr, const QvfsStringPtr& hostName,
                               const QvfsStringPtr& datanodeUuid, int32_t xferPort, int32_t infoPort,
                               int32_t infoSecurePort, int32_t ipcPort)
    : _hostName(hostName),
      _infoPort(infoPort),
      _infoSecurePort(infoSecurePort),
      _ipcPort(ipcPort),
      _datanodeUuid(checkDatanodeUuid(datanodeUuid)) {
  // Goes through the setter so that _xferAddr is built along with the two values it depends on.
  setIpAndXferPort(ipAddr, xferPort);
}

// Copies the identity of another node under a different uuid. The source must not be null, because
// it is dereferenced in the initializer list before any check could run.
QvfsDatanodeID::QvfsDatanodeID(const QvfsStringPtr& datanodeUuid, const std::shared_ptr<QvfsDatanodeID>& from)
    : QvfsDatanodeID(from->getIpAddr(), from->getHostName(), datanodeUuid, from->getXferPort(), from->getInfoPort(),
                     from->getInfoSecurePort(), from->getIpcPort()) {
  // The main constructor has no parameter for the peer host name, so it is carried over
  // separately.
  _peerHostName = from->getPeerHostName();
}

QvfsDatanodeID::QvfsDatanodeID(const std::shared_ptr<QvfsDatanodeID>& from)
    : QvfsDatanodeID(from->getDatanodeUuid(), from) {}

QvfsDatanodeID::~QvfsDatanodeID() = default;

// Keeps _xferAddr in step with its inputs. Assigning _ipAddr or _xferPort elsewhere would leave
// toString and operator== working with an outdated address.
void QvfsDatanodeID::setIpAndXferPort(const QvfsStringPtr& ipAddr, int32_t xferPort) {
  _ipAddr = ipAddr;
  _xferPort = xferPort;
  _xferAddr = addressOf(ipAddr, xferPort);
}

// Stores "no uuid" in one form only: an empty string becomes null, so later code does not have to
// tell the two apart.
QvfsStringPtr QvfsDatanodeID::checkDatanodeUuid(const QvfsStringPtr& uuid) {
  return QvoStrUtil::isEmpty(uuid) ? nullptr : uuid;
}

// This address and the two below are assembled on each call, so they follow changes to ip or port
// without any cache to refresh.
QvfsStringPtr QvfsDatanodeID::getIpcAddr() const { return addressOf(_ipAddr, _ipcPort); }
QvfsStringPtr QvfsDatanodeID::getInfoAddr() const { return addressOf(_ipAddr, _infoPort); }
QvfsStringPtr QvfsDatanodeID::getInfoSecureAddr() const { return addressOf(_ipAddr, _infoSecurePort); }

// Takes over addresses, names and ports from a new registration but leaves _datanodeUuid alone, so
// the node keeps its identity. The source must not be null.
void QvfsDatanodeID::updateRegInfo(const std::shared_ptr<QvfsDatanodeID>& from) {
  setIpAndXferPort(from->getIpAddr(), from->getXferPort());
  _hostName = from->getHostName();
  _peerHostName = from->getPeerHostName();
  _infoPort = from->getInfoPort();
  _infoSecurePort = from->getInfoSecurePort();
  _ipcPort = from->getIpcPort();
}

std::string QvfsDatanodeID::toString() const { return _xferAddr ? *_xferAddr : std::string(); }

// Only the xfer address and the uuid count; host names and the other ports may differ between
// equal nodes. A node whose ip or xfer port changes therefore stops being equal to its earlier
// copies.
bool QvfsDatanodeID::operator==(const QvfsDatanodeID& other) const {
  return QvoStrUtil::equals(_xferAddr, other._xferAddr) && QvoStrUtil::equals(_datanodeUuid, other._datanodeUuid);
}

// ---- QvfsDatanodeInfo ----

QvfsDatanodeInfo::QvfsDatanodeInfo(const std::shared_ptr<QvfsDatanodeInfo>& from)
    : QvfsDatanodeID(std::static_pointer_cast<QvfsDatanodeID>(from)),
      _capacity(from->_capacity),
      _dfsUsed(from->_dfsUsed),
      _nonDfsUsed(from->_nonDfsUsed),
      _remaining(from->_remaining),
      _blockPoolUsed(from->_blockPoolUsed),
      _cacheCapacity(from->_cacheCapacity),
      _cacheUsed(from->_cacheUsed),
      _lastUpdate(from->_lastUpdate),
      _lastUpdateMonotonic(from->_lastUpdateMonotonic),
      _xceiverCount(from->_xceiverCount),
      _location(from->getNetworkLocation()),
      _upgradeDomain(from->_upgradeDomain),
      _adminState(from->_adminState) {}

QvfsDatanodeInfo::QvfsDatanodeInfo(const QvfsDatanodeID& id) : QvfsDatanodeID(id), _location(defaultRack()) {}

// Uses the location exactly as given, whereas setNetworkLocation normalizes it.
QvfsDatanodeInfo::QvfsDatanodeInfo(const QvfsDatanodeID& id, const QvfsStringPtr& location)
    : QvfsDatanodeID(id), _location(location) {}

// Has no parameter for nonDfsUsed, so it passes 0 in that position, between dfsUsed and remaining.
QvfsDatanodeInfo::QvfsDatanodeInfo(const QvfsDatanodeID& id, const QvfsStringPtr& location, int64_t capacity,
                                   int64_t dfsUsed, int64_t remaining, int64_t blockPoolUsed, int64_t cacheCapacity,
                                   int64_t cacheUsed, int64_t lastUpdate, int64_t lastUpdateMonotonic,
                                   int32_t xceiverCount, int32_t adminState, const QvfsStringPtr& upgradeDomain)
    : QvfsDatanodeInfo(id.getIpAddr(), id.getHostName(), id.getDatanodeUuid(), id.getXferPort(), id.getInfoPort(),
                       id.getInfoSecurePort(), id.getIpcPort(), capacity, dfsUsed, 0, remaining, blockPoolUsed,
                       cacheCapacity, cacheUsed, lastUpdate, lastUpdateMonotonic, xceiverCount, location, adminState,
                       upgradeDomain) {}

// Differs from the next constructor only by the missing nonDfsUsed, so the argument count alone
// picks the overload: 19 here, 20 there. Dropping the literal 0 from the delegation would make
// this constructor call itself.
QvfsDatanodeInfo::QvfsDatanodeInfo(const QvfsStringPtr& ipAddr, const QvfsStringPtr& hostName,
                                   const QvfsStringPtr& datanodeUuid, int32_t xferPort, int32_t infoPort,
                                   int32_t infoSecurePort, int32_t ipcPort, int64_t capacity, int64_t dfsUsed,
                                   int64_t remaining, int64_t blockPoolUsed, int64_t cacheCapacity, int64_t cacheUsed,
                                   int64_t lastUpdate, int64_t lastUpdateMonotonic, int32_t xceiverCount,
                                   const QvfsStringPtr& location, int32_t adminState,
                                   const QvfsStringPtr& upgradeDomain)
    : QvfsDatanodeInfo(ipAddr, hostName, datanodeUuid, xferPort, infoPort, infoSecurePort, ipcPort, capacity, dfsUsed,
                       0, remaining, blockPoolUsed, cacheCapacity, cacheUsed, lastUpdate, lastUpdateMonotonic,
                       xceiverCount, location, adminState, upgradeDomain) {}

QvfsDatanodeInfo::QvfsDatanodeInfo(const QvfsStringPtr& ipAddr, const QvfsStringPtr& hostName,
                                   const QvfsStringPtr& datanodeUuid, int32_t xferPort, int32_t infoPort,
                                   int32_t infoSecurePort, int32_t ipcPort, int64_t capacity, int64_t dfsUsed,
                                   int64_t nonDfsUsed, int64_t remaining, int64_t blockPoolUsed,
                                   int64_t cacheCapacity, int64_t cacheUsed, int64_t lastUpdate,
                                   int64_t lastUpdateMonotonic, int32_t xceiverCount, const QvfsStringPtr& location,
                                   int32_t adminState, const QvfsStringPtr& upgradeDomain)
    : QvfsDatanodeID(ipAddr, hostName, datanodeUuid, xferPort, infoPort, infoSecurePort, ipcPort),
      _capacity(capacity),
      _dfsUsed(dfsUsed),
      _nonDfsUsed(nonDfsUsed),
      _remaining(remaining),
      _blockPoolUsed(blockPoolUsed),
      _cacheCapacity(cacheCapacity),
      _cacheUsed(cacheUsed),
      _lastUpdate(lastUpdate),
      _lastUpdateMonotonic(lastUpdateMonotonic),
      _xceiverCount(xceiverCount),
      _location(location),
      _upgradeDomain(upgradeDomain),
      _adminState(adminState) {}

QvfsDatanodeInfo::~QvfsDatanodeInfo() = default;

void QvfsDatanodeInfo::setNetworkLocation(const QvfsStringPtr& location) {
  // A fresh string keeps _location non-null whatever normalize does with it. If the location has
  // no trailing separator, normalize redirects the pointer to the caller's own string, which is
  // then shared.
  auto normalized = std::make_shared<std::string>();
  QvfsNodeBase::normalize(location, normalized);
  _location = normalized;
}

float QvfsDatanodeInfo::getDfsUsedPercent() const { return QvfsDfsUtilClient::getPercentUsed(_dfsUsed, _capacity); }
// Measured against the capacity of the whole node, not against a share reserved for the block
// pool.
float QvfsDatanodeInfo::getBlockPoolUsedPercent() const {
  return QvfsDfsUtilClient::getPercentUsed(_blockPoolUsed, _capacity);
}
float QvfsDatanodeInfo::getRemainingPercent() const {
  return QvfsDfsUtilClient::getPercentRemaining(_remaining, _capacity);
}
float QvfsDatanodeInfo::getCacheUsedPercent() const {
  return QvfsDfsUtilClient::getPercentUsed(_cacheUsed, _cacheCapacity);
}
float QvfsDatanodeInfo::getCacheRemainingPercent() const {
  return QvfsDfsUtilClient::getPercentRemaining(getCacheRemaining(), _cacheCapacity);
}

// The interval is in milliseconds and the limit is inclusive: last update 70000, now 100000 and
// interval 30000 already count as stale. _lastUpdateMonotonic must come from the same steady
// clock, whose starting point is arbitrary; a wall-clock time would make the difference
// meaningless.
bool QvfsDatanodeInfo::isStale(int64_t staleInterval) const {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  return now - _lastUpdateMonotonic >= staleInterval;
}

// Creates the list on first use, so it can be null until then. Names are appended in call order,
// without filtering duplicates or null.
void QvfsDatanodeInfo::addDependentHostName(const QvfsStringPtr& name) {
  if (!_dependentHostNames) {
    _dependentHostNames = std::make_shared<std::vector<QvfsStringPtr>>();
  }
  _dependentHostNames->push_back(name);
}
