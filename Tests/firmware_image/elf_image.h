// A linked ELF image read into memory: header, sections, load segments and symbols.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace firmware_image {

struct Section {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> bytes;  // empty for sections without file contents
};

struct Segment {
    uint32_t type = 0;
    uint32_t virtual_address = 0;
    uint32_t physical_address = 0;
    uint32_t memory_size = 0;
};

struct Symbol {
    uint32_t value = 0;
    uint32_t size = 0;
};

class ElfImage {
public:
    // Reads the file; on failure error() says why and the image is empty.
    explicit ElfImage(const std::string& path);

    const std::string& error() const { return error_; }
    uint16_t machine() const { return machine_; }
    uint32_t flags() const { return flags_; }
    uint32_t entry() const { return entry_; }
    const std::vector<Section>& sections() const { return sections_; }
    const std::vector<Segment>& segments() const { return segments_; }

    const Section* section(const std::string& name) const;
    std::optional<Symbol> symbol(const std::string& name) const;
    // The first symbol whose (possibly mangled) name contains `part`.
    std::optional<Symbol> symbol_containing(const std::string& part) const;
    // The names of all symbols, sorted.
    std::vector<std::string> symbol_names() const;
    // Little-endian words and bytes at a linked address, from the section holding it
    // (for initialised data: the initial values).
    std::optional<std::vector<uint8_t>> read(uint32_t address, uint32_t length) const;
    std::optional<uint32_t> word(uint32_t address) const;

private:
    std::string error_;
    uint16_t machine_ = 0;
    uint32_t flags_ = 0;
    uint32_t entry_ = 0;
    std::vector<Section> sections_;
    std::vector<Segment> segments_;
    std::map<std::string, Symbol> symbols_;
};

}  // namespace firmware_image
