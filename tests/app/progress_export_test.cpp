// The progress-thread members must be in the built tool's dynamic symbol table,
// defined there with default visibility, though nothing in the tool calls them:
// other programs load the tool and bind to them. The table is read straight
// from the ELF file, so the check needs no outside tool.

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/process_support.h"

namespace {

using halvern_test::kBinary;

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// The demangled names of the functions that a little-endian ELF64 file defines
// in its dynamic symbol table, global or weak, with default visibility. Empty
// when the file cannot be read or is not such a file; every offset is checked
// against the file's size before it is read.
std::set<std::string> exportedFunctions(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto fits = [&](std::uint64_t offset, std::uint64_t length) {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    };
    const auto readAt = [&](std::uint64_t offset, auto& value) {
        if (!fits(offset, sizeof value)) return false;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return true;
    };

    Elf64_Ehdr header;
    if (!readAt(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr)) {
        return {};
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!readAt(header.e_shoff + i * sizeof(Elf64_Shdr), sections[i])) return {};
    }

    std::set<std::string> names;
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[table.sh_link];
        if (!fits(strings.sh_offset, strings.sh_size)) return {};
        for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            if (!readAt(table.sh_offset + at, symbol)) return {};
            const unsigned bind = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
                (bind != STB_GLOBAL && bind != STB_WEAK) || ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT ||
                symbol.st_name >= strings.sh_size) {
                continue;
            }
            const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
            const std::size_t room = strings.sh_size - symbol.st_name;
            if (strnlen(name, room) == room) continue;  // not terminated inside its table
            names.insert(demangle(name));
        }
    }
    return names;
}

TEST(ProgressThreadExports, EveryMemberIsInTheToolsDynamicSymbolTable) {
    const std::set<std::string> exported = exportedFunctions(kBinary);
    ASSERT_FALSE(exported.empty()) << kBinary << " is missing, unreadable or exports nothing";

    // The members the classes export, as the demangler spells their signatures.
    const char* const members[] = {
        "NProgress::CProgressThreadBase::CProgressThreadBase(NProgress::CProgressThreadBase const&)",
        "NProgress::CProgressThreadBase::CProgressThreadBase()",
        "NProgress::CProgressThreadBase::operator=(NProgress::CProgressThreadBase const&)",
        "NProgress::CProgressThreadBase::AttachProgressCtrl(CProgressCtrl*)",
        "NProgress::CProgressThreadBase::GetProgress() const",
        "NProgress::CProgressThreadBase::IsCanThread() const",
        "NProgress::CProgressThreadBase::SetProgressShowMode(NProgress::CProgressThreadBase::EProgressMode)",
        "NProgress::CProgressThreadBase::SetProgressWnd(NProgress::CProgressBase*)",
        "NProgress::CProgressThreadCtrl::CProgressThreadCtrl(NProgress::CProgressThreadCtrl const&)",
        "NProgress::CProgressThreadCtrl::operator=(NProgress::CProgressThreadCtrl const&)",
        "NProgress::CProgressThreadCtrl::GetProgress() const",
        "NProgress::CProgressThreadCtrl::GetThread()",
        "NProgress::CProgressThreadCtrl::RunThread()",
        "NProgress::CProgressThreadCtrl::SetProgressWndNull()",
        "NProgress::CProgressThreadCtrl::PROGRESS_THREAD_DATA::operator=("
        "NProgress::CProgressThreadCtrl::PROGRESS_THREAD_DATA const&)",
        "NProgress::CProgressThreadCtrl::PROGRESS_THREAD_DATA::operator=("
        "NProgress::CProgressThreadCtrl::PROGRESS_THREAD_DATA&&)",
    };
    for (const char* member : members) EXPECT_TRUE(exported.contains(member)) << member;
}

TEST(ProgressThreadExports, TheToolsOwnNamesStayHidden) {
    // Only what is marked for export is visible: the tool is built with hidden
    // visibility, and -rdynamic must not undo that.
    const std::set<std::string> exported = exportedFunctions(kBinary);
    ASSERT_FALSE(exported.empty()) << kBinary << " is missing, unreadable or exports nothing";
    for (const std::string& name : exported) EXPECT_NE(name.rfind("halvern::", 0), 0u) << name;
}

}  // namespace
