/*
 * Turns one block size in MiB into blocklet, chunk, slot and group sizes and shares one instance
 * across the process. Whichever of getGlobalConf and initGlobalConf comes first stores it under
 * the mutex. Later calls reuse it, so initGlobalConf must run before the first getGlobalConf to
 * have an effect.
 */
#include "common/qvfsx_blocklet_conf.h"

#include <cstdlib>

#include "core/qvcom_ini_reader.h"

QvcomSharedSlot<QvfsxBlockletConf> QvfsxBlockletConf::_blockConfInstance;
std::mutex QvfsxBlockletConf::_mutex;

QvfsxBlockletConf::QvfsxBlockletConf(int32_t blockSizeMb) {
  // Widened to 64 bits so that the shift cannot overflow an int. A size of 64 gives 8 MiB chunks
  // and slots of 64, 32 and 16 MiB.
  const int64_t mb = blockSizeMb < 1 ? kDefaultBlockSizeMb : blockSizeMb;
  _blockletSize = static_cast<uint64_t>(mb) << 20;
  _chunkSize = static_cast<int64_t>(_blockletSize / 8);
  _blockletGroupSize = static_cast<int64_t>(_blockletGroupNum * _blockletSize);
  _containerSize = static_cast<int64_t>(_blockletGroupNum * _blockletSize);
  _slotSizes[0] = 8 * _chunkSize;
  _slotSizes[1] = 4 * _chunkSize;
  _slotSizes[2] = 2 * _chunkSize;
}

std::shared_ptr<QvfsxBlockletConf> QvfsxBlockletConf::getGlobalConf() {
  if (auto conf = _blockConfInstance.load()) {
    return conf;
  }
  std::lock_guard lock(_mutex);
  if (auto conf = _blockConfInstance.load()) {
    return conf;
  }
  int blockSize = kDefaultBlockSizeMb;
  {
    QvcomOptionsImpl options;
    options.confFileName = std::getenv("ZIDARIZIVI_CONF_NAME");
    options.confDirEnv = "ZIDARIZIVI_CONF_DIR";
    if (options.confFileName != nullptr) {
      options.loadConfig();
    }
    const auto section = std::make_shared<std::string>("zidarizivi-common");
    blockSize = options.getConfValue(section, "vozedevo.block.size.mb", kDefaultBlockSizeMb);
    // The first key's value is the default here, so this key wins when both are set.
    blockSize = options.getConfValue(section, "zidarizivi.block.size.mb", blockSize);
  }
  auto conf = std::make_shared<QvfsxBlockletConf>(blockSize);
  _blockConfInstance.store(conf);
  return conf;
}

void QvfsxBlockletConf::initGlobalConf(int32_t blockSizeMb) {
  if (_blockConfInstance.load()) {
    return;
  }
  std::lock_guard lock(_mutex);
  if (!_blockConfInstance.load()) {
    _blockConfInstance.store(std::make_shared<QvfsxBlockletConf>(blockSizeMb));
  }
}
