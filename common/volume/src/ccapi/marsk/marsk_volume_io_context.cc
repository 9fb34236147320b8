/*
 * Drops a stream's references explicitly: store, then operation group, stream context and path.
 */
#include "ccapi/marsk/marsk_volume_io_context.h"

#include "core/qvo_io_operation.h"
#include "core/qvo_store.h"

MarskVolumeIOContext::~MarskVolumeIOContext() {
  _cloudStore.reset();
  _cloudIOOperation.reset();
  _cloudIOContext.reset();
  _cloudPath.reset();
}
