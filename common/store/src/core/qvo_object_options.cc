/*
 * Builds the owned body from the view once, when first asked.
 */
#include "core/qvo_object_options.h"

QvoSharedString QvoAppendObjectOptions::getBody() {
  if (_body == nullptr) _body = std::make_shared<std::string>(_bodyView);
  return _body;
}
