#pragma once

// The values options take, read from their text: numbers within bounds, sizes,
// shards and words from a fixed list. Each answers nothing for text it does not
// take; the option's own sentence says what it wanted.

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

namespace cli {

// A whole number from least to most, in decimal.
std::optional<int> WholeNumber(const QString& text, int least, int most);

// A quarter of the machine's memory, the default of --max-memory.
std::uint64_t DefaultMaxMemory();
// "512M", "2G", "1.5G", "3000000" (bytes); nothing for anything else.
std::optional<std::uint64_t> ParseSize(const QString& text);

struct Shard {
    int index = 1; // from 1 to count
    int count = 1;
};
// "K/N", with N from 1 to most and K from 1 to N.
std::optional<Shard> ParseShard(const QString& text, int most);

// What word stands for in a list of words and their values.
template <typename T>
std::optional<T> Named(const QString& word, std::initializer_list<std::pair<const char*, T>> names)
{
    for (const auto& [name, value] : names) {
        if (word == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

} // namespace cli
