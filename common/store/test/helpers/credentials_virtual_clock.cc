/*
 * Puts the coroutine sleeps and the STS provider's wall clock on one manual clock for the lifetime
 * of the object. The previous sleep clock is kept and put back at the end.
 */
#include "helpers/credentials_virtual_clock.h"

#include <ctime>

#include "core/auth/qvo_auth_sts_credentials_provider.h"

CredentialsVirtualClock::CredentialsVirtualClock(int64_t startMillis)
    : start_(startMillis), sleeps_(std::make_shared<qvrt::coro::ManualSleepClock>()) {
  previous_ = qvrt::coro::setSleepClock(sleeps_);
  QvoAuthStsCredentialsProvider::setClock([this] { return nowMillis(); });
}

CredentialsVirtualClock::~CredentialsVirtualClock() {
  // The installed callback captures this object, so it has to go before the object does.
  QvoAuthStsCredentialsProvider::setClock(nullptr);
  qvrt::coro::setSleepClock(previous_);
}

int64_t CredentialsVirtualClock::nowMillis() const {
  return start_ + std::chrono::duration_cast<std::chrono::milliseconds>(sleeps_->now()).count();
}

void CredentialsVirtualClock::advance(std::chrono::milliseconds d) { sleeps_->advance(d); }

void CredentialsVirtualClock::runAdvancing(const std::function<void()>& fn, std::chrono::milliseconds step) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    fn();
    done = true;
  });
  while (!done) {
    // Time moves while a sleep is pending, so it does not run ahead while fn is working.
    if (sleeps_->pending() > 0) {
      sleeps_->advance(step);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  worker.join();
}

std::string CredentialsVirtualClock::isoTime(int64_t offsetSeconds) const {
  // Whole seconds: the milliseconds of the virtual time are cut off.
  time_t t = static_cast<time_t>(nowMillis() / 1000 + offsetSeconds);
  struct tm utc {};
  gmtime_r(&t, &utc);
  char buf[32];
  std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}
