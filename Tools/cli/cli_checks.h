// Checks and messages shared by the command lines of the viewer and the tools: each
// exits 0 on success, 1 on a failure at run time and 2 on bad arguments, saying why
// in one line.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace cli {

// A parse error of CLI11 as one line: its messages may span several.
std::string oneLine(std::string text);

// Digits only: CLI11 would take "-1" into an unsigned as 2^64 - 1 and report bad text as a range.
extern const CLI::Validator wholeNumber;
// The same, from 1.
extern const CLI::Validator positiveWholeNumber;

// Parses the command line. Returns the exit code when the program is done: 0 after
// printing the help on stdout, 2 after "program: what is wrong" on stderr; nothing
// when it should go on.
std::optional<int> parse(CLI::App& app, int argc, char** argv, const std::string& program);

}  // namespace cli
