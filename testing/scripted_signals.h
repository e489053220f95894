// A signal watcher that no signal reaches; hang_up() and press_break() make them happen.
#pragma once

#include "platform/signals.h"

namespace vornak {

class ScriptedSignals : public SignalWatcher {
 public:
  Signal take() override {
    if (hangup_) return Signal::Hangup;
    if (break_) {
      break_ = false;
      return Signal::Break;
    }
    return Signal::None;
  }
  void forget_break() override { break_ = false; }
  void hang_up() override { hangup_ = true; }
  bool hung_up() override { return hangup_; }
  void press_break() override { break_ = true; }

 private:
  bool break_ = false;
  bool hangup_ = false;
};

}  // namespace vornak
