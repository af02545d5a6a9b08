#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "firmware_end.h"

namespace oled_sim {

namespace {

// The mode a plain open() would have given a new file: read and write for all, less
// the process's umask (mkstemp makes it private).
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path))
{
    // A symlink is followed, also one to a file not yet written, so that the output
    // lands where it points, as a plain write would.
    const std::filesystem::path target = resolvedPath(path_);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
    }
    ::fchmod(fd, newFileMode());
    ::close(fd);
    temporary_ = buffer.data();
    holdTemporary(temporary_);
    path_ = target;
}

OutputFile::~OutputFile()
{
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        releaseTemporary(temporary_);
    }
}

void OutputFile::commit()
{
    std::error_code error;
    std::filesystem::rename(temporary_, path_, error);
    if (error) {
        throw std::runtime_error("cannot write " + path_.string() + ": " + error.message());
    }
    releaseTemporary(temporary_);
    committed_ = true;
}

std::filesystem::path resolvedPath(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path resolved = fs::absolute(path, error);
    // Symlinks are followed by hand: weakly_canonical stops at one whose target does not
    // exist yet. A loop gives up after as many links as the kernel follows.
    for (int links = 0; links < 40 && fs::is_symlink(resolved, error); ++links) {
        const fs::path target = fs::read_symlink(resolved, error);
        if (error) {
            break;
        }
        resolved = target.is_absolute() ? target : resolved.parent_path() / target;
    }
    fs::path full = fs::weakly_canonical(resolved, error);
    if (error) {
        full = resolved.lexically_normal();
    }
    return full.has_filename() ? full : full.parent_path();  // "out/" is "out"
}

bool mayHoldOutput(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return status.type() == std::filesystem::file_type::not_found ||
           status.type() == std::filesystem::file_type::regular;
}

}  // namespace oled_sim
