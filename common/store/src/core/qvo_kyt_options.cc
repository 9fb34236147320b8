/*
 * Holds the endpoint, table name and credentials options, and derives the instance name from the
 * endpoint during construction.
 */
#include "core/qvo_kyt_options.h"

#include <regex>

namespace {

// The instance is the first label of the endpoint's host.
const std::regex& instancePattern() {
  static const std::regex pattern("(https|http)://([^ .]+)\\.([^ ]+)", std::regex::ECMAScript);
  return pattern;
}

}  // namespace

QvoKytOptions::QvoKytOptions(QvoSharedString endpoint, QvoSharedString tableName,
                             std::shared_ptr<QvoAuthCredentialsProviderOptions> credentialsProviderOptions)
    : instance_(QvoStrUtil::toPtr()),
      endpoint_(std::move(endpoint)),
      tableName_(std::move(tableName)),
      credentialsProviderOptions_(std::move(credentialsProviderOptions)) {
  if (QvoStrUtil::isEmpty(endpoint_)) return;
  std::smatch match;
  if (std::regex_match(*endpoint_, match, instancePattern())) {
    instance_ = QvoStrUtil::toPtr(match[2].str());
  }
}

QvoKytOptions::~QvoKytOptions() = default;
