// The built module as the dynamic loader sees it: the libraries it needs, the symbols it exports
// and the glibc versions it asks for, read from its ELF dynamic section, dynamic symbol table and
// version needs.

#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The shipped module inside the VST3 bundle's Linux folder.
const std::string bundleModule = std::string (VANDRELL_TEST_BUNDLE) + "/Contents/x86_64-linux/Vandrell.so";
// A second module, which the tests expect to fail both the library check and the export check.
const std::string unscriptedModule = VANDRELL_UNSCRIPTED_MODULE;

// The oldest C library the module runs on; the README's install paragraph names it.
const std::pair<int, int> oldestGlibc { 2, 35 };

// Filled by readLinkage with an error text (empty on success), the DT_NEEDED library names, the
// exported symbol names, and the highest GLIBC version named by any version need ({0, 0} when
// none).
struct Linkage
{
    std::string error;
    std::set<std::string> needed;
    std::set<std::string> exports;
    std::pair<int, int> newestGlibc { 0, 0 };
};

class ElfReader
{
public:
    explicit ElfReader (std::vector<char> fileBytes) : bytes (std::move (fileBytes)) {}

    // Copies a T from offset and refuses when fewer than sizeof(T) bytes remain. The check
    // subtracts rather than adds, so a huge offset from a damaged file can't overflow.
    template <typename T>
    bool read (std::uint64_t offset, T& out) const
    {
        if (offset > bytes.size() || bytes.size() - offset < sizeof (T))
            return false;
        std::memcpy (&out, bytes.data() + offset, sizeof (T));
        return true;
    }

    // A name from a string table section; empty when the index lies outside it.
    std::string string (const Elf64_Shdr& table, std::uint64_t index) const
    {
        // Reads up to the first zero byte or the table's end, whichever comes first, so an
        // unterminated name is cut off at the section's end.
        if (index >= table.sh_size || table.sh_offset > bytes.size() || table.sh_size > bytes.size() - table.sh_offset)
            return {};
        const auto* begin = bytes.data() + table.sh_offset + index;
        const auto* end = bytes.data() + table.sh_offset + table.sh_size;
        return std::string (begin, std::find (begin, end, '\0'));
    }

private:
    std::vector<char> bytes;
};

std::pair<int, int> glibcVersion (const std::string& name)
{
    int major = 0, minor = 0;
    // sscanf must match the GLIBC_ prefix and at least one number. GLIBC_2.35 gives {2, 35} and
    // GLIBC_2 gives {2, 0}, while GLIBCXX_3.4 or GLIBC_PRIVATE give {0, 0} and so never raise the
    // maximum.
    if (std::sscanf (name.c_str(), "GLIBC_%d.%d", &major, &minor) < 1)
        return { 0, 0 };
    return { major, minor };
}

Linkage readLinkage (const std::string& path)
{
    Linkage linkage;
    // Clears everything gathered so far, so a failed read reports only the error, with empty sets.
    auto fail = [&linkage] (std::string message)
    {
        linkage = {};
        linkage.error = std::move (message);
        return linkage;
    };

    std::ifstream in (path, std::ios::binary);
    if (! in)
        return fail ("cannot open " + path);
    // The whole file is read into memory, and every later access goes through ElfReader's bound
    // checks.
    const ElfReader elf (std::vector<char> (std::istreambuf_iterator<char> (in), {}));

    Elf64_Ehdr header {};
    // A file too short for the header fails the read, so an empty file or a text file gets the
    // same message as a 32-bit or big-endian ELF.
    if (! elf.read (0, header) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
        return fail ("not a 64-bit little-endian ELF file");

    // An entry size that differs from Elf64_Shdr, or a header table running past the end of the
    // file, is reported as cut off. A damaged e_shnum can ask for at most 65535 entries.
    std::vector<Elf64_Shdr> sections (header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (header.e_shentsize != sizeof (Elf64_Shdr) || ! elf.read (header.e_shoff + i * sizeof (Elf64_Shdr), sections[i]))
            return fail ("section headers cut off");

    bool hasDynamicSection = false;
    for (const auto& section : sections)
    {
        // sh_link names the string table that a section's names point into. Sections whose link is
        // out of range are skipped.
        if (section.sh_link >= sections.size())
            continue;
        const auto& strings = sections[section.sh_link];

        if (section.sh_type == SHT_DYNAMIC)
        {
            hasDynamicSection = true;
            Elf64_Dyn entry {};
            // Entries are read until DT_NULL, the section's end or the file's end. DT_NEEDED
            // values are offsets into the linked string table.
            for (std::uint64_t at = 0; at < section.sh_size && elf.read (section.sh_offset + at, entry) && entry.d_tag != DT_NULL; at += sizeof (entry))
                if (entry.d_tag == DT_NEEDED)
                    linkage.needed.insert (elf.string (strings, entry.d_un.d_val));
        }
        else if (section.sh_type == SHT_DYNSYM)
        {
            Elf64_Sym symbol {};
            // Starts at the second entry, because entry 0 of an ELF symbol table is the reserved
            // null symbol.
            for (std::uint64_t at = sizeof (symbol); at < section.sh_size && elf.read (section.sh_offset + at, symbol); at += sizeof (symbol))
            {
                const auto binding = ELF64_ST_BIND (symbol.st_info);
                const auto visibility = ELF64_ST_VISIBILITY (symbol.st_other);
                const bool global = binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;
                // An export is defined in some section, has global, weak or unique binding, and
                // has default or protected visibility. Undefined imports and hidden or internal
                // symbols are left out.
                if (symbol.st_shndx != SHN_UNDEF && global && (visibility == STV_DEFAULT || visibility == STV_PROTECTED))
                    linkage.exports.insert (elf.string (strings, symbol.st_name));
            }
        }
        else if (section.sh_type == SHT_GNU_verneed)
        {
            // sh_info gives the number of Elf64_Verneed entries. Each entry's version records
            // start vn_aux bytes into it and chain by vna_next, and the entries themselves chain
            // by vn_next.
            std::uint64_t needAt = section.sh_offset;
            Elf64_Verneed need {};
            for (std::uint32_t n = 0; n < section.sh_info && elf.read (needAt, need); ++n, needAt += need.vn_next)
            {
                std::uint64_t auxAt = needAt + need.vn_aux;
                Elf64_Vernaux aux {};
                for (std::uint32_t a = 0; a < need.vn_cnt && elf.read (auxAt, aux); ++a, auxAt += aux.vna_next)
                    linkage.newestGlibc = std::max (linkage.newestGlibc, glibcVersion (elf.string (strings, aux.vna_name)));
                // A zero vn_next marks the last entry; without the break, the loop would read that
                // same entry again.
                if (need.vn_next == 0)
                    break;
            }
        }
    }

    // A file with no section headers, or none of type SHT_DYNAMIC, is reported here.
    if (! hasDynamicSection)
        return fail ("no dynamic section");
    return linkage;
}

// What a desktop Linux system has: the C library (split into several files before glibc 2.34)
// the libraries JUCE links for fonts and images, and expat for reading states. X11 is opened at
// run time, not linked.
bool isAllowedLibrary (const std::string& name)
{
    static const std::set<std::string> allowed {
        "libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "libpthread.so.0", "libdl.so.2", "librt.so.1",
        "libfreetype.so.6", "libpng16.so.16", "libjpeg.so.62", "libz.so.1", "libexpat.so.1",
    };
    if (allowed.count (name) > 0)
        return true;

#if ! VANDRELL_MODULE_STATIC_RUNTIME
    // Sanitizer builds keep the shared C++ runtime next to the sanitizers' own.
    for (const auto* prefix : { "libstdc++.so.", "libgcc_s.so.", "libasan.so.", "libubsan.so.", "libtsan.so." })
        if (name.rfind (prefix, 0) == 0)
            return true;
#endif
    // Any other name is refused, including another soname version of an allowed library, since the
    // set only matches exact names.
    return false;
}

const std::set<std::string> entryPoints { "GetPluginFactory", "ModuleEntry", "ModuleExit" };

std::set<std::string> unexpectedLibraries (const Linkage& linkage)
{
    std::set<std::string> result;
    for (const auto& name : linkage.needed)
        if (! isAllowedLibrary (name))
            result.insert (name);
    return result;
}

std::set<std::string> unexpectedExports (const Linkage& linkage)
{
    std::set<std::string> result;
    for (const auto& name : linkage.exports)
        if (entryPoints.count (name) == 0)
            result.insert (name);
    return result;
}

// Names in set order, comma separated. An empty set gives the empty string, which the tests
// compare against.
std::string joined (const std::set<std::string>& names)
{
    std::string result;
    for (const auto& name : names)
        result += (result.empty() ? "" : ", ") + name;
    return result;
}
} // namespace

TEST (ModuleLinkage, NeedsOnlyTheCLibraryAndTheDesktopLibraries)
{
    const auto linkage = readLinkage (bundleModule);
    ASSERT_EQ (linkage.error, "");
    // libc must actually be among the needed libraries, not merely allowed.
    EXPECT_EQ (linkage.needed.count ("libc.so.6"), 1u) << joined (linkage.needed);
    EXPECT_EQ (joined (unexpectedLibraries (linkage)), "");
}

TEST (ModuleLinkage, ExportsTheThreeEntryPointsAndNothingElse)
{
    const auto linkage = readLinkage (bundleModule);
    ASSERT_EQ (linkage.error, "");
    for (const auto& name : entryPoints)
        EXPECT_EQ (linkage.exports.count (name), 1u) << name;
    EXPECT_EQ (joined (unexpectedExports (linkage)), "");
}

TEST (ModuleLinkage, AsksForNoGlibcNewerThanTheReadmeNames)
{
#if ! VANDRELL_MODULE_STATIC_RUNTIME
    // Only static-runtime builds are checked; GTEST_SKIP returns from the test here.
    GTEST_SKIP() << "sanitizer builds are not shipped";
#endif
    const auto linkage = readLinkage (bundleModule);
    ASSERT_EQ (linkage.error, "");
    // (2, 2) acts as a floor, since {0, 0} would mean no GLIBC version was found at all.
    EXPECT_GE (linkage.newestGlibc, std::make_pair (2, 2)) << "no glibc symbol versions found";
    // oldestGlibc is 2.35, so a module needing any GLIBC_2.36 or later symbol fails.
    EXPECT_LE (linkage.newestGlibc, oldestGlibc)
        << "needs glibc " << linkage.newestGlibc.first << "." << linkage.newestGlibc.second;
}

TEST (ModuleLinkage, FlagsTheLibrariesAndSymbolsOfAnUnscriptedLink)
{
    const auto linkage = readLinkage (unscriptedModule);
    ASSERT_EQ (linkage.error, "");

    EXPECT_EQ (unexpectedLibraries (linkage).count ("libfftw3f.so.3"), 1u) << joined (linkage.needed);

    // Default and weak symbols are exports; hidden ones and imports are not.
    const auto extra = unexpectedExports (linkage);
    EXPECT_EQ (extra.count ("unscriptedHelper"), 1u) << joined (extra);
    EXPECT_EQ (extra.count ("unscriptedWeakInstance"), 1u) << joined (extra);
    EXPECT_EQ (linkage.exports.count ("GetPluginFactory"), 1u);
    EXPECT_EQ (linkage.exports.count ("unscriptedHiddenHelper"), 0u);
    EXPECT_EQ (linkage.exports.count ("fftwf_malloc"), 0u);
}

TEST (ModuleLinkage, ReportsAFileThatIsNoSharedObject)
{
    const auto folder = ::testing::TempDir();

    std::ifstream module (bundleModule, std::ios::binary);
    const std::string moduleBytes { std::istreambuf_iterator<char> (module), {} };
    // The cut case needs more than 4096 bytes of module for its truncation to remove anything.
    ASSERT_GT (moduleBytes.size(), 4096u);

    const struct
    {
        const char* name;
        std::string content;
        const char* error;
    } cases[] {
        { "empty", "", "not a 64-bit little-endian ELF file" },
        { "text", "#!/bin/sh\necho not a module\n", "not a 64-bit little-endian ELF file" },
        { "cut", moduleBytes.substr (0, 4096), "section headers cut off" },
    };

    for (const auto& c : cases)
    {
        const auto path = folder + "vandrell-linkage-" + c.name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before it is read.
        std::ofstream (path, std::ios::binary) << c.content;
        const auto linkage = readLinkage (path);
        EXPECT_EQ (linkage.error, c.error) << c.name;
        // A failed read must leave both sets empty, as fail() resets them.
        EXPECT_TRUE (linkage.needed.empty() && linkage.exports.empty()) << c.name;
        std::remove (path.c_str());
    }

    // A missing file fails at the open step, and the message includes its path.
    EXPECT_EQ (readLinkage (folder + "vandrell-linkage-missing").error, "cannot open " + folder + "vandrell-linkage-missing");
}
