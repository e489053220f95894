#include "services/volume_watch.h"

namespace vornak {

ByteSource::Result VolumeWatch::read(std::optional<Time> deadline) {
  for (;;) {
    if (keys_.ready()) return keys_.read(deadline);
    if (!files_.has_volumes_to_watch()) {
      look_at_.reset();
      return keys_.read(deadline);
    }
    if (!look_at_) look_at_ = keys_.now() + period_;
    const bool look_first = !deadline || *look_at_ < *deadline;
    const Result got = keys_.read(look_first ? look_at_ : deadline);
    if (got.kind != Result::Kind::Timeout || !look_first) return got;
    // The caller has kept the door waiting until the look was due.
    files_.look_at_volumes();
    look_at_ = keys_.now() + period_;
  }
}

}  // namespace vornak
