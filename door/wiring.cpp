/*
 * Builds the run's services on one another, then has the keyboard make the files keep held answers
 * before it waits for a key.
 */
#include "door/wiring.h"

#include <utility>

#include "door/door.h"

namespace vornak {

// Members are made in the order the header declares them, not the order written here, so system
// must stay declared before files, and keys before keyboard. The lambdas hold this object's
// address.
Services::Services(const ServiceParts& parts, std::vector<std::string> arguments)
    : console(parts.output),
      system(std::move(arguments), {parts.platform, console, parts.tell_sysop}),
      files(parts.platform.fs,
            {.answer_log = std::string(Door::kAnswerLog),
             .wait_for_lock = [this](int fd) { return system.wait_on_lock(fd); },
             .caller_gone = [this] { return system.caller_gone(); },
             .tell_sysop = parts.tell_sysop,
             .pause = [this](std::chrono::milliseconds time) { return system.pause(time); }}),
      keys(parts.keys, files),
      keyboard(keys, parts.caller_at_keyboard, console, parts.platform.signals, parts.idle,
               parts.utf8_keys),
      rt({console, keyboard, files, system, parts.platform.signals, parts.stops_wait_for_a_key,
          Door::kModuleName}) {
  // Every answer given is on the board before the door waits for the next.
  keyboard.keep_before_waits([this] { return files.holds_unkept(); },
                             [this] { files.keep_held(); });
}

}  // namespace vornak
