#include "core/qvo_file_status.h"

#include <string>

#include "core/qvo_path.h"

int64_t QvoFileStatus::getFileIdInt64() const {
  int64_t id = -1;
  if (!QvoStrUtil::stoll(fileId, id)) return -1;
  return id;
}

QvoSharedString QvoFileStatus::toString() const {
  auto text = QvoStrUtil::toPtr("[ InodeInfo ");
  if (path) {
    // Printed, never stored: the record may be read from several threads.
    text->append(path->toPrintable());
  } else {
    text->append(QvoStrUtil::toPrint(QvoSharedString()));
  }
  text->append(" id ").append(QvoStrUtil::toPrint(fileId));
  text->append(" size ").append(std::to_string(length));
  text->append(" children ").append(std::to_string(childNum));
  text->append(" type ").append(isDir() ? "Directory" : "File");
  text->append(" at/mt ").append(std::to_string(atime)).append("/").append(std::to_string(mtime));
  text->append(" o/g ").append(QvoStrUtil::toPrint(owner)).append("/").append(QvoStrUtil::toPrint(group));
  text->append(" s/p ").append(std::to_string(storageState)).append("/").append(std::to_string(storagePolicy));
  text->append(" delta ").append(std::to_string(deltaGeneration));
  text->append(" loc ").append(QvoStrUtil::toPrint(backendLocation));
  text->append(" ]");
  return text;
}
