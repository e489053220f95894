// The run's services put together from the parts they stand on: the one place that knows what
// each is built from. The door's run does it on the real parts; tests and fuzz targets on
// theirs (testing/ has the doubles).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/platform.h"
#include "services/console.h"
#include "services/idle_limit.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "services/system.h"
#include "services/textfile.h"
#include "services/volume_watch.h"

namespace vornak {

// The platform's interfaces, and what the caller's side of the run is.
struct ServiceParts {
  Platform platform;
  ConsoleOutput output;  // a terminal's display, or the redirected stream
  ByteSource& keys;
  bool caller_at_keyboard;    // a terminal or a connection: keys decoded and echoed
  bool stops_wait_for_a_key;  // at a keyboard and a screen: a stop waits for a key
  IdleLimit idle = {};
  bool utf8_keys = false;  // the terminal's typing is UTF-8
  // One line for the SysOp (standard error): a spool set aside, a lock not had in time.
  std::function<void(const std::string& line)> tell_sysop = {};
};

class Services {
 public:
  Services(const ServiceParts& parts, std::vector<std::string> arguments);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  Console console;
  System system;
  TextFiles files;   // after the system, whose lock waits its closes use
  VolumeWatch keys;  // the caller's keys, the files' volumes looked at while the door waits
  Keyboard keyboard;
  Runtime rt;
};

}  // namespace vornak
