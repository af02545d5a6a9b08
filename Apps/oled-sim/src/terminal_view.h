// The panel in a terminal: two pixel rows per text row in Unicode half blocks, keys
// read in raw mode. The terminal's settings come back on exit, also after Ctrl-C or
// a fatal signal.
#pragma once

#include <termios.h>
#include <string>
#include <string_view>

#include "front_end.h"

namespace oled_sim {

// 32 lines of 128 characters, each ending in '\n'.
std::string halfBlockPicture(const sim::GlassImage& glass);

// Keys in what a raw-mode terminal sends: arrows as ESC [ C / ESC O C, a lone ESC,
// letters, Ctrl-C (which raw mode delivers as a byte).
std::vector<Key> decodeKeys(std::string_view bytes);

// Gives the terminal back as it was, when a view has it: for a process that ends
// without the view's destructor. Async-signal-safe.
void releaseTerminal();

class TerminalView final : public FrontEnd {
public:
    // Throws std::runtime_error when standard input or output is not a terminal.
    TerminalView();
    ~TerminalView() override;
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    void show(const PanelState& state) override;
    std::vector<KeyEvent> poll(std::chrono::milliseconds timeout) override;

private:
    termios saved_{};
};

}  // namespace oled_sim
