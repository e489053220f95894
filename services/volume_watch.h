// The caller's keys, with a look at the volumes of the open files while the door waits for
// them: a look that costs a round trip to a volume's server then costs the caller nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/byte_io.h"
#include "services/textfile.h"

namespace vornak {

class VolumeWatch final : public ByteSource {
 public:
  using Duration = std::chrono::milliseconds;
  // Once a second: the volume's server is asked little, and a caller on a machine that lost
  // the volume is stopped at the first answer given a second after the loss.
  static constexpr Duration kPeriod{1000};

  // Reads `keys`. While a read waits for a byte and `files` has a volume to watch, it looks at
  // them once each `period` (the first a period after the first such wait began), and only
  // when no byte is there to take: input read ahead, or redirected from a file, never waits and
  // is never held up by a look.
  VolumeWatch(ByteSource& keys, TextFiles& files, Duration period = kPeriod)
      : keys_(keys), files_(files), period_(period) {}

  Result read(std::optional<Time> deadline) override;
  Time now() override { return keys_.now(); }
  void discard_pending() override { keys_.discard_pending(); }
  bool ready() const override { return keys_.ready(); }
  bool would_wait() override { return keys_.would_wait(); }
  std::string_view ahead() const override { return keys_.ahead(); }
  void skip(std::size_t count) override { keys_.skip(count); }

 private:
  ByteSource& keys_;
  TextFiles& files_;
  Duration period_;
  std::optional<Time> look_at_;  // the next look, once there is a volume to watch
};

}  // namespace vornak
