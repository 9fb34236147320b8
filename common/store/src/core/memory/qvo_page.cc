#include "core/qvo_page.h"

#include "core/qvo_options.h"

QvoPage::QvoPage(uint64_t pageId, int64_t size, std::shared_ptr<QvoOptions> options)
    : _pageId(pageId),
      _size(size),
      _data(std::make_shared<std::string>(static_cast<size_t>(size), '\0')),
      _options(std::move(options)) {
  if (_options) {
    int32_t code = _options->getInt32(QVO_IO_BUFFER_INIT_STATE, -1);
    if (code > 0) _state = covertInt8ToState(static_cast<int8_t>(code));
  }
}

QvoPage::STATE QvoPage::covertInt8ToState(int8_t code) {
  if (code >= 1 && code <= 10) return static_cast<STATE>(code);
  return RELEASED;
}

int8_t QvoPage::covertStateToInt8(STATE state) {
  auto code = static_cast<int8_t>(state);
  return code >= 1 && code <= 10 ? code : 0;
}
