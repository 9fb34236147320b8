/*
 * Words the "not supported" error for an operation, turning its camel-case name into lower-case
 * words for the message.
 */
#include "ccapi/common/qvdc_refusal.h"

#include <cctype>

#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

namespace qvdc {

std::string operationWords(const char* camelName) {
  std::string words;
  for (const char* p = camelName; p != nullptr && *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isupper(c) != 0) {
      // A run of capitals ("XAttr", "V2") stays one word.
      const bool startsWord = p != camelName && (std::islower(static_cast<unsigned char>(p[-1])) != 0 ||
                                                 std::isdigit(static_cast<unsigned char>(p[-1])) != 0);
      // "setXAttr" gives "set xattr": X follows a lower-case letter and gets a space, A follows a
      // capital and gets none.
      if (startsWord) words += ' ';
      words += static_cast<char>(std::tolower(c));
    } else {
      words += static_cast<char>(c);
    }
  }
  return words;
}

void refuseOperation(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const char* camelName) {
  // Without a context there is nowhere to record the refusal, so nothing happens.
  if (ctx) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "current store not support " + operationWords(camelName) + " yet.");
}

}  // namespace qvdc
