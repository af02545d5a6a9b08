#include "elf_image.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <memory>

namespace firmware_image {

namespace {

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    ~ReadOnlyFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

struct ElfCloser {
    void operator()(Elf* elf) const { elf_end(elf); }
};

}  // namespace

ElfImage::ElfImage(const std::string& path)
{
    if (elf_version(EV_CURRENT) == EV_NONE) {
        error_ = "libelf is out of date";
        return;
    }
    const ReadOnlyFile file(path);
    if (file.fd() < 0) {
        error_ = "cannot open " + path;
        return;
    }
    const std::unique_ptr<Elf, ElfCloser> elf(elf_begin(file.fd(), ELF_C_READ, nullptr));
    GElf_Ehdr header;
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF || gelf_getehdr(elf.get(), &header) == nullptr ||
        gelf_getclass(elf.get()) != ELFCLASS32) {
        error_ = path + " is not a 32-bit ELF file";
        return;
    }
    machine_ = header.e_machine;
    flags_ = static_cast<uint32_t>(header.e_flags);
    entry_ = static_cast<uint32_t>(header.e_entry);

    size_t section_names = 0;
    elf_getshdrstrndx(elf.get(), &section_names);
    for (Elf_Scn* scn = elf_nextscn(elf.get(), nullptr); scn != nullptr; scn = elf_nextscn(elf.get(), scn)) {
        GElf_Shdr shdr;
        gelf_getshdr(scn, &shdr);
        Section section;
        section.name = elf_strptr(elf.get(), section_names, shdr.sh_name);
        section.address = static_cast<uint32_t>(shdr.sh_addr);
        section.size = static_cast<uint32_t>(shdr.sh_size);
        section.type = shdr.sh_type;
        section.flags = static_cast<uint32_t>(shdr.sh_flags);
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (shdr.sh_type != SHT_NOBITS && data != nullptr && data->d_buf != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(data->d_buf);
            section.bytes.assign(bytes, bytes + data->d_size);
        }
        if (shdr.sh_type == SHT_SYMTAB && data != nullptr) {
            const size_t count = shdr.sh_entsize == 0 ? 0 : shdr.sh_size / shdr.sh_entsize;
            for (size_t i = 0; i < count; i++) {
                GElf_Sym sym;
                gelf_getsym(data, static_cast<int>(i), &sym);
                const char* name = elf_strptr(elf.get(), shdr.sh_link, sym.st_name);
                if (name != nullptr && *name != '\0') {
                    symbols_.emplace(name,
                                     Symbol{static_cast<uint32_t>(sym.st_value), static_cast<uint32_t>(sym.st_size)});
                }
            }
        }
        sections_.push_back(std::move(section));
    }

    size_t segment_count = 0;
    elf_getphdrnum(elf.get(), &segment_count);
    for (size_t i = 0; i < segment_count; i++) {
        GElf_Phdr phdr;
        gelf_getphdr(elf.get(), static_cast<int>(i), &phdr);
        segments_.push_back(Segment{phdr.p_type, static_cast<uint32_t>(phdr.p_vaddr),
                                    static_cast<uint32_t>(phdr.p_paddr), static_cast<uint32_t>(phdr.p_memsz)});
    }
}

const Section* ElfImage::section(const std::string& name) const
{
    for (const Section& s : sections_) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

std::optional<Symbol> ElfImage::symbol(const std::string& name) const
{
    const auto it = symbols_.find(name);
    if (it == symbols_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<Symbol> ElfImage::symbol_containing(const std::string& part) const
{
    for (const auto& [name, symbol] : symbols_) {
        if (name.find(part) != std::string::npos) {
            return symbol;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ElfImage::symbol_names() const
{
    std::vector<std::string> names;
    for (const auto& entry : symbols_) {
        names.push_back(entry.first);
    }
    return names;
}

std::optional<std::vector<uint8_t>> ElfImage::read(uint32_t address, uint32_t length) const
{
    for (const Section& s : sections_) {
        if ((s.flags & SHF_ALLOC) != 0 && address >= s.address && address - s.address + length <= s.bytes.size()) {
            const auto first = s.bytes.begin() + (address - s.address);
            return std::vector<uint8_t>(first, first + length);
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> ElfImage::word(uint32_t address) const
{
    const auto bytes = read(address, 4);
    if (!bytes) {
        return std::nullopt;
    }
    return static_cast<uint32_t>((*bytes)[0] | (*bytes)[1] << 8 | (*bytes)[2] << 16 | (*bytes)[3] << 24);
}

}  // namespace firmware_image
