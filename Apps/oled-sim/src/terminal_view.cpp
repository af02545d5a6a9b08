#include "terminal_view.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "program_name.h"

namespace oled_sim {

namespace {

constexpr std::string_view enterScreen = "\x1b[?1049h\x1b[?25l\x1b[2J";  // alternate screen, no cursor
constexpr std::string_view leaveScreen = "\x1b[?25h\x1b[?1049l";

// For the signal handler, which may only make async-signal-safe calls.
termios savedForSignals;
volatile sig_atomic_t terminalTaken = 0;

void writeAll(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void restoreTerminal()
{
    if (terminalTaken) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedForSignals);
        writeAll(leaveScreen);
        terminalTaken = 0;
    }
}

void onFatalSignal(int signal)
{
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr std::array fatalSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV};

// Runs of spaces as one.
std::string oneSpaced(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    }
    return out;
}

}  // namespace

std::string halfBlockPicture(const sim::GlassImage& glass)
{
    std::string out;
    for (int y = 0; y < glass.height(); y += 2) {
        for (int x = 0; x < glass.width(); ++x) {
            const bool top = glass.at(x, y);
            const bool bottom = y + 1 < glass.height() && glass.at(x, y + 1);
            out += top ? (bottom ? "\u2588" : "\u2580") : (bottom ? "\u2584" : " ");
        }
        out += '\n';
    }
    return out;
}

std::vector<Key> decodeKeys(std::string_view bytes)
{
    std::vector<Key> keys;
    auto press = [&keys](Key key) { keys.push_back(key); };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1b') {
            if (i + 1 == bytes.size()) {
                press(Key::Quit);  // a lone Escape
            } else if (bytes[i + 1] == '[' || bytes[i + 1] == 'O') {
                // A control sequence: parameters, then one final byte (the arrow's letter).
                size_t j = i + 2;
                while (j < bytes.size() && !(bytes[j] >= '@' && bytes[j] <= '~')) {
                    ++j;
                }
                if (j < bytes.size() && bytes[j] == 'D') {
                    press(Key::Previous);
                } else if (j < bytes.size() && bytes[j] == 'C') {
                    press(Key::Next);
                }
                i = j;
            }
            continue;
        }
        switch (c) {
        case ' ':
        case 'i':
        case 'I': press(Key::Inverse); break;
        case 's':
        case 'S': press(Key::Save); break;
        case 'q':
        case 'Q':
        case '\x03':  // Ctrl-C
        case '\x04':  // Ctrl-D
            press(Key::Quit);
            break;
        default:
            if (const std::optional<Key> key = keyOfDigit(c)) press(*key);
            break;
        }
    }
    return keys;
}

void releaseTerminal() { restoreTerminal(); }

TerminalView::TerminalView()
{
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) {
        throw std::runtime_error("the terminal view needs a terminal");
    }
    savedForSignals = saved_;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    terminalTaken = 1;
    for (const int signal : fatalSignals) {
        std::signal(signal, onFatalSignal);
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    writeAll(enterScreen);
}

TerminalView::~TerminalView()
{
    restoreTerminal();
    for (const int signal : fatalSignals) {
        std::signal(signal, SIG_DFL);
    }
}

void TerminalView::show(const PanelState& state)
{
    // The panel takes 130 columns and 40 lines with its frame, title, LEDs, buttons,
    // switches, keys and the status line.
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && (size.ws_col < 130 || size.ws_row < 40)) {
        writeAll("\x1b[H\x1b[2J" + programName() + ": make the terminal at least 130 x 40 to see the panel (q quits)");
        return;
    }
    std::string screen = "\x1b[H";
    char title[160];
    std::snprintf(title, sizeof title, "%.40s   %.*s   frame %llu   inverse %s   %.3f s\x1b[K\r\n",
                  programName().c_str(), static_cast<int>(state.screen.size()), state.screen.data(),
                  static_cast<unsigned long long>(state.frame), state.inverse ? "on" : "off",
                  static_cast<double>(state.timeNs) / 1e9);
    screen += title;
    std::string rule;
    for (int x = 0; x < state.glass.width(); ++x) {
        rule += "\u2500";
    }
    screen += "\u250c" + rule + "\u2510\r\n";
    const std::string picture = halfBlockPicture(state.glass);
    for (size_t begin = 0, end; (end = picture.find('\n', begin)) != std::string::npos; begin = end + 1) {
        screen += "\u2502" + picture.substr(begin, end - begin) + "\u2502\r\n";
    }
    screen += "\u2514" + rule + "\u2518\r\n";
    screen += " LEDs:";
    for (size_t i = 0; i < state.leds.size(); ++i) {
        screen += std::string("  ") + (state.leds[i] ? "\u25cf " : "\u25cb ") + ledLabel(i, state.demo);
    }
    // Each button and switch after its key, with its state.
    for (const bool switches : {false, true}) {
        screen += "\x1b[K\r\n";
        for (const Button button : allButtons) {
            if (isSwitch(button) != switches) continue;
            screen += std::string("  [") + buttonKey(button) + "] " +
                      oneSpaced(inputLine(button, state.inputs[indexOf(button)], state.demo));
        }
    }
    screen += state.demo ? "\x1b[K\r\n \u2190 prev   \u2192 next   space/i inverse   s save PNG   q/esc quit\x1b[K\r\n "
                         : "\x1b[K\r\n s save PNG   q/esc quit\x1b[K\r\n ";
    screen += std::string(state.status.substr(0, 128)) + "\x1b[K";
    writeAll(screen);
}

std::vector<KeyEvent> TerminalView::poll(std::chrono::milliseconds timeout)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, static_cast<int>(timeout.count())) <= 0) {
        return {};
    }
    char bytes[64];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) {
        return {};
    }
    // A terminal tells no key releases: each key is a tap.
    std::vector<KeyEvent> events;
    for (const Key key : decodeKeys(std::string_view(bytes, static_cast<size_t>(n)))) {
        events.push_back({key, true});
        events.push_back({key, false});
    }
    return events;
}

}  // namespace oled_sim
