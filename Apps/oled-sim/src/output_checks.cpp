#include "output_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "options.h"
#include "output_file.h"

namespace oled_sim {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view standardOutput = "-";

// The file a path names: standard output, or a place on disk (and the file there).
struct Identity {
    bool standardOutput = false;
    fs::path resolved;
    std::optional<std::pair<dev_t, ino_t>> file;

    bool operator==(const Identity& other) const
    {
        if (file && file == other.file) {
            return true;
        }
        if (standardOutput || other.standardOutput) {
            return standardOutput == other.standardOutput;
        }
        return resolved == other.resolved;
    }
};

// Standard output is "-", or any path to the file it is open on (/dev/stdout, a
// symlink, the file the shell redirected it to).
Identity identityOf(const std::string& path)
{
    Identity identity;
    struct stat out {};
    const bool outOpen = ::fstat(STDOUT_FILENO, &out) == 0;
    if (path == standardOutput) {
        identity.standardOutput = true;
        if (outOpen) {
            identity.file = std::pair{out.st_dev, out.st_ino};
        }
        return identity;
    }
    identity.resolved = resolvedPath(path);
    struct stat file {};
    if (::stat(path.c_str(), &file) == 0) {
        identity.file = std::pair{file.st_dev, file.st_ino};
        identity.standardOutput = outOpen && out.st_dev == file.st_dev && out.st_ino == file.st_ino;
    }
    return identity;
}

// A character device that is a terminal: opened without waiting and without becoming
// the controlling terminal.
bool isTerminal(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
}

// Refuses what would block or lose the output: a FIFO, a device, a socket, a folder.
void checkKind(const std::string& name, const std::string& path, bool textual, bool isStandardOutput)
{
    if (path == standardOutput || mayHoldOutput(path)) {
        return;
    }
    struct stat file {};
    const bool character = ::stat(path.c_str(), &file) == 0 && S_ISCHR(file.st_mode);
    if (textual && (isStandardOutput || (character && isTerminal(path)))) {
        return;
    }
    throw UsageError(name + " is not a regular file" + (textual ? ", the terminal or standard output" : ""));
}

// The frame number of a name --png-dir writes ("frame-0007.png"), if it is one.
std::optional<uint64_t> frameOfName(const std::string& name)
{
    unsigned long long frame = 0;
    int length = 0;
    if (std::sscanf(name.c_str(), "frame-%llu.png%n", &frame, &length) != 1 ||
        static_cast<size_t>(length) != name.size()) {
        return std::nullopt;
    }
    char canonical[40];
    std::snprintf(canonical, sizeof canonical, "frame-%04llu.png", frame);
    return name == canonical ? std::optional<uint64_t>(frame) : std::nullopt;
}

}  // namespace

void checkOutputPaths(const std::vector<OutputPath>& outputs, const std::string& pngDir, const std::string& firmware,
                      std::optional<uint64_t> frames)
{
    if (!firmware.empty() && !mayHoldOutput(firmware)) {
        throw UsageError("--firmware '" + firmware + "' is not a regular file");
    }
    struct Taken {
        std::string what;
        Identity identity;
    };
    std::vector<Taken> taken;
    if (!firmware.empty()) {
        taken.push_back({"the firmware file", identityOf(firmware)});
    }
    for (const OutputPath& output : outputs) {
        if (!output.given || output.path->empty() || std::string(output.option) == "--png-dir") {
            continue;
        }
        std::string& path = *output.path;
        const std::string name = std::string(output.option) + " '" + path + "'";
        const Identity identity = identityOf(path);
        if (identity.standardOutput && !output.textual) {
            throw UsageError(name + ": standard output takes only --trace and --frame-times");
        }
        checkKind(name, path, output.textual, identity.standardOutput);
        for (const Taken& other : taken) {
            if (other.identity == identity) {
                throw UsageError(name + " is also " + other.what);
            }
        }
        taken.push_back({"the path of " + std::string(output.option), identity});
        if (identity.standardOutput) {
            path = standardOutput;
        }
    }
    if (pngDir.empty()) {
        return;
    }
    std::error_code error;
    if (fs::exists(pngDir, error) && !fs::is_directory(pngDir, error)) {
        throw UsageError("--png-dir '" + pngDir + "' is not a folder");
    }
    // The frames --png-dir writes: every other output and the firmware file by the
    // place it names, and by where a frame's name there already leads.
    const fs::path dir = resolvedPath(pngDir);
    const auto writesFrame = [&](const fs::path& file) {
        const std::optional<uint64_t> frame = frameOfName(file.filename().string());
        return file.parent_path() == dir && frame && *frame >= 1 && (!frames || *frame <= *frames);
    };
    for (const Taken& other : taken) {
        if (!other.identity.standardOutput &&
            (other.identity.resolved == dir || writesFrame(other.identity.resolved))) {
            throw UsageError("--png-dir '" + pngDir + "' would write over " + other.what);
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(pngDir, error)) {
        if (!writesFrame(dir / entry.path().filename())) {
            continue;
        }
        const std::string path = entry.path().string();
        checkKind("--png-dir's " + entry.path().filename().string(), path, false, false);
        const Identity identity = identityOf(path);
        for (const Taken& other : taken) {
            if (other.identity == identity) {
                throw UsageError("--png-dir's " + entry.path().filename().string() + " leads to " + other.what);
            }
        }
    }
}

}  // namespace oled_sim
