// Checks and messages shared by the command lines of oled-sim and the soak.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace oled_sim {

// A parse error of CLI11 as one line: its messages may span several.
std::string oneLine(std::string text);

// Digits only: CLI11 would take "-1" into an unsigned as 2^64 - 1 and report bad text as a range.
extern const CLI::Validator wholeNumber;

}  // namespace oled_sim
