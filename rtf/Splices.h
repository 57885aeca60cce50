#pragma once

// The changes made to an RTF document's bytes, kept beside the bytes as they were
// read: stretches of the file removed, and new bytes put in at places of the file,
// each piece of new bytes an item that a later edit may remove or put more bytes
// beside. The file is written once, at the end, with every other byte as it was.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rtf {

// Where new bytes go: at a place of the file (before whatever was put there earlier,
// or after it), or beside an item put in earlier.
struct Place {
    enum class Kind : std::uint8_t { Front, Back, AfterItem, BeforeItem };
    Kind kind = Kind::Back;
    std::uint32_t at = 0; // an offset of the file, or an item
};

class Splices {
public:
    // wordEnds: a bit for each byte of original a control word ends at without its space.
    Splices(std::string_view original, const std::vector<std::uint64_t>& wordEnds)
        : m_original(original)
        , m_wordEnds(wordEnds)
    {
    }

    bool Empty() const { return m_items.empty() && !m_anyRemoved; }
    void Remove(std::uint32_t begin, std::uint32_t end);
    // Puts the pieces in one after the other at place; answers their items.
    std::vector<std::uint32_t> Insert(const Place& place, const std::vector<std::string>& pieces);
    void RemoveItem(std::uint32_t item) { m_items[item].removed = true; }
    bool ItemRemoved(std::uint32_t item) const { return m_items[item].removed; }
    // The offset of the file an item stands at.
    std::uint32_t ItemAt(std::uint32_t item) const { return m_items[item].at; }

    // The file with the changes. Where a removal or an insertion would let the bytes
    // after it run on a control word before it (\b then "old" makes \bold), a space
    // ends the word, as RTF reads it.
    std::string Build() const;

private:
    struct Item {
        std::uint32_t at = 0; // the offset of the file it stands at
        std::uint32_t offset = 0; // its bytes in m_arena
        std::uint32_t length = 0;
        bool removed = false;
    };

    std::string_view m_original;
    const std::vector<std::uint64_t>& m_wordEnds;
    std::vector<std::uint64_t> m_removed; // a bit per byte of the file
    bool m_anyRemoved = false;
    std::vector<Item> m_items;
    std::string m_arena;
    std::map<std::string, std::uint32_t> m_repeated; // long pieces (revision marks) by their bytes in m_arena
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_at; // offset -> its items in order
};

} // namespace rtf
