/*
 * Reads and rewrites zip packages of XML parts. ZipDirectory is a light view over a zip, either
 * owned or borrowed, that a format's estimate and main-part lookup read through; ReadAhead lets
 * the file it read stay kept for a later open of the same bytes. ZipPackage::Open calls Read and
 * then OpenZip, which sniffs the bytes and indexes every entry, then CheckMemory, which runs the
 * format's estimate, and CheckEntries, which unpacks every entry against the limits while keeping
 * small XML parts for their parse. Xml then parses parts on demand, MarkChanged and AddXml record
 * edits, and SaveAs builds a new zip: unchanged entries are copied packed, changed and new parts
 * are serialised and deflated.
 */
#include "stories/ZipPackage.h"

#include "stories/ZipCodec.h"

#include "automation/FileFormat.h"
#include "automation/SaveTarget.h"
#include "files/FileName.h"
#include "files/SafeFile.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

namespace stories {

using word::SystemReason;

namespace fs = std::filesystem;

namespace {

// A text shorter than the prefix compares unequal, so the answer is false rather than a read past
// the end.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Depth of element nesting, walked without recursion.
bool DeeperThan(pugi::xml_document& doc, unsigned maxDepth)
{
    // pugixml's own walk, a callback a node: fewer library calls than stepping through the tree.
    struct Walker : pugi::xml_tree_walker {
        int limit = 0; // the walker counts the document element's depth as 0
        bool deeper = false;
        bool for_each(pugi::xml_node& node) override
        {
            // The walk stops at the first element whose depth reaches the limit. With maxDepth 2,
            // the document element (depth 0) and its children (depth 1) pass, and a grandchild
            // element makes the answer true.
            if (depth() >= limit && node.type() == pugi::node_element) {
                deeper = true;
                return false;
            }
            return true;
        }
    } walker;
    // Clamped because the walker's depth() is an int.
    walker.limit = static_cast<int>(std::min<unsigned>(maxDepth, INT_MAX));
    doc.traverse(walker);
    return walker.deeper;
}

class StringWriter : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override { m_out.append(static_cast<const char*>(data), size); }
    std::string m_out;
};

// Word's owner file: 162 bytes, the user's name counted by its first byte, and
// again in UTF-16 after a count at offset 54.
bool LooksLikeOwnerFile(const std::string& data)
{
    // The size test comes first in the chain, so data[54] and data[55] are read only from a
    // 162-byte string; the count byte must lie between 1 and 53 and be repeated at offset 54.
    const auto length = static_cast<unsigned char>(data.empty() ? 0 : data[0]);
    return data.size() == 162 && length > 0 && length < 54 && static_cast<unsigned char>(data[54]) == length
           && data[55] == '\0';
}

// A buffer pugixml's parser can take over.
struct ParserFree {
    void operator()(char* buffer) const { pugi::get_memory_deallocation_function()(buffer); }
};
using ParserBuffer = std::unique_ptr<char, ParserFree>;

// Allocated through pugixml's own allocation function so that a document given the buffer by
// load_buffer_inplace_own frees it with the matching function; at least 1 byte is asked for, and a
// null result throws.
ParserBuffer ParserAllocated(std::uint64_t size)
{
    ParserBuffer buffer(
        static_cast<char*>(pugi::get_memory_allocation_function()(std::max<std::size_t>(size, 1))));
    if (!buffer)
        throw std::bad_alloc();
    return buffer;
}

// Entries unpacked whole, by their index in the zip, with their sizes.
using UnpackedEntries = std::map<zip_uint64_t, std::pair<ParserBuffer, std::size_t>>;

// The innermost live ReadAhead on this thread, or null; it is set and restored only by ReadAhead's
// constructor and destructor.
thread_local ReadAhead* t_readAhead = nullptr;

} // namespace


// Only a dot after the last slash counts, so "word/_rels/document.xml.rels" gives "rels", while
// "a.b/c" gives an empty extension; the result is lower-cased ASCII.
std::string Extension(const std::string& partName)
{
    const auto dot = partName.rfind('.');
    const auto slash = partName.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return word::AsciiLower(partName.substr(dot + 1));
}

// Shared by a directory and, through ReadAhead, by a later open. When bytes is filled, the zip
// reads from those bytes, so they have to outlive it; owned decides whether the destructor
// discards the zip.
struct ZipDirectory::State {
    zip_t* zip = nullptr;
    bool owned = false;
    std::string bytes; // a small file, read whole
    UnpackedEntries unpacked;
    ~State()
    {
        if (owned && zip)
            zip_discard(zip);
    }
};

// Instances nest: each remembers the one it hides and restores it when destroyed, so they must be
// destroyed in reverse order of construction.
ReadAhead::ReadAhead() : m_outer(t_readAhead)
{
    t_readAhead = this;
}

ReadAhead::~ReadAhead()
{
    t_readAhead = m_outer;
}

ReadAhead* ReadAhead::Current()
{
    return t_readAhead;
}

ZipDirectory::~ZipDirectory() = default;

// Borrows the zip: owned stays false, so the directory never discards it. fileBytes bounds the
// packed sizes OneCall accepts.
std::unique_ptr<ZipDirectory> ZipDirectory::Over(zip_t* zip, std::uint64_t fileBytes)
{
    std::unique_ptr<ZipDirectory> directory(new ZipDirectory());
    directory->m_state = std::make_unique<State>();
    directory->m_state->zip = zip;
    directory->m_fileBytes = fileBytes;
    return directory;
}

// The buffer source is given 0 for freep, so libzip never frees the bytes, and they must live as
// long as the directory.
std::unique_ptr<ZipDirectory> ZipDirectory::OfBytes(const std::string& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_t* zip = nullptr;
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // A source is freed here only when the open refuses it; a zip that opened owns its source.
    if (source && !(zip = zip_open_from_source(source, ZIP_RDONLY, &error)))
        zip_source_free(source);
    zip_error_fini(&error);
    if (!zip)
        return nullptr;
    auto directory = Over(zip, bytes.size());
    directory->m_state->owned = true;
    return directory;
}

std::unique_ptr<ZipDirectory> ZipDirectory::OfFile(const fs::path& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO or device before the regular-file check
    // below turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const auto fileBytes = static_cast<std::uint64_t>(info.st_size);
    // A small file is read in one go: libzip's file source reads the directory and the
    // relationships in many small reads and seeks, which cost more than the whole file.
    constexpr std::uint64_t kReadWhole = 1u << 20;
    if (fileBytes <= kReadWhole) {
        auto state = std::make_shared<State>();
        state->bytes.resize(static_cast<std::size_t>(fileBytes));
        std::size_t done = 0;
        while (done < state->bytes.size()) {
            const ssize_t got = ::read(fd, state->bytes.data() + done, state->bytes.size() - done);
            // An interrupted read is retried; a return of 0 is an early end of file, which leaves
            // done short and fails the whole open.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        if (done != state->bytes.size())
            return nullptr;
        // The zip is opened over state->bytes, whose buffer it reads, and is then moved into that
        // shared state; the temporary state stops owning it before it is replaced, so it is
        // discarded only once.
        auto directory = OfBytes(state->bytes);
        if (!directory)
            return nullptr;
        state->zip = directory->m_state->zip;
        state->owned = true;
        directory->m_state->owned = false;
        directory->m_state = std::move(state);
        // A live ReadAhead keeps the state, so OpenZip of the same bytes can later take over the
        // zip and whatever was unpacked.
        if (ReadAhead* ahead = ReadAhead::Current())
            ahead->m_kept = directory->m_state;
        return directory;
    }
    // The file that was looked at, whatever its name names meanwhile.
    int error = 0;
    // On success libzip takes the descriptor and reads the same file that was checked with fstat;
    // on failure it is closed here.
    zip_t* zip = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!zip) {
        ::close(fd);
        return nullptr;
    }
    auto directory = Over(zip, fileBytes);
    directory->m_state->owned = true;
    return directory;
}

// Looks the name up without regard to case; an empty name, an unknown one or a record without a
// size gives nothing.
std::optional<std::uint64_t> ZipDirectory::Declared(const std::string& name) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (name.empty() || zip_stat(m_state->zip, name.c_str(), ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return st.size;
}

// Entries whose record lacks a name or a size are left out, so the list can be shorter than the
// archive's count.
std::vector<std::pair<std::string, std::uint64_t>> ZipDirectory::Entries() const
{
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    const zip_int64_t count = zip_get_num_entries(m_state->zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_state->zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_NAME)
            && (st.valid & ZIP_STAT_SIZE))
            entries.emplace_back(st.name, st.size);
    }
    return entries;
}

// The entry's directory record, when it is there with its size and index and declares at most maxBytes.
std::optional<zip_stat_t> ZipDirectory::Within(const std::string& name, std::uint64_t maxBytes) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (name.empty() || zip_stat(m_state->zip, name.c_str(), ZIP_FL_NOCASE, &st) != 0
        || (st.valid & (ZIP_STAT_SIZE | ZIP_STAT_INDEX)) != (ZIP_STAT_SIZE | ZIP_STAT_INDEX) || st.size > maxBytes)
        return std::nullopt;
    return st;
}

// Reads through libzip, which checks the CRC at the end, into a string of the declared size; a
// read that yields any other count gives nothing.
std::optional<std::string> ZipDirectory::Read(const std::string& name, std::uint64_t maxBytes) const
{
    const std::optional<zip_stat_t> found = Within(name, maxBytes);
    if (!found)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(found->size), '\0');
    zip_file_t* file = zip_fopen_index(m_state->zip, found->index, 0);
    if (!file)
        return std::nullopt;
    const zip_int64_t got = zip_fread(file, text.data(), text.size());
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(text.size()))
        return std::nullopt;
    return text;
}

// Unpacks with libdeflate and keeps the buffer in the state by entry index, so a second call
// returns the same bytes. The view is valid as long as the state lives; an entry that OneCall
// refuses gives nothing, so callers fall back to Read.
std::optional<std::string_view> ZipDirectory::Unpacked(const std::string& name, std::uint64_t maxBytes) const
{
    const std::optional<zip_stat_t> found = Within(name, maxBytes);
    if (!found)
        return std::nullopt;
    const zip_stat_t& st = *found;
    if (const auto kept = m_state->unpacked.find(st.index); kept != m_state->unpacked.end())
        return std::string_view(kept->second.first.get(), kept->second.second);
    const std::optional<Packed> packed = OneCall(st, m_fileBytes);
    if (!packed)
        return std::nullopt;
    ParserBuffer buffer = ParserAllocated(st.size);
    if (!UnpackWhole(m_state->zip, *packed, buffer.get()))
        return std::nullopt;
    const auto size = static_cast<std::size_t>(st.size);
    const auto& kept = m_state->unpacked[st.index] = {std::move(buffer), size};
    return std::string_view(kept.first.get(), size);
}

// Answers the whole entry when its declared size fits maxBytes. Otherwise it answers at most the
// first maxBytes unpacked bytes, and a read error just ends the text early with what was read.
std::optional<std::string> ZipDirectory::ReadStart(const std::string& name, std::uint64_t maxBytes) const
{
    const std::optional<std::uint64_t> declared = Declared(name);
    if (!declared)
        return std::nullopt;
    if (*declared <= maxBytes)
        return Read(name, maxBytes);
    zip_file_t* file = zip_fopen(m_state->zip, name.c_str(), ZIP_FL_NOCASE);
    if (!file)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(maxBytes), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const zip_int64_t n = zip_fread(file, text.data() + got, text.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    zip_fclose(file);
    text.resize(got);
    return text;
}

// An empty part never parses; the one-call path is tried first, and load_buffer parses a copy, so
// the kept buffer stays as it was.
bool ZipDirectory::ReadXml(const std::string& name, std::uint64_t maxBytes, pugi::xml_document& doc) const
{
    if (const std::optional<std::string_view> whole = Unpacked(name, maxBytes))
        return !whole->empty() && doc.load_buffer(whole->data(), whole->size(), kXmlParseOptions);
    const std::optional<std::string> text = Read(name, maxBytes);
    return text && !text->empty() && doc.load_buffer(text->data(), text->size(), kXmlParseOptions);
}

struct ZipPackage::Impl : DocumentFile {
    struct Entry {
        std::string name; // UTF-8
        std::string rawName; // the bytes the zip holds, written back as they were
        zip_uint64_t index = 0;
        std::uint64_t size = 0; // unpacked, as the directory declares it
        zip_int32_t method = ZIP_CM_DEFAULT;
        bool directory = false;
        std::optional<Packed> packed; // set when it can be unpacked in one call
    };

    zip_t* zip = nullptr;
    std::vector<Entry> entries;
    // Unique, since OpenZip refuses a name seen twice.
    std::map<std::string, std::size_t> byName; // exact name -> entries index
    // On a case-only clash, emplace keeps the first entry, so lookups by another spelling find the
    // earlier one.
    std::map<std::string, std::size_t> byLowerName; // lower-case name -> entries index
    // Names without a leading slash, in the order AddXml made them; BuildZip writes them after
    // every existing entry.
    std::vector<std::string> newParts;
    // Parsed documents keyed by canonical name; a name is added only after a successful parse and
    // depth check.
    std::map<std::string, std::unique_ptr<pugi::xml_document>> xml;
    // XML parts unpacked by the check at opening, kept for their parse so that none is
    // unpacked twice; in buffers the parser takes over.
    std::map<std::string, std::pair<ParserBuffer, std::size_t>> unpacked;
    // What an estimate unpacked of these same bytes (ReadAhead), taken by the check.
    UnpackedEntries unpackedAhead;
    std::set<std::string> withoutTextBoxes; // parsed parts whose text lacks the format's text-box marker
    // Canonical names whose documents BuildZip serialises again; every other entry is copied
    // packed.
    std::set<std::string> changed;
    PackageFormat format;


    ~Impl()
    {
        if (zip)
            zip_discard(zip);
    }

    void OpenZip();
    void CheckMemory() const;
    void CheckEntries();
    // Unpacks an entry, handing the bytes to sink as they come (none: only checked).
    void ReadEntry(const Entry& entry, const std::function<void(const char*, std::size_t)>& sink,
                   std::uint64_t* total = nullptr);
    // Unpacks an entry into (entry.size bytes) in one call, with libdeflate, and checks its CRC;
    // false, with nothing read, where that cannot be done safely: then ReadEntry streams it.
    bool ReadWhole(const Entry& entry, char* into, std::uint64_t* total = nullptr);
    // Why unpacking `size` bytes of entry (packed from `packed`) would not be safe; empty when it is.
    std::string OverLimit(const Entry& entry, std::uint64_t size, std::uint64_t packed,
                          const std::uint64_t* total) const;
    // Into a buffer the parser takes over.
    void ReadInto(const Entry& entry, char* into, std::uint64_t* total = nullptr);
    const Entry* FindEntry(const std::string& partName) const;
    std::string Canonical(const std::string& partName) const;
    pugi::xml_document& Xml(const std::string& partName);
    std::string Serialised(const std::string& partName);
    std::string BuildZip();
};

void ZipPackage::Impl::OpenZip()
{
    // Tried in order: empty, password-encrypted, the older binary format, then, for bytes not
    // starting with "PK", an owner file, RTF, and any other kind.
    if (bytes.empty())
        Damaged("is empty (0 bytes); it is not " + format.aDocument + ".");
    if (word::IsEncryptedPackage(bytes))
        Fail("is encrypted with a password; only documents without a password to open can be changed.",
             word::ErrorKind::Encrypted);
    const word::Format sniffed = word::SniffBytes(bytes);
    if (sniffed == word::Format::Word97)
        Fail("is a Word 97-2003 document (.doc); " + format.accepted + ".");
    const bool zipStart = StartsWith(bytes, "PK");
    if (!zipStart) {
        if (StartsWith(path.filename().string(), "~$") || LooksLikeOwnerFile(bytes))
            Damaged("is not a document but the owner file Word keeps beside a document that is open.");
        if (sniffed == word::Format::RichText)
            Fail("is a Rich Text Format (RTF) document; " + format.accepted + ".");
        Damaged("is not " + format.aDocument + ": it is not a zip package (it may be another kind of file, or damaged).");
    }

    // The same bytes read ahead by the estimate: their zip directory and what it unpacked
    // (only once no directory of the estimate's is still reading them).
    if (ReadAhead* ahead = ReadAhead::Current(); ahead && ahead->m_kept && ahead->m_kept.use_count() == 1
                                                 && ahead->m_kept->owned && ahead->m_kept->zip
                                                 && ahead->m_kept->bytes == bytes) {
        ZipDirectory::State& kept = *ahead->m_kept;
        // A long string moved keeps its buffer, which the zip reads.
        bytes = std::move(kept.bytes);
        zip = kept.zip;
        // Cleared so the kept state's destructor does not discard the zip that is now this
        // package's.
        kept.zip = nullptr;
        unpackedAhead = std::move(kept.unpacked);
        ahead->Clear();
    }
    zip_error_t error;
    zip_error_init(&error);
    // No new source when the zip was taken over; otherwise one is opened over this package's
    // bytes, which it reads in place.
    zip_source_t* source = zip ? nullptr : zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source)
        zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip) {
        if (source)
            zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        if (code == ZIP_ER_NOZIP)
            Damaged("is damaged: the end of its zip package is missing (the file may be truncated).");
        if (code == ZIP_ER_MEMORY)
            Fail("cannot be opened: there is not enough memory.", word::ErrorKind::Memory);
        Damaged("is damaged: its zip directory is inconsistent.");
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(zip, 0);
    // A negative count is libzip's error and is refused with the same message as too many parts.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries)
        Fail("has too many parts (" + std::to_string(count) + "; at most " + std::to_string(limits.maxEntries)
             + " are accepted).");
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            Damaged("is damaged: an entry of its zip directory cannot be read.");
        Entry entry;
        entry.name = st.name;
        const char* raw = zip_get_name(zip, i, ZIP_FL_ENC_RAW);
        entry.rawName = raw ? raw : st.name;
        entry.index = i;
        // A record without a method is taken as ZIP_CM_DEFAULT, which BuildZip passes back when it
        // copies the entry.
        entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<zip_int32_t>(st.comp_method) : ZIP_CM_DEFAULT;
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.directory = !entry.name.empty() && entry.name.back() == '/';
        // The package's own length bounds what the directory may claim as packed size.
        entry.packed = OneCall(st, bytes.size());
        if (byName.count(entry.name))
            Damaged("is damaged: its zip package holds the part \"" + entry.name + "\" twice.");
        byName[entry.name] = entries.size();
        byLowerName.emplace(word::AsciiLower(entry.name), entries.size());
        entries.push_back(entry);
    }
}

// A budget of 0 turns the check off. The estimate reads through a borrowed directory over the open
// zip, so the zip remains the package's.
void ZipPackage::Impl::CheckMemory() const
{
    if (limits.memoryBudget == 0)
        return;
    if (!format.estimate)
        return;
    const std::uint64_t needed = format.estimate(*ZipDirectory::Over(zip, bytes.size()));
    if (needed > limits.memoryBudget)
        Fail("cannot be changed within the memory allowed: it needs about " + MemorySize(needed) + ", more than "
                 + MemorySize(limits.memoryBudget) + ".",
             word::ErrorKind::Memory);
}

// Every entry is checked before anything is parsed: untouched parts are copied as they are on save.
void ZipPackage::Impl::CheckEntries()
{
    // Kept for the parse: the main part, and small XML parts up to a few megabytes in all, so that
    // what is kept unparsed stays small beside what the memory estimate counts.
    constexpr std::uint64_t kSmallPart = 256u << 10;
    constexpr std::uint64_t kSmallParts = 8u << 20;
    // The format names its main part by reading through a borrowed directory; a name matching no
    // entry leaves main null.
    const Entry* main = format.mainEntry ? FindEntry(format.mainEntry(*ZipDirectory::Over(zip, bytes.size()))) : nullptr;
    constexpr std::uint64_t kWholeCheck = 1u << 20;
    std::uint64_t total = 0;
    std::uint64_t small = 0;
    std::vector<char> scratch;
    for (const Entry& entry : entries) {
        const std::string extension = Extension(entry.name);
        // Every part other than the main one is kept only while it is at most 256 KiB and the
        // running sum stays within 8 MiB. With forty parts of 256 KiB, the first 32 are kept and
        // the rest are checked and dropped.
        const bool xmlPart = !entry.directory && (extension == "xml" || extension == "rels");
        const bool keep
            = xmlPart && (&entry == main || (entry.size <= kSmallPart && small + entry.size <= kSmallParts));
        if (!keep) {
            // Small entries are checked whole; large ones stream through a small buffer.
            if (entry.size <= kWholeCheck) {
                // One scratch buffer is reused for every checked entry; when the one-call path
                // refuses or fails, the entry is streamed again so ReadEntry can name what is
                // wrong.
                scratch.resize(static_cast<std::size_t>(entry.size));
                if (ReadWhole(entry, scratch.data(), &total))
                    continue;
            }
            ReadEntry(entry, nullptr, &total);
            continue;
        }
        // The main part never counts against the small parts' 8 MiB.
        if (&entry != main)
            small += entry.size;
        // The buffer is as large as the directory says: hold what it says to the limits first.
        // Whatever the packed size, it lies within the file.
        const std::uint64_t packed
            = entry.packed ? entry.packed->packedSize : std::min<std::uint64_t>(entry.size, bytes.size());
        // Checked before allocation, so a directory that claims a huge size fails here rather than
        // in ParserAllocated.
        if (const std::string what = OverLimit(entry, entry.size, packed, &total); !what.empty())
            Fail("cannot be opened safely: " + what);
        ParserBuffer buffer;
        // What the estimate unpacked is reused only when its size equals the directory's;
        // otherwise the entry is read again.
        if (auto ahead = unpackedAhead.find(entry.index);
            ahead != unpackedAhead.end() && ahead->second.second == entry.size) {
            // Unpacked whole and checked against its size and CRC already.
            buffer = std::move(ahead->second.first);
            total += entry.size;
        } else {
            buffer = ParserAllocated(entry.size);
            ReadInto(entry, buffer.get(), &total);
        }
        // Keyed by the entry's own spelling, which is what Canonical returns, so Xml finds it
        // under the canonical name.
        unpacked[entry.name] = {std::move(buffer), static_cast<std::size_t>(entry.size)};
    }
}

void ZipPackage::Impl::ReadEntry(const Entry& entry, const std::function<void(const char*, std::size_t)>& sink,
                              std::uint64_t* total)
{
    // A failed open is sorted by libzip's error: encrypted, an unsupported method, or any other
    // damage.
    zip_file_t* file = zip_fopen_index(zip, entry.index, 0);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(zip));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
            Damaged("is damaged or locked: its part \"" + entry.name + "\" is encrypted inside the zip package.");
        if (code == ZIP_ER_COMPNOTSUPP)
            Fail("cannot be read: its part \"" + entry.name + "\" uses an unsupported compression method.");
        Damaged("is damaged: its part \"" + entry.name + "\" cannot be read.");
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // Without a known packed size, 0 is used, and OverLimit divides by at least 1, so the ratio
    // becomes the size itself.
    const std::uint64_t packed
        = (zip_stat_index(zip, entry.index, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE)) ? st.comp_size : 0;
    std::uint64_t size = 0;
    char buffer[1 << 15];
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
        if (got < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(file));
            zip_fclose(file);
            if (code == ZIP_ER_CRC)
                Damaged("is damaged: its part \"" + entry.name + "\" fails its checksum (CRC).");
            Damaged("is damaged: its part \"" + entry.name + "\" cannot be unpacked.");
        }
        if (got == 0)
            break;
        size += static_cast<std::uint64_t>(got);
        // Limits are tested after every chunk of at most 32 KiB, so an oversized part stops within
        // one chunk of its limit.
        if (const std::string what = OverLimit(entry, size, packed, total); !what.empty()) {
            zip_fclose(file);
            Fail("cannot be opened safely: " + what);
        }
        // Tested before the sink is called, so a sink never receives more than entry.size bytes in
        // all, which keeps ReadInto's copy within its buffer.
        if (size > entry.size) {
            zip_fclose(file);
            Damaged("is damaged: its part \"" + entry.name + "\" unpacks to more than its zip directory says.");
        }
        if (sink)
            sink(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    if (size != entry.size)
        Damaged("is damaged: its part \"" + entry.name + "\" unpacks to less than its zip directory says.");
    // The running total grows only once the whole entry has been read; while it reads, OverLimit
    // adds size to it.
    if (total)
        *total += size;
}

// Checks one part's size, then the unpacked-to-packed ratio once the size passes ratioFloorBytes,
// then the running total. With 10 MiB unpacked from 10 KiB, the integer ratio 1024 is compared
// with maxRatio.
std::string ZipPackage::Impl::OverLimit(const Entry& entry, std::uint64_t size, std::uint64_t packed,
                                     const std::uint64_t* total) const
{
    if (size > limits.maxPartBytes)
        return "its part \"" + entry.name + "\" unpacks to more than " + Megabytes(limits.maxPartBytes) + ".";
    if (size > limits.ratioFloorBytes && size / std::max<std::uint64_t>(packed, 1) > limits.maxRatio)
        return "its part \"" + entry.name + "\" unpacks to more than " + std::to_string(limits.maxRatio)
               + " times its packed size (a decompression bomb).";
    if (total && *total + size > limits.maxTotalBytes)
        return "its parts unpack to more than " + Megabytes(limits.maxTotalBytes) + " in all.";
    return {};
}

// Refuses entries without a one-call record, directories and anything over the limits; the total
// grows only on success.
bool ZipPackage::Impl::ReadWhole(const Entry& entry, char* into, std::uint64_t* total)
{
    // Only what the streaming read accepts whole; the rest, and whatever turns out damaged
    // here, goes through it again, and it says what is wrong.
    if (!entry.packed || entry.directory || !OverLimit(entry, entry.size, entry.packed->packedSize, total).empty()
        || !UnpackWhole(zip, *entry.packed, into))
        return false;
    if (total)
        *total += entry.size;
    return true;
}

// `into` must hold entry.size bytes; the streaming read never delivers more than that.
void ZipPackage::Impl::ReadInto(const Entry& entry, char* into, std::uint64_t* total)
{
    if (ReadWhole(entry, into, total))
        return;
    std::size_t filled = 0;
    ReadEntry(
        entry,
        [&](const char* data, std::size_t size) {
            std::memcpy(into + filled, data, size);
            filled += size;
        },
        total);
}

// A leading slash is dropped, the exact name is tried before an ASCII case-insensitive match, and
// directory entries are never returned.
const ZipPackage::Impl::Entry* ZipPackage::Impl::FindEntry(const std::string& partName) const
{
    const std::string name = StartsWith(partName, "/") ? partName.substr(1) : partName;
    std::size_t index = entries.size();
    if (auto it = byName.find(name); it != byName.end())
        index = it->second;
    else if (auto lower = byLowerName.find(word::AsciiLower(name)); lower != byLowerName.end())
        index = lower->second;
    if (index == entries.size() || entries[index].directory)
        return nullptr;
    return &entries[index];
}

// The name a part is known by: its zip entry's spelling, or the new part's.
std::string ZipPackage::Impl::Canonical(const std::string& partName) const
{
    const std::string name = StartsWith(partName, "/") ? partName.substr(1) : partName;
    if (const Entry* entry = FindEntry(name))
        return entry->name;
    for (const auto& part : newParts) {
        if (word::AsciiLower(part) == word::AsciiLower(name))
            return part;
    }
    // An unknown name is answered as given, less its leading slash.
    return name;
}

// Parses each part at most once; a buffer kept by CheckEntries is taken and removed from unpacked,
// else the part is read now.
pugi::xml_document& ZipPackage::Impl::Xml(const std::string& partName)
{
    const std::string name = Canonical(partName);
    if (auto it = xml.find(name); it != xml.end())
        return *it->second;
    const Entry* entry = FindEntry(name);
    if (!entry)
        Damaged("is damaged: its part \"" + name + "\" is missing.");
    // Unpacked straight into a buffer the parser takes over, so the part is held once.
    ParserBuffer buffer;
    std::size_t filled = 0;
    if (auto kept = unpacked.find(name); kept != unpacked.end()) {
        buffer = std::move(kept->second.first);
        filled = kept->second.second;
        unpacked.erase(kept);
    } else {
        buffer = ParserAllocated(entry->size);
        ReadInto(*entry, buffer.get());
        filled = static_cast<std::size_t>(entry->size);
    }
    // A byte search before the parse tells the parts without text boxes (UTF-8 only: a
    // part in UTF-16 holds zero bytes).
    if (filled > 0 && !format.textBoxMarker.empty() && !std::memchr(buffer.get(), 0, filled)
        && !::memmem(buffer.get(), filled, format.textBoxMarker.data(), format.textBoxMarker.size()))
        withoutTextBoxes.insert(name);
    auto doc = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result
        = doc->load_buffer_inplace_own(buffer.release(), filled, kXmlParseOptions, pugi::encoding_auto);
    if (!result)
        Damaged("is damaged: the XML of its part \"" + name + "\" is malformed (" + result.description() + " at offset "
                + std::to_string(result.offset) + ").");
    // The depth is tested after the parse, and a part that fails is never stored in xml.
    if (DeeperThan(*doc, limits.maxXmlDepth))
        Fail("cannot be opened safely: the XML of its part \"" + name + "\" is nested more than "
             + std::to_string(limits.maxXmlDepth) + " levels deep.");
    return *xml.emplace(name, std::move(doc)).first->second;
}

std::string ZipPackage::Impl::Serialised(const std::string& partName)
{
    pugi::xml_document& doc = Xml(partName);
    // A declaration that names an encoding is set to UTF-8, since the part is written back as
    // UTF-8.
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration && node.attribute("encoding"))
            node.attribute("encoding").set_value("UTF-8");
    }
    StringWriter writer;
    // Room for what was read (a part unpacks to exactly its declared size) and a little growth:
    // doubling as it goes would hold a large part's text twice at the moment it grows.
    if (const Entry* entry = FindEntry(Canonical(partName)))
        writer.m_out.reserve(static_cast<std::size_t>(entry->size + entry->size / 8 + 4096));
    // format_raw adds no indentation; format_no_declaration only stops pugixml adding a default
    // declaration, and the document's own declaration node is still written.
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.m_out);
}

// Builds the new archive in a memory source kept alive across zip_close and then reads it back.
// Entries keep their order and raw names; changed ones are serialised and deflated, others are
// copied packed, and new parts come last.
std::string ZipPackage::Impl::BuildZip()
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out) {
        zip_error_fini(&error);
        Fail("could not be saved: there is not enough memory.", word::ErrorKind::Memory);
    }
    // The extra reference keeps the buffer alive when zip_close or zip_discard lets go of the
    // target's hold on it.
    zip_source_keep(out);
    zip_t* target = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!target) {
        zip_source_free(out);
        Fail("could not be saved: there is not enough memory.", word::ErrorKind::Memory);
    }
    int commentLength = 0;
    // The archive comment is copied as raw bytes.
    if (const char* comment = zip_get_archive_comment(zip, &commentLength, ZIP_FL_ENC_RAW);
        comment && commentLength > 0)
        zip_set_archive_comment(target, comment, static_cast<zip_uint16_t>(commentLength));
    Deflater deflater;
    // Each failure after the target exists discards it and drops the kept buffer before reporting.
    auto fail = [&](const std::string& what) {
        zip_discard(target);
        zip_source_free(out);
        Fail("could not be saved: " + what);
    };
    auto addXml = [&](const std::string& name, const std::string& rawName) {
        zip_source_t* source = nullptr;
        {
            const std::string text = Serialised(name);
            source = deflater.Source(target, text);
        }
        const zip_int64_t index = source ? zip_file_add(target, rawName.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            fail("the part \"" + name + "\" cannot be packed.");
        }
    };
    for (const Entry& entry : entries) {
        if (!entry.directory && changed.count(entry.name)) {
            addXml(entry.name, entry.rawName);
            continue;
        }
        // ZIP_FL_COMPRESSED hands the packed bytes across without unpacking them.
        zip_source_t* source = zip_source_zip(target, zip, entry.index, ZIP_FL_COMPRESSED, 0, -1);
        const zip_int64_t index = source ? zip_file_add(target, entry.rawName.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            fail("the part \"" + entry.name + "\" cannot be copied.");
        }
        // The original method, so the packed bytes are taken over as they are.
        zip_set_file_compression(target, static_cast<zip_uint64_t>(index), entry.method, 0);
    }
    for (const auto& name : newParts)
        addXml(name, name);
    if (zip_close(target) != 0) {
        const std::string reason = zip_error_strerror(zip_get_error(target));
        fail("the zip package cannot be written (" + reason + ").");
    }
    std::string data;
    zip_stat_t st;
    zip_stat_init(&st);
    // A stat or read that fails, or a short read, leaves data empty, which is reported as a failed
    // write.
    if (zip_source_stat(out, &st) == 0 && zip_source_open(out) == 0) {
        data.resize(static_cast<std::size_t>(st.size));
        const zip_int64_t got = zip_source_read(out, data.data(), data.size());
        zip_source_close(out);
        if (got != static_cast<zip_int64_t>(data.size()))
            data.clear();
    }
    zip_source_free(out);
    if (data.empty())
        Fail("could not be saved: the zip package cannot be written.");
    return data;
}

ZipPackage::ZipPackage() : m_impl(std::make_unique<Impl>()) {}

ZipPackage::~ZipPackage() = default;

// The order matters: OpenZip reads the bytes and indexes entries, which CheckMemory and
// CheckEntries both depend on.
std::unique_ptr<ZipPackage> ZipPackage::Open(const fs::path& path, const Limits& limits, PackageFormat format)
{
    std::unique_ptr<ZipPackage> package(new ZipPackage());
    Impl& impl = *package->m_impl;
    impl.path = path;
    impl.limits = limits;
    impl.format = std::move(format);
    impl.Read();
    impl.OpenZip();
    impl.CheckMemory();
    impl.CheckEntries();
    // What the estimate unpacked but CheckEntries did not keep is freed here.
    impl.unpackedAhead.clear();
    return package;
}

// Runs only OpenZip: no estimate and no entry check, so nothing is kept and Xml reads each part
// when it is asked for, still under the per-part limits.
std::unique_ptr<ZipPackage> ZipPackage::FromBytes(const fs::path& path, std::string bytes, const Limits& limits,
                                                  PackageFormat format)
{
    std::unique_ptr<ZipPackage> package(new ZipPackage());
    Impl& impl = *package->m_impl;
    impl.path = path;
    impl.limits = limits;
    impl.format = std::move(format);
    impl.bytes = std::move(bytes);
    impl.OpenZip();
    return package;
}

const fs::path& ZipPackage::Path() const
{
    return m_impl->path;
}

const Limits& ZipPackage::GetLimits() const
{
    return m_impl->limits;
}

std::string ZipPackage::Quoted() const
{
    return QuotedName(m_impl->path);
}

void ZipPackage::Fail(const std::string& what, word::ErrorKind kind) const
{
    m_impl->Fail(what, kind);
}

// Existing entries are found as FindEntry finds them; new parts match in ASCII case-insensitive
// form.
bool ZipPackage::HasEntry(const std::string& name) const
{
    const std::string bare = StartsWith(name, "/") ? name.substr(1) : name;
    if (m_impl->FindEntry(bare))
        return true;
    return std::any_of(m_impl->newParts.begin(), m_impl->newParts.end(),
                       [&](const std::string& part) { return word::AsciiLower(part) == word::AsciiLower(bare); });
}

std::vector<std::string> ZipPackage::EntryNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_impl->entries) {
        if (!entry.directory)
            names.push_back(entry.name);
    }
    names.insert(names.end(), m_impl->newParts.begin(), m_impl->newParts.end());
    return names;
}

std::string ZipPackage::Canonical(const std::string& name) const
{
    return m_impl->Canonical(name);
}

// The declared size is held to maxBytes before any allocation; the read itself still applies the
// package limits.
std::optional<std::string> ZipPackage::RawEntry(const std::string& name, std::uint64_t maxBytes) const
{
    const Impl::Entry* entry = m_impl->FindEntry(name);
    if (!entry || entry->size > maxBytes)
        return std::nullopt;
    std::string data(static_cast<std::size_t>(entry->size), '\0');
    m_impl->ReadInto(*entry, data.data());
    return data;
}

bool ZipPackage::Stored(const std::string& name) const
{
    const Impl::Entry* entry = m_impl->FindEntry(name);
    return entry && entry->method == ZIP_CM_STORE;
}

// The entry's place in zip order, or npos for an unknown name, a directory or a new part.
std::size_t ZipPackage::Position(const std::string& name) const
{
    const Impl::Entry* entry = m_impl->FindEntry(name);
    return entry ? static_cast<std::size_t>(entry - m_impl->entries.data()) : std::string::npos;
}

pugi::xml_document& ZipPackage::Xml(const std::string& name)
{
    return m_impl->Xml(name);
}

// True for any part never parsed, since only Xml fills the set.
bool ZipPackage::MayHoldTextBoxes(const std::string& name) const
{
    return !m_impl->withoutTextBoxes.count(m_impl->Canonical(name));
}

// Frees the buffers kept for parts not yet parsed; Xml then reads such parts again.
void ZipPackage::ForgetUnparsed()
{
    m_impl->unpacked.clear();
}

void ZipPackage::MarkChanged(const std::string& name)
{
    m_impl->changed.insert(m_impl->Canonical(name));
}

// The declaration is added here because Serialised never writes a default one; the part counts as
// changed from the start, so BuildZip writes it.
pugi::xml_document& ZipPackage::AddXml(const std::string& name)
{
    const std::string bare = StartsWith(name, "/") ? name.substr(1) : name;
    if (HasEntry(bare))
        m_impl->Fail("cannot take a new part \"" + bare + "\": the name is already used.");
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node declaration = doc->append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    declaration.append_attribute("standalone").set_value("yes");
    pugi::xml_document& made = *doc;
    m_impl->xml[bare] = std::move(doc);
    m_impl->newParts.push_back(bare);
    m_impl->changed.insert(bare);
    return made;
}

files::PendingSave ZipPackage::SaveAs(const fs::path& path)
{
    const fs::path target = m_impl->Target(path);
    std::string data;
    try {
        // Builds the whole archive in memory before anything is written to the target.
        data = m_impl->BuildZip();
    } catch (const word::Error& error) {
        // BuildZip names the opened file; the user knows the document by its target name.
        throw word::Error(QuotedName(path) + std::string(error.what()).substr(QuotedName(m_impl->path).size()),
                          error.Kind());
    }
    return m_impl->Write(target, data);
}


} // namespace stories
