#include "cli_checks.h"

#include <algorithm>

namespace oled_sim {

std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

const CLI::Validator wholeNumber(
    [](std::string& text) {
        const bool digits = !text.empty() && text.size() <= 18 &&
                            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        return digits ? std::string() : "expected a whole number, got '" + text + "'";
    },
    "");

}  // namespace oled_sim
