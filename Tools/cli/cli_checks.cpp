#include "cli_checks.h"

#include <algorithm>
#include <cstdio>

namespace cli {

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

const CLI::Validator positiveWholeNumber(
    [](std::string& text) {
        std::string number = text;
        const std::string error = wholeNumber(number);
        if (!error.empty() || std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; })) {
            return "expected a whole number from 1, got '" + text + "'";
        }
        return std::string();
    },
    "");

std::optional<int> parse(CLI::App& app, int argc, char** argv, const std::string& program)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", app.help().c_str());
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), oneLine(error.what()).c_str());
        return 2;
    }
    return std::nullopt;
}

}  // namespace cli
