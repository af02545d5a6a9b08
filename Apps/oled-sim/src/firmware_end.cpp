#include "firmware_end.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program_name.h"
#include "terminal_view.h"

namespace oled_sim {

namespace {

// More than the outputs a run writes at once (PNG, GIF, trace, frame times, a frame
// of --png-dir, a diff picture, a saved glass).
constexpr size_t maxTemporaries = 32;
std::array<std::atomic<char*>, maxTemporaries> temporaries{};

std::atomic<uint64_t> frameInProgress{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "read in a signal handler");
volatile std::sig_atomic_t watching = 0;

struct CrashSignal {
    int number;
    const char* what;  // "the firmware <what> in frame F"
};
constexpr std::array<CrashSignal, 5> crashSignals{{
    {SIGSEGV, "crashed (SIGSEGV, a bad memory access)"},
    {SIGBUS, "crashed (SIGBUS, a bad memory access)"},
    {SIGFPE, "crashed (SIGFPE, a division by zero or an overflow)"},
    {SIGILL, "crashed (SIGILL, an illegal instruction)"},
    {SIGABRT, "called abort() (SIGABRT)"},
}};
std::array<struct sigaction, crashSignals.size()> previousActions{};

// A stack of its own for the handler: a firmware that recurses without end crashes
// with its stack used up.
constexpr size_t handlerStackBytes = 64 * 1024;
alignas(16) std::array<char, handlerStackBytes> handlerStack;
stack_t previousStack{};

// ---- async-signal-safe text: a fixed buffer and write(2) ----

class Line {
public:
    void add(const char* text)
    {
        while (*text != '\0' && length_ + 1 < text_.size()) text_[length_++] = *text++;
    }
    void add(long long number)
    {
        if (number < 0) {
            add("-");
            number = -number;
        }
        char digits[24];
        size_t n = 0;
        auto value = static_cast<unsigned long long>(number);
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < sizeof digits);
        while (n > 0 && length_ + 1 < text_.size()) text_[length_++] = digits[--n];
    }
    void write()
    {
        add("\n");
        size_t done = 0;
        while (done < length_) {
            const ssize_t n = ::write(STDERR_FILENO, text_.data() + done, length_ - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

private:
    std::array<char, 512> text_{};
    size_t length_ = 0;
};

void removeTemporaries()
{
    for (std::atomic<char*>& slot : temporaries) {
        if (const char* path = slot.load()) ::unlink(path);
    }
}

// "<program>: the firmware ", then what happened.
Line endLine()
{
    Line line;
    line.add(programName().c_str());
    line.add(": the firmware ");
    return line;
}

void sayInFrame(Line& line)
{
    line.add(" in frame ");
    line.add(static_cast<long long>(frameInProgress.load()));
    line.write();
}

void onCrash(int signal)
{
    releaseTerminal();
    Line line = endLine();
    for (const CrashSignal& crash : crashSignals) {
        if (crash.number == signal) line.add(crash.what);
    }
    sayInFrame(line);
    removeTemporaries();
    ::_exit(EXIT_FAILURE);
}

// Called by exit() with its status, before the C library's own clean-up.
void onExit(int status, void*)
{
    if (watching == 0) return;
    std::fflush(nullptr);  // what the viewer wrote to standard output so far
    releaseTerminal();
    Line line = endLine();
    line.add("called exit(");
    line.add(status);
    line.add(")");
    sayInFrame(line);
    removeTemporaries();
    ::_exit(EXIT_FAILURE);
}

}  // namespace

FirmwareEndWatch::FirmwareEndWatch(uint64_t firstFrame)
{
    static const bool exitHandlerSet = ::on_exit(onExit, nullptr) == 0;
    (void)exitHandlerSet;
    frameInProgress = firstFrame;

    stack_t stack{};
    stack.ss_sp = handlerStack.data();
    stack.ss_size = handlerStack.size();
    ::sigaltstack(&stack, &previousStack);
    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < crashSignals.size(); ++i) {
        ::sigaction(crashSignals[i].number, &action, &previousActions[i]);
    }
    watching = 1;
}

FirmwareEndWatch::~FirmwareEndWatch()
{
    watching = 0;
    for (size_t i = 0; i < crashSignals.size(); ++i) {
        ::sigaction(crashSignals[i].number, &previousActions[i], nullptr);
    }
    ::sigaltstack(&previousStack, nullptr);
}

void noteFrameInProgress(uint64_t frame) { frameInProgress = frame; }

void holdTemporary(const std::filesystem::path& path)
{
    char* copy = ::strdup(path.c_str());
    for (std::atomic<char*>& slot : temporaries) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy)) return;
    }
    std::free(copy);  // more at once than the table holds: this one is not removed at a crash
}

void releaseTemporary(const std::filesystem::path& path)
{
    for (std::atomic<char*>& slot : temporaries) {
        char* held = slot.load();
        if (held != nullptr && path == held && slot.compare_exchange_strong(held, nullptr)) {
            std::free(held);
            return;
        }
    }
}

}  // namespace oled_sim
