#include "emu/elf_file.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "emu/error.h"

namespace emu {

namespace {

// Owns the open file and libelf's descriptor of it from the moment each exists, so a
// constructor that refuses the file releases both.
class ElfHandle {
public:
    explicit ElfHandle(const std::string& path) : path_(path)
    {
        if (elf_version(EV_CURRENT) == EV_NONE) fail("libelf cannot be initialised");
        file_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file_.get() < 0) fail("cannot open the file");
        // ELF_C_READ reads headers and sections when asked, not the whole file at once.
        elf_.reset(elf_begin(file_.get(), ELF_C_READ, nullptr));
        if (elf_ == nullptr || elf_kind(elf_.get()) != ELF_K_ELF) fail("not an ELF file");
    }

    Elf* get() const { return elf_.get(); }
    int descriptor() const { return file_.get(); }
    [[noreturn]] void fail(const std::string& why) const { throw Error("firmware ELF " + path_ + ": " + why); }

private:
    class FileDescriptor {
    public:
        FileDescriptor() = default;
        ~FileDescriptor() { reset(-1); }
        FileDescriptor(const FileDescriptor&) = delete;
        FileDescriptor& operator=(const FileDescriptor&) = delete;
        void reset(int fd)
        {
            if (fd_ >= 0) ::close(fd_);
            fd_ = fd;
        }
        int get() const { return fd_; }

    private:
        int fd_ = -1;
    };
    struct ElfEnd {
        void operator()(Elf* elf) const { elf_end(elf); }
    };

    std::string path_;
    FileDescriptor file_;  // declared first: closed after libelf lets go of it
    std::unique_ptr<Elf, ElfEnd> elf_;
};

// "1 MiB", "192 KiB", "100 bytes"
std::string sizeText(uint32_t bytes)
{
    if (bytes != 0 && bytes % (1U << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes != 0 && bytes % (1U << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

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

ElfFile::ElfFile(const std::string& path, const MemoryRegion& loadRegion) : path_(path)
{
    ElfHandle elf(path);
    GElf_Ehdr header;
    if (gelf_getehdr(elf.get(), &header) == nullptr) elf.fail("no ELF header");
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB)
        elf.fail("not a 32-bit little-endian image");
    if (header.e_machine != EM_ARM) elf.fail("not an ARM image");
    if (header.e_type != ET_EXEC) elf.fail("not a linked executable");
    entry_ = static_cast<uint32_t>(header.e_entry);

    // Every segment is checked against the load region and the file's size before any
    // contents are read: a header may claim gigabytes.
    size_t count = 0;
    if (elf_getphdrnum(elf.get(), &count) != 0) elf.fail("no program headers");
    struct stat file {};
    if (::fstat(elf.descriptor(), &file) != 0) elf.fail("cannot read the file's size");
    std::vector<GElf_Phdr> loads;
    for (size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (gelf_getphdr(elf.get(), static_cast<int>(i), &ph) == nullptr) elf.fail("bad program header");
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
        if (ph.p_paddr < loadRegion.base || ph.p_filesz > loadRegion.size ||
            ph.p_paddr - loadRegion.base > loadRegion.size - ph.p_filesz)
            elf.fail("a segment of " + std::to_string(ph.p_filesz) + " bytes loads at " +
                     hex(static_cast<uint32_t>(ph.p_paddr)) + ", outside the " + sizeText(loadRegion.size) + " of " +
                     loadRegion.name + " at " + hex(loadRegion.base));
        if (ph.p_offset > static_cast<uint64_t>(file.st_size) ||
            ph.p_filesz > static_cast<uint64_t>(file.st_size) - ph.p_offset)
            elf.fail("segment beyond the end of the file");
        loads.push_back(ph);
    }
    // A flasher would leave the bytes of one or the other: neither can be meant.
    std::sort(loads.begin(), loads.end(), [](const GElf_Phdr& a, const GElf_Phdr& b) { return a.p_paddr < b.p_paddr; });
    for (size_t i = 1; i < loads.size(); ++i) {
        const GElf_Phdr& before = loads[i - 1];
        const GElf_Phdr& after = loads[i];
        if (after.p_paddr < before.p_paddr + before.p_filesz)
            elf.fail("the segments at " + hex(static_cast<uint32_t>(before.p_paddr)) + " (" +
                     std::to_string(before.p_filesz) + " bytes) and " + hex(static_cast<uint32_t>(after.p_paddr)) +
                     " (" + std::to_string(after.p_filesz) + " bytes) overlap");
    }
    for (const GElf_Phdr& ph : loads) {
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
            symbol.weak = GELF_ST_BIND(sym.st_info) == STB_WEAK;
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
    // A weak alias shares its body with the strong definition, which names it.
    const ElfSymbol* found = nullptr;
    for (const ElfSymbol& s : symbols_)
        if (s.function && address >= s.address && address < s.address + s.size && (found == nullptr || found->weak))
            found = &s;
    return found;
}

}  // namespace emu
