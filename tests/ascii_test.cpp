#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace vornak {
namespace {

// Every length up to past two blocks of sixteen, a control code at every place, with printable
// bytes of every kind around it (the top bit set, DEL, the space just above the codes), nine of
// them so that each comes at every place of a block of eight.
TEST(LeadingPrintable, StopsAtTheFirstControlCodeWhereverItIs) {
  const std::string fill =
      " ~\x7f\x80\xff"
      "Aa0Z";
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += fill[i % fill.size()];
    EXPECT_EQ(leading_printable(text), length) << "none in " << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (char code : {'\0', '\x01', '\x1f', '\r'}) {
        std::string with = text;
        with[at] = code;
        // A second one after the first must not move the answer.
        if (at + 1 < length) with[length - 1] = '\x02';
        EXPECT_EQ(leading_printable(with), at)
            << "code " << int(code) << " at " << at << " of " << length;
      }
    }
  }
}

TEST(LeadingPrintable, LooksOnlyAtTheTextItIsGiven) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz\r";
  for (std::size_t length = 0; length < text.size(); ++length)
    EXPECT_EQ(leading_printable(std::string_view(text).substr(0, length)), length);
}

}  // namespace
}  // namespace vornak
