// A program that uses the convenience classes through an installed copy of the library only.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qvo_api.h"
#include "qvo_batch_job.h"
#include "qvo_input_stream.h"
#include "qvo_output_stream.h"
#include "qvo_system.h"

namespace {

// Makes one pass over the local store with the convenience classes: write a nine-byte file, check
// its length, read it back, then destroy the system and see a later call refused. The directory to
// work in is the only argument. The exit code is 0 after printing "done", 1 when a step fails and
// 2 for a wrong argument count. A status with a non-zero code is printed before it ends the run,
// so the failing step can be told from the output.
bool ok(const char* what, const QvoStatusPtr& s) {
  if (s->getErrCode() == 0) return true;
  std::printf("%s: %d %s\n", what, s->getErrCode(), s->getErrMsg() ? s->getErrMsg()->c_str() : "<null>");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = std::string("local://") + argv[1];
  auto system = std::make_shared<QvoSystem>(std::make_shared<QvoOptions>());
  if (!ok("init", system->init(std::make_shared<std::string>("local:///"),
                               std::make_shared<QvoLoginUser>(std::make_shared<std::string>("installed"))))) {
    return 1;
  }
  auto path = std::make_shared<std::string>(dir + "/sub/file");
  {
    QvoOutputStream out;
    if (!ok("open for writing", out.open(system, path, QVO_OPEN_CREATE | QVO_OPEN_WRITE_ONLY, 0644, true, nullptr, false))) return 1;
    if (!ok("write", out.write("installed", 9)) || !ok("close", out.close())) return 1;
  }
  std::shared_ptr<QvoFileStatus> status;
  if (!ok("status", system->getFileStatus(path, status, nullptr)) || status == nullptr || status->length != 9) return 1;
  QvoInputStream in;
  if (!ok("open for reading", in.open(system, path, nullptr, false))) return 1;
  char buf[16] = {};
  int64_t n = 0;
  // The count is tested before the bytes, so a short read fails without comparing them.
  if (!ok("read", in.read(buf, 9, n)) || n != 9 || std::memcmp(buf, "installed", 9) != 0) return 1;
  if (!ok("close", in.close())) return 1;
  std::shared_ptr<QvoBatchJobResult> result = std::make_shared<QvoListDirBatchResult>();
  if (std::dynamic_pointer_cast<QvoListDirBatchResult>(result) == nullptr) return 1;
  // A UUID in text form has 32 hex digits and 4 hyphens.
  if (QvoBatchJob::getUuid()->size() != 36) return 1;
  system->destroy();
  bool found = false;
  QvoStatusPtr refused = system->exists(path, found, nullptr);
  if (refused->getErrCode() != 1002) return 1;
  std::printf("done\n");
  return 0;
}
