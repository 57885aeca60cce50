#include "rtf/Engine.h"

#include "rtf/Tokenizer.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>

namespace rtf {

namespace {

// The file is read this far: how much of it is text shows long before.
constexpr std::size_t kSampleBytes = 8u << 20;

// What the engine holds at most, measured with quillmend-batch's peaks on LibreOffice's RTF of
// generated documents and on plain paragraphs long, short and of one word, and one paragraph
// of 3 MB (rtf/README.md): a character of text costs its place in the story's model, in the
// text the search reads and in the stretch an edit rewrites; recorded, also the revisions'
// marks around each place. A paragraph costs its own model, and the text put at its start or
// end.
constexpr double kPerCharacter = 70;
constexpr double kPerRecordedCharacter = 88;
constexpr double kPerParagraph = 450;
constexpr double kPerByte = 2.2; // the file as read, the file written, their bitmaps
constexpr double kFixed = 10 << 20;
// The peaks above were matched exactly; the same run's peak varies by a few percent between
// runs and machines (4 MB of 37 on a fresh Debian 12 under a test suite's load).
constexpr double kHeadroom = 1.05;

} // namespace

std::uint64_t EstimatedMemory(const std::filesystem::path& path, std::optional<bool> recorded)
{
    std::error_code ec;
    const std::uintmax_t fileBytes = std::filesystem::file_size(path, ec);
    if (ec)
        return 0;
    std::string sample(std::min<std::uintmax_t>(fileBytes, kSampleBytes), '\0');
    {
        std::ifstream in(path, std::ios::binary);
        if (!in.read(sample.data(), static_cast<std::streamsize>(sample.size())))
            return 0;
    }
    // Characters of text: plain bytes, \'hh, \u and the words that stand for one, outside the
    // groups that hold none (pictures' data above all, and the tables of fonts and styles).
    static const std::string_view kNoText[] = {"pict", "object", "objdata", "fonttbl", "colortbl", "stylesheet",
                                               "info", "listtable", "listoverridetable", "nonshppict", "result"};
    static const std::string_view kCharacters[] = {"u", "par", "tab", "line", "cell", "row", "page", "sect"};
    double characters = 0;
    double paragraphs = 0;
    std::size_t depth = 0;
    std::size_t skipUntil = 0; // skipping while deeper than this (0: not skipping)
    bool groupStart = false;
    Tokenizer tokens(sample);
    for (Token token = tokens.Next(); token.kind != TokenKind::End; token = tokens.Next()) {
        const bool first = groupStart;
        groupStart = false;
        if (token.kind == TokenKind::Open) {
            ++depth;
            groupStart = true;
            continue;
        }
        if (token.kind == TokenKind::Close) {
            if (depth > 0)
                --depth;
            if (skipUntil > 0 && depth < skipUntil)
                skipUntil = 0;
            continue;
        }
        if (skipUntil > 0)
            continue;
        if (first && ((token.kind == TokenKind::Symbol && token.name == "*")
                      || (token.kind == TokenKind::Word
                          && std::find(std::begin(kNoText), std::end(kNoText), token.name) != std::end(kNoText)))) {
            skipUntil = depth;
            continue;
        }
        if (token.kind == TokenKind::Text)
            characters += token.end - token.begin;
        else if (token.kind == TokenKind::Hex || token.kind == TokenKind::Symbol
                 || (token.kind == TokenKind::Word
                     && std::find(std::begin(kCharacters), std::end(kCharacters), token.name) != std::end(kCharacters)))
            characters += 1;
        if (token.kind == TokenKind::Word && (token.name == "par" || token.name == "cell" || token.name == "row"))
            paragraphs += 1;
    }
    const bool records = recorded ? *recorded : sample.find("\\revisions") != std::string::npos;
    const double scale = sample.empty() ? 0 : double(fileBytes) / double(sample.size());
    return static_cast<std::uint64_t>(
        kFixed
        + kHeadroom
              * (kPerByte * double(fileBytes) + characters * scale * (records ? kPerRecordedCharacter : kPerCharacter)
                 + paragraphs * scale * kPerParagraph));
}

} // namespace rtf
