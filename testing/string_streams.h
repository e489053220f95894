// A sink that collects what is written and a source that hands out a fixed text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/byte_io.h"

namespace vornak {

class StringSink : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    text += bytes;
    return true;
  }
  std::string text;
};

// Hands out a fixed text, then End; its clock stands still.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  Result read(std::optional<Time>) override {
    if (pos_ >= text_.size()) return {Result::Kind::End, 0};
    return {Result::Kind::Byte, static_cast<unsigned char>(text_[pos_++])};
  }
  Time now() override { return Time(); }
  void discard_pending() override {}

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace vornak
