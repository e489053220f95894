// What the fuzz targets share besides the test library: the check that terminal output holds
// only the renderer's own sequences, and a check that stops the run on a broken promise.
#pragma once

#include <string>
#include <string_view>

namespace vornak::fuzz {

// Aborts, so that libFuzzer keeps the input, when a promise of the code under test is broken.
void require(bool holds, const char* promise);

// What a terminal would act on besides the renderer's own sequences (CSI with the finals it
// uses, the wrap and cursor modes) and CR, LF, BS and the beep: a description, "" if nothing.
std::string foreign_controls(std::string_view bytes);

}  // namespace vornak::fuzz
