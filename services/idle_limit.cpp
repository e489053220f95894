/*
 * Turns a start time and a warned flag into the next deadline of a key wait; it reads no clock, so
 * the caller supplies the time and reports each step back through reached().
 */
#include "services/idle_limit.h"

#include <algorithm>

namespace vornak {

namespace {

// Whole seconds, rounded up, so that the caller is never promised more time than there is.
long seconds_in(IdleLimit::Duration d) {
  return static_cast<long>((d.count() + 999) / 1000);
}

std::string seconds_text(long n) {
  return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

}  // namespace

// The upper bound is limit_, already set here because it is declared before warning_.
IdleLimit::IdleLimit(Duration limit, Duration warning)
    : limit_(std::max(limit, Duration(0))), warning_(std::clamp(warning, Duration(0), limit_)) {}

void IdleLimit::restart(Time now) {
  since_ = now;
  warned_ = false;
}

std::optional<IdleLimit::Due> IdleLimit::next() const {
  if (limit_ <= Duration(0)) return std::nullopt;
  // With a limit of 60 s and a warning of 10 s, this falls 50 s after since_.
  if (!warned_ && warning_ > Duration(0)) return Due{Step::Warning, since_ + limit_ - warning_};
  return Due{Step::End, since_ + limit_};
}

void IdleLimit::reached(Step step) {
  // End leaves no mark, so next() goes on naming it until restart().
  if (step == Step::Warning) warned_ = true;
}

std::string IdleLimit::warning_text() const {
  return "Are you still there? Press a key within " + seconds_text(seconds_in(warning_)) +
         ", or the door ends.";
}

std::string IdleLimit::end_text() const {
  return "No key for " + seconds_text(seconds_in(limit_)) + ": the door ends here.";
}

}  // namespace vornak
