/*
 * Defines the blank screen that new frames start from.
 */
#include "platform/frame.h"

namespace vornak {

static_assert(Frame::kRows * Frame::kColumns == kScreenCells);

// Constant-initialized, so even static frames can copy it.
const std::array<Cell, kScreenCells> kBlankScreen{};

}  // namespace vornak
