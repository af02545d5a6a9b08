// An output written whole or not at all: into a temporary file next to its place,
// renamed onto its own name once complete, removed when the run ends without it.
#pragma once

#include <filesystem>
#include <string>

namespace oled_sim {

class OutputFile {
public:
    // Creates the temporary file in the folder of `path`; throws std::runtime_error
    // with one line when it cannot.
    explicit OutputFile(std::filesystem::path path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Where to write the contents meanwhile.
    const std::filesystem::path& temporary() const { return temporary_; }
    // Puts the complete file in its place; throws std::runtime_error when it cannot.
    void commit();

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

// Writes a file whole through a temporary: `write` fills the temporary's path.
template <typename Write>
void writeWhole(const std::filesystem::path& path, Write write)
{
    OutputFile file(path);
    write(file.temporary());
    file.commit();
}

// The file a path names once every symlink is followed, also one to a file not yet
// written; absolute and without "." or "..".
std::filesystem::path resolvedPath(const std::filesystem::path& path);

// Whether `path` may take an output: absent, or a regular file (or a symlink to one,
// or to a place not yet written). A FIFO, a device or a folder would block the run in
// open() or take the output elsewhere. Standard output is the caller's to allow.
bool mayHoldOutput(const std::filesystem::path& path);

}  // namespace oled_sim
