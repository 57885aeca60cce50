#pragma once

// A document kept as a zip of parts, whatever the format (OOXML, OpenDocument): the
// file read whole under its lock, every entry unpacked once at opening to check it
// against the limits (bombs, sizes, CRCs), XML parts parsed on demand and kept,
// and a save that copies every entry nobody changed byte for byte, in its place
// and with its compression method, through files/SafeFile. The format's own layer
// (content types and relationships, a manifest) lies on top.

#include "automation/WordAutomation.h"
#include "stories/DocumentFile.h"

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_stat;

namespace stories {

// The parse options of every XML part: whitespace-only text kept, the declaration kept.
inline constexpr unsigned kXmlParseOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;

// A part name's extension, lower case; empty when it has none.
std::string Extension(const std::string& partName);

class ReadAhead;

// A zip's directory read without the checks of opening, for estimates made before it:
// the sizes it declares and small entries unpacked.
class ZipDirectory {
public:
    // Answers nullptr when the file or bytes are no zip.
    static std::unique_ptr<ZipDirectory> OfFile(const std::filesystem::path& path);
    static std::unique_ptr<ZipDirectory> OfBytes(const std::string& bytes); // bytes must outlive it
    ~ZipDirectory();
    ZipDirectory(const ZipDirectory&) = delete;
    ZipDirectory& operator=(const ZipDirectory&) = delete;

    std::uint64_t FileBytes() const { return m_fileBytes; }
    // The unpacked size the directory declares (names compared without case); none when absent.
    std::optional<std::uint64_t> Declared(const std::string& name) const;
    // Every entry's name and declared size.
    std::vector<std::pair<std::string, std::uint64_t>> Entries() const;
    // The entry unpacked by libzip's streaming read, when it declares at most maxBytes and reads
    // whole; none otherwise. What cannot be Unpacked in one call still can be so.
    std::optional<std::string> Read(const std::string& name, std::uint64_t maxBytes) const;
    // The entry unpacked whole, in one call, when it declares at most maxBytes (none otherwise, or
    // when it cannot be read so): kept with the directory, which the view lasts as long as, and
    // handed on with it to the opening that follows (ReadAhead).
    std::optional<std::string_view> Unpacked(const std::string& name, std::uint64_t maxBytes) const;
    // Up to maxBytes of the entry's start, unpacked (the whole of a smaller one); none when
    // it is not there or cannot be read.
    std::optional<std::string> ReadStart(const std::string& name, std::uint64_t maxBytes) const;
    // The same, parsed as XML.
    bool ReadXml(const std::string& name, std::uint64_t maxBytes, pugi::xml_document& doc) const;

private:
    friend class ZipPackage;
    friend class ReadAhead;
    ZipDirectory() = default;
    static std::unique_ptr<ZipDirectory> Over(::zip* zip, std::uint64_t fileBytes); // not owned
    std::optional<zip_stat> Within(const std::string& name, std::uint64_t maxBytes) const;
    struct State;
    std::shared_ptr<State> m_state; // shared with a ReadAhead that keeps it for the opening
    std::uint64_t m_fileBytes = 0;
};

// What an estimate reads of a package before it is opened (ZipDirectory::OfFile of a file read
// whole: its bytes, their zip directory and the entries it unpacked whole), kept while this lives
// for the opening of the same file on this thread that follows. Opening takes it only when the
// bytes it reads under its lock are the same, so that nothing is parsed or unpacked twice; the
// checks of opening (limits, sizes) are made as ever. One a thread at a time.
class ReadAhead {
public:
    ReadAhead();
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Lets go of what is kept (before a wait, so that a document waiting holds nothing).
    void Clear() { m_kept.reset(); }

private:
    friend class ZipDirectory;
    friend class ZipPackage;
    static ReadAhead* Current();
    std::shared_ptr<ZipDirectory::State> m_kept;
    ReadAhead* m_outer;
};

// What a format says of itself in messages, and what it asks of opening.
struct PackageFormat {
    std::string aDocument; // "a Word document"
    std::string accepted; // "only .docx, .docm, .dotx and .dotm documents can be changed"
    // The memory the document will take, from its directory; held to the budget before any
    // entry is unpacked.
    std::function<std::uint64_t(const ZipDirectory&)> estimate;
    // The entry opening parses first: kept unpacked for the parse whatever its size; empty: none.
    std::function<std::string(const ZipDirectory&)> mainEntry;
    // Bytes whose absence from a part tells that it holds no text box (a walk may pass it by).
    std::string textBoxMarker;
};

class ZipPackage {
public:
    // Throws word::Error saying what the file is when it cannot be used: missing or
    // unreadable, a Word 97-2003 or RTF document, encrypted, not a zip, a damaged zip,
    // beyond the limits.
    static std::unique_ptr<ZipPackage> Open(const std::filesystem::path& path, const Limits& limits,
                                            PackageFormat format);
    // A package read from bytes in memory (a new document), named path.
    static std::unique_ptr<ZipPackage> FromBytes(const std::filesystem::path& path, std::string bytes,
                                                 const Limits& limits, PackageFormat format);

    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    const std::filesystem::path& Path() const;
    const Limits& GetLimits() const;
    // The file's name in quotes, as messages begin.
    std::string Quoted() const;
    [[noreturn]] void Fail(const std::string& what, word::ErrorKind kind = word::ErrorKind::Other) const;
    [[noreturn]] void Damaged(const std::string& what) const { Fail(what, word::ErrorKind::Damaged); }

    // Entry names as the zip holds them (no leading slash); lookups ignore a leading slash
    // and fall back to comparing without case.
    bool HasEntry(const std::string& name) const; // new parts included
    std::vector<std::string> EntryNames() const; // files only, new parts last
    std::string Canonical(const std::string& name) const; // the zip's (or new part's) spelling
    // The first bytes of an entry as stored (the entry read whole; small entries only).
    std::optional<std::string> RawEntry(const std::string& name, std::uint64_t maxBytes) const;
    // Whether the entry is stored uncompressed.
    bool Stored(const std::string& name) const;
    std::size_t Position(const std::string& name) const; // its place in the zip; npos for none

    // Parsed XML of a part (parsed on first use and kept). Throws for unreadable,
    // malformed or too deeply nested XML.
    pugi::xml_document& Xml(const std::string& name);
    // False only when the part's XML, as it was read, lacks the format's text-box marker.
    bool MayHoldTextBoxes(const std::string& name) const;
    // Lets go of entries opening unpacked (to check them) but nobody parsed yet.
    void ForgetUnparsed();
    // The part will be serialised from its DOM on save.
    void MarkChanged(const std::string& name);
    // A new, empty XML part (only its declaration), written after the zip's entries.
    pugi::xml_document& AddXml(const std::string& name);

    // Writes the package to path atomically (files::ReplaceFile: a temporary file in the
    // same folder, synced, renamed over path; over the opened file only while it is still
    // the file that was read). On failure path is untouched and the word::Error says why.
    files::PendingSave SaveAs(const std::filesystem::path& path);

private:
    ZipPackage();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace stories
