#include "door/wiring.h"

#include <utility>

#include "door/door.h"
#include "platform/lock_wait.h"

namespace vornak {

Services::Services(const ServiceParts& parts, std::vector<std::string> arguments)
    : console(parts.output),
      files(parts.platform.fs,
            {.answer_log = std::string(Door::kAnswerLog),
             // The caller sees the last answer's echo while the record waits for another
             // run's lock.
             .wait_for_lock =
                 [this, platform = parts.platform](int fd) {
                   console.present();
                   return wait_for_lock(platform.fs, fd, platform.signals, platform.waiter,
                                        platform.waiter.now() + kLongestLockWait);
                 },
             // A look that waits for nothing: it hears a connection's end as every wait does.
             .caller_gone =
                 [&signals = parts.platform.signals, &waiter = parts.platform.waiter] {
                   if (!signals.hung_up()) waiter.wait({}, waiter.now());
                   return signals.hung_up();
                 },
             .tell_sysop = parts.tell_sysop}),
      keys(parts.keys, files),
      keyboard(keys, parts.keys_from_terminal, console, parts.platform.signals, parts.idle,
               parts.utf8_keys),
      system(std::move(arguments), {parts.platform, console, parts.tell_sysop}),
      rt({console, keyboard, files, system, parts.platform.signals, parts.stops_wait_for_a_key,
          Door::kModuleName}) {}

}  // namespace vornak
