// An ARM executable as a flasher sees it: the bytes to program at their load
// addresses, the entry, and the symbol table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct LoadSegment {
    uint32_t loadAddress = 0;     // where the bytes are programmed (LMA)
    uint32_t virtualAddress = 0;  // where the code expects them (VMA)
    std::vector<uint8_t> bytes;   // file contents only
};

struct ElfSymbol {
    std::string name;       // as in the table (C++ names mangled)
    std::string demangled;  // readable name, "" for C symbols
    uint32_t address = 0;   // Thumb bit cleared for functions
    uint32_t size = 0;
    bool function = false;
    bool weak = false;  // a default or an alias that a strong definition overrides
};

// Where a flasher may program bytes.
struct MemoryRegion {
    const char* name = "";  // "flash"
    uint32_t base = 0;
    uint32_t size = 0;
};

class ElfFile {
public:
    // Throws emu::Error when the file is missing, not a 32-bit little-endian ARM
    // executable, or has contents to load outside `loadRegion`; nothing is read from a
    // segment before its size and address are checked.
    ElfFile(const std::string& path, const MemoryRegion& loadRegion);

    const std::string& path() const { return path_; }
    uint32_t entry() const { return entry_; }
    const std::vector<LoadSegment>& segments() const { return segments_; }
    const std::vector<ElfSymbol>& symbols() const { return symbols_; }

    // By its table name, or for C++ by its name without the parameter list
    // ("OLED_UpdateScreen" finds _Z17OLED_UpdateScreenv).
    std::optional<ElfSymbol> symbol(std::string_view name) const;
    // The function whose body holds the address: its strong definition where weak
    // aliases share the body.
    const ElfSymbol* functionAt(uint32_t address) const;

private:
    std::string path_;
    uint32_t entry_ = 0;
    std::vector<LoadSegment> segments_;
    std::vector<ElfSymbol> symbols_;
};

}  // namespace emu
