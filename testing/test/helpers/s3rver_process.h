// One s3rver process (npm's S3 server, installed by scripts/setup.sh into .cache/s3rver) for a
// test program, started through testing/tools/s3rver/launch.js on 127.0.0.1 and an ephemeral
// port, accepting one key pair. It is stopped (and reaped) with the object, and exits by itself
// when its standard input closes, so it never outlives the test process.
#pragma once

#include <sys/types.h>

#include <string>

#include "helpers/run_program.h"

namespace qvo::testing {

class S3rverProcess {
 public:
  struct Options {
    std::string modules;   // node_modules holding s3rver
    std::string launcher;  // launch.js
    std::string accessKey;
    std::string secret;
  };

  // Empty when s3rver can run here, else why not.
  static std::string unavailableReason(const std::string& modules);

  explicit S3rverProcess(Options options);
  ~S3rverProcess();
  S3rverProcess(const S3rverProcess&) = delete;
  S3rverProcess& operator=(const S3rverProcess&) = delete;

  int port() const { return port_; }  // <= 0 when it did not start
  std::string error() const;          // why it did not start, with its error output

  // Makes a bucket anonymously (s3rver allows it); false with `why` on failure.
  bool createBucket(const std::string& bucket, std::string* why) const;

 private:
  void readPort();
  void waitForPort();

  TempDir dir_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int port_ = -1;
  std::string error_;
};

}  // namespace qvo::testing
