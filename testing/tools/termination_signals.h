// SIGINT and SIGTERM for the fake servers run as processes: blocked from construction on (make it
// before any thread starts, so every thread inherits the mask), taken by wait().
#pragma once

#include <signal.h>

namespace qvtest {

class TerminationSignals {
 public:
  TerminationSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  // Returns the signal once one arrives.
  int wait() const {
    int sig = 0;
    sigwait(&set_, &sig);
    return sig;
  }

 private:
  sigset_t set_;
};

}  // namespace qvtest
