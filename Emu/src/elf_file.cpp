#include "emu/elf_file.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "emu/error.h"

namespace emu {

namespace {

class ElfHandle {
public:
    explicit ElfHandle(const std::string& path) : path_(path)
    {
        if (elf_version(EV_CURRENT) == EV_NONE) fail("libelf cannot be initialised");
        fd_ = ::open(path.c_str(), O_RDONLY);
        if (fd_ < 0) fail("cannot open the file");
        elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
        if (elf_ == nullptr || elf_kind(elf_) != ELF_K_ELF) fail("not an ELF file");
    }
    ~ElfHandle()
    {
        if (elf_ != nullptr) elf_end(elf_);
        if (fd_ >= 0) ::close(fd_);
    }
    ElfHandle(const ElfHandle&) = delete;
    ElfHandle& operator=(const ElfHandle&) = delete;

    Elf* get() const { return elf_; }
    [[noreturn]] void fail(const std::string& why) const { throw Error("firmware ELF " + path_ + ": " + why); }

private:
    std::string path_;
    int fd_ = -1;
    Elf* elf_ = nullptr;
};

std::string demangle(const char* name)
{
    if (name[0] != '_' || name[1] != 'Z') return {};
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string();
}

std::string_view withoutParameters(std::string_view demangled)
{
    const size_t paren = demangled.find('(');
    return paren == std::string_view::npos ? demangled : demangled.substr(0, paren);
}

}  // namespace

ElfFile::ElfFile(const std::string& path) : path_(path)
{
    ElfHandle elf(path);
    GElf_Ehdr header;
    if (gelf_getehdr(elf.get(), &header) == nullptr) elf.fail("no ELF header");
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB)
        elf.fail("not a 32-bit little-endian image");
    if (header.e_machine != EM_ARM) elf.fail("not an ARM image");
    if (header.e_type != ET_EXEC) elf.fail("not a linked executable");
    entry_ = static_cast<uint32_t>(header.e_entry);

    size_t count = 0;
    if (elf_getphdrnum(elf.get(), &count) != 0) elf.fail("no program headers");
    for (size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (gelf_getphdr(elf.get(), static_cast<int>(i), &ph) == nullptr) elf.fail("bad program header");
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
        size_t fileSize = 0;
        const char* image = elf_rawfile(elf.get(), &fileSize);
        if (image == nullptr || ph.p_offset + ph.p_filesz > fileSize) elf.fail("segment beyond the end of the file");
        LoadSegment segment;
        segment.loadAddress = static_cast<uint32_t>(ph.p_paddr);
        segment.virtualAddress = static_cast<uint32_t>(ph.p_vaddr);
        segment.bytes.assign(image + ph.p_offset, image + ph.p_offset + ph.p_filesz);
        segments_.push_back(std::move(segment));
    }
    if (segments_.empty()) elf.fail("nothing to load");

    for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
         section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr sh;
        if (gelf_getshdr(section, &sh) == nullptr || sh.sh_type != SHT_SYMTAB) continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        const size_t entries = sh.sh_entsize == 0 ? 0 : sh.sh_size / sh.sh_entsize;
        for (size_t i = 0; data != nullptr && i < entries; ++i) {
            GElf_Sym sym;
            if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) continue;
            const int type = GELF_ST_TYPE(sym.st_info);
            if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
            const char* name = elf_strptr(elf.get(), sh.sh_link, sym.st_name);
            if (name == nullptr || name[0] == '\0' || name[0] == '$') continue;
            ElfSymbol symbol;
            symbol.name = name;
            symbol.demangled = demangle(name);
            symbol.function = type == STT_FUNC;
            symbol.address = static_cast<uint32_t>(sym.st_value) & (symbol.function ? ~1U : ~0U);
            symbol.size = static_cast<uint32_t>(sym.st_size);
            symbols_.push_back(std::move(symbol));
        }
    }
}

std::optional<ElfSymbol> ElfFile::symbol(std::string_view name) const
{
    for (const ElfSymbol& s : symbols_)
        if (s.name == name) return s;
    for (const ElfSymbol& s : symbols_)
        if (!s.demangled.empty() && withoutParameters(s.demangled) == name) return s;
    return std::nullopt;
}

const ElfSymbol* ElfFile::functionAt(uint32_t address) const
{
    for (const ElfSymbol& s : symbols_)
        if (s.function && address >= s.address && address < s.address + s.size) return &s;
    return nullptr;
}

}  // namespace emu
