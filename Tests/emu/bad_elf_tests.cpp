// Files the rig must refuse: each is refused with its name and the reason (a segment
// too large for the flash before its contents are read), and leaves nothing open or
// allocated behind (the host build runs these under LeakSanitizer with leak detection
// on; open descriptors are counted here).
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emu/error.h"
#include "emu/runner.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t flashBase = 0x08000000;

using Bytes = std::vector<uint8_t>;

template <typename T>
void append(Bytes& out, const T& value)
{
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

struct Segment {
    uint32_t loadAddress;
    uint32_t claimedSize;  // what the header says
    Bytes contents;        // what the file holds
};

// A 32-bit little-endian executable with these loadable segments, entered at the first.
Bytes craftedElf(uint16_t machine, const std::vector<Segment>& segments)
{
    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = machine;
    header.e_version = EV_CURRENT;
    header.e_entry = segments.front().loadAddress | 1U;
    header.e_phoff = sizeof(Elf32_Ehdr);
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_phnum = static_cast<uint16_t>(segments.size());
    Bytes out;
    append(out, header);
    uint32_t offset = sizeof(Elf32_Ehdr) + static_cast<uint32_t>(segments.size() * sizeof(Elf32_Phdr));
    for (const Segment& s : segments) {
        Elf32_Phdr segment{};
        segment.p_type = PT_LOAD;
        segment.p_offset = offset;
        segment.p_vaddr = s.loadAddress;
        segment.p_paddr = s.loadAddress;
        segment.p_filesz = s.claimedSize;
        segment.p_memsz = s.claimedSize;
        segment.p_flags = PF_R | PF_X;
        append(out, segment);
        offset += static_cast<uint32_t>(s.contents.size());
    }
    for (const Segment& s : segments) out.insert(out.end(), s.contents.begin(), s.contents.end());
    return out;
}

// The same with one segment.
Bytes craftedElf(uint16_t machine, uint32_t loadAddress, uint32_t claimedSize, const Bytes& contents)
{
    return craftedElf(machine, {Segment{loadAddress, claimedSize, contents}});
}

Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

size_t openDescriptors()
{
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

struct BadFile {
    const char* name;
    Bytes (*contents)();
    const char* reason;  // part of the message
};

void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.name; }

const Bytes blankVectors(8, 0xFF);  // erased flash: no reset vector

const BadFile badFiles[] = {
    {"text", [] { return text("# oled-demo\n\nFirmware for a small demo board.\n"); }, "not an ELF file"},
    {"empty", [] { return Bytes(); }, "not an ELF file"},
    {"header_cut_short",
     [] {
         Bytes elf = fileBytes(OLED_FIRMWARE_ELF);
         elf.resize(30);
         return elf;
     },
     "not an ELF file"},
    {"segment_cut_short",
     [] {
         Bytes elf = craftedElf(EM_ARM, flashBase, 4096, Bytes(4096, 0));
         elf.resize(elf.size() - 100);
         return elf;
     },
     "segment beyond the end of the file"},
    {"for_another_machine", [] { return craftedElf(EM_386, flashBase, 8, blankVectors); }, "not an ARM image"},
    // The header claims 1.5 GB; the file is a few bytes.
    {"huge_segment", [] { return craftedElf(EM_ARM, flashBase, 1536U << 20, blankVectors); },
     "a segment of 1610612736 bytes loads at 0x08000000, outside the 1 MiB of flash at 0x08000000"},
    {"segment_past_the_flash", [] { return craftedElf(EM_ARM, flashBase + (1U << 20) - 4, 8, blankVectors); },
     "outside the 1 MiB of flash"},
    {"segment_in_sram", [] { return craftedElf(EM_ARM, 0x20000000, 8, blankVectors); }, "outside the 1 MiB of flash"},
    // Which of the two would a flasher leave in the bytes both claim?
    {"overlapping_segments",
     [] {
         return craftedElf(EM_ARM, {Segment{flashBase, 64, Bytes(64, 0)}, Segment{flashBase + 32, 64, Bytes(64, 1)}});
     },
     "the segments at 0x08000000 (64 bytes) and 0x08000020 (64 bytes) overlap"},
    // Loads, but the machine refuses to reset: the engine is open by then.
    {"no_reset_vector", [] { return craftedElf(EM_ARM, flashBase, 8, blankVectors); },
     "the reset vector 0xFFFFFFFF is not a Thumb address in flash"},
};

class EmuBadFile : public testing::TestWithParam<BadFile> {};

TEST_P(EmuBadFile, IsRefusedAtOnceAndReleasesWhatItOpened)
{
    const BadFile& bad = GetParam();
    const fs::path path = fs::temp_directory_path() / ("emu-bad-" + std::to_string(::getpid()) + "-" + bad.name);
    {
        const Bytes contents = bad.contents();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    }
    const size_t before = openDescriptors();
    sim::Board board;
    try {
        emu::Runner runner(path.string(), board);
        ADD_FAILURE() << bad.name << " was accepted";
    } catch (const emu::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("firmware ELF " + path.string() + ": "), std::string::npos) << message;
        EXPECT_NE(message.find(bad.reason), std::string::npos) << message;
    }
    EXPECT_EQ(openDescriptors(), before) << bad.name << " left a file open";
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Files, EmuBadFile, testing::ValuesIn(badFiles),
                         [](const testing::TestParamInfo<BadFile>& param) { return std::string(param.param.name); });

}  // namespace
