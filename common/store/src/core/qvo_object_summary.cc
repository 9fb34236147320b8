/*
 * Recognizes directory markers (empty objects with a key ending in "/") and symlinks.
 */
#include "core/qvo_object_summary.h"

bool QvoObjectSummary::isDir() const { return Key && !Key->empty() && Size == 0 && Key->back() == '/'; }

bool QvoObjectSummary::isSymlink() const { return QvoStrUtil::equals(Type, "Symlink"); }
