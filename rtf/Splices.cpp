/*
 * Records edits to an RTF file's bytes without touching them, and writes the edited file once.
 * Remove sets one bit per removed byte of the file in m_removed. Insert appends each piece's bytes
 * to m_arena, sharing repeated long pieces, and files the new item ids under a file offset in
 * m_at, in the order the Place asks for. Build walks m_at in offset order. For each offset it
 * copies the kept runs of the original up to that offset, then that offset's items not marked
 * removed, and at the end the rest of the file. Where a seam would let bytes run on a control
 * word, it adds a space.
 */
#include "rtf/Splices.h"

#include "rtf/Tokenizer.h"

#include <algorithm>
#include <stdexcept>

namespace rtf {

namespace {

bool Removed(const std::vector<std::uint64_t>& bits, std::size_t at)
{
    // An empty vector stands for no bit set, so it is never indexed.
    return !bits.empty() && ((bits[at / 64] >> (at % 64)) & 1u) != 0;
}

// Whether a byte after a control word would be read as part of it.
bool RunsOn(char c)
{
    // Any of these after a word written without its space would be read into the word: \b then
    // "old" reads as \bold, and \b then "5" as \b5.
    return IsLetter(c) || IsDigit(c) || c == ' ' || c == '-';
}

} // namespace

void Splices::Remove(std::uint32_t begin, std::uint32_t end)
{
    if (begin >= end)
        return;
    // The bit vector is made only on the first removal, with size/64+1 words, so offsets up to the
    // file's size fit: a 130-byte file gets 3 words, bits 0 to 191.
    if (m_removed.empty())
        m_removed.assign(m_original.size() / 64 + 1, 0);
    m_anyRemoved = true;
    for (std::uint32_t at = begin; at < end; ++at)
        m_removed[at / 64] |= std::uint64_t{1} << (at % 64);
}

std::vector<std::uint32_t> Splices::Insert(const Place& place, const std::vector<std::string>& pieces)
{
    std::vector<std::uint32_t> ids;
    if (pieces.empty())
        return ids;
    std::uint32_t at = place.at;
    // For the item kinds, place.at is an item id, and the new pieces stand at that item's file
    // offset.
    if (place.kind == Place::Kind::AfterItem || place.kind == Place::Kind::BeforeItem)
        at = m_items[place.at].at;
    for (const std::string& piece : pieces) {
        // Offsets and ids are kept within 32 bits; pieces already added by this call stay added
        // when this throws.
        if (m_arena.size() + piece.size() >= 0xFFFFFFFFu || m_items.size() >= 0xFFFFFFFEu)
            throw std::length_error("the inserted text is too long");
        ids.push_back(static_cast<std::uint32_t>(m_items.size()));
        // A revision's opening marks repeat at every place it is recorded: their bytes are held once.
        std::uint32_t offset = static_cast<std::uint32_t>(m_arena.size());
        if (piece.size() >= 16) {
            // Pieces of 16 bytes or more are looked up by their bytes, and a repeat points at the
            // earlier copy instead of growing the arena.
            const auto [known, added] = m_repeated.emplace(piece, offset);
            if (!added)
                offset = known->second;
            else
                m_arena += piece;
        } else {
            m_arena += piece;
        }
        m_items.push_back({at, offset, static_cast<std::uint32_t>(piece.size()), false});
    }
    std::vector<std::uint32_t>& list = m_at[at];
    auto where = list.end();
    switch (place.kind) {
    case Place::Kind::Front: where = list.begin(); break;
    case Place::Kind::Back: where = list.end(); break;
    case Place::Kind::AfterItem:
    case Place::Kind::BeforeItem: {
        // From the back: text is most often added after what was added last.
        auto found = std::find(list.rbegin(), list.rend(), place.at);
        where = found.base(); // after it
        if (place.kind == Place::Kind::BeforeItem)
            --where;
        break;
    }
    }
    // All ids of one call go in together, so the pieces keep their given order.
    list.insert(where, ids.begin(), ids.end());
    return ids;
}

std::string Splices::Build() const
{
    const std::size_t size = m_original.size();
    if (Empty())
        return std::string(m_original);
    std::string out;
    out.reserve(size + m_arena.size() + 64);
    constexpr std::size_t kNoOriginal = ~std::size_t(0);
    std::size_t lastOriginalEnd = kNoOriginal; // after the last byte of the file written, when it was last
    auto put = [&](std::string_view bytes, std::size_t originalStart) {
        if (bytes.empty())
            return;
        const bool seam = originalStart == kNoOriginal || originalStart != lastOriginalEnd;
        // A space is added only where the last bytes written were original bytes ending at a bare
        // word end, and this piece does not continue them. Example: removing "\tab " from "a\b\tab
        // x" leaves "a\b", then "x" from a later offset, so "a\b x" is written.
        if (seam && lastOriginalEnd != kNoOriginal && Removed(m_wordEnds, lastOriginalEnd)
            && RunsOn(bytes.front()))
            out += ' ';
        out.append(bytes);
        // After an inserted piece the end is unknown, so the next piece never gets a space.
        lastOriginalEnd = originalStart == kNoOriginal ? kNoOriginal : originalStart + bytes.size();
    };
    // The first byte at or after at whose removed bit is `removed`, or to.
    auto next = [&](std::size_t at, std::size_t to, bool removed) {
        if (m_removed.empty())
            return removed ? to : at;
        while (at < to) {
            // When looking for a kept byte the word is inverted, so both searches look for the
            // lowest set bit. Example: bits 0 to 9 removed, looking for a kept byte from 5: the
            // inverted word shifted by 5 has its lowest bit at 5, so the answer is 10.
            const std::uint64_t word = m_removed[at / 64] ^ (removed ? 0 : ~std::uint64_t{0});
            const std::uint64_t rest = word >> (at % 64);
            if (rest != 0)
                return std::min(to, at + static_cast<std::size_t>(__builtin_ctzll(rest)));
            // No match in this word: go on from the next 64-bit boundary.
            at = (at / 64 + 1) * 64;
        }
        return to;
    };
    auto original = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = next(from, to, false); at < to; at = next(at, to, false)) {
            const std::size_t run = next(at, to, true);
            // Each kept run is tagged with its own offset, so runs that follow on get no space
            // between them.
            put(m_original.substr(at, run - at), at);
            at = run;
        }
    };
    std::size_t position = 0;
    // The map is ordered by offset, so items at an offset are written before the original byte at
    // that offset. Removed items stay in their list, so later inserts can still find them as
    // neighbours.
    for (const auto& [at, items] : m_at) {
        original(position, at);
        position = at;
        for (const std::uint32_t id : items) {
            const Item& item = m_items[id];
            if (!item.removed)
                put(std::string_view(m_arena).substr(item.offset, item.length), kNoOriginal);
        }
    }
    original(position, size);
    return out;
}

} // namespace rtf
