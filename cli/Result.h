#pragma once

// The one shape of what the command line's steps before any document (reading the
// arguments, the lists, the rules, the journal) answer: the value, or the sentence
// that says why the run cannot start. As std::expected, which this compiler lacks.

#include <QString>

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace cli {

// Why the command line cannot go on: a usage error (exit status 2), found before any
// document is opened. The sentence is said after "quillmend-batch: ".
struct UsageError {
    QString message;
};

template <typename T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(UsageError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return m_state.index() == 0; }
    T& operator*()
    {
        assert(*this);
        return std::get<0>(m_state);
    }
    const T& operator*() const
    {
        assert(*this);
        return std::get<0>(m_state);
    }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }
    const UsageError& Error() const
    {
        assert(!*this);
        return std::get<1>(m_state);
    }

private:
    std::variant<T, UsageError> m_state;
};

// A step that answers nothing but whether the run may go on.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(UsageError error) : m_error(std::move(error)) {}

    explicit operator bool() const { return !m_error; }
    const UsageError& Error() const
    {
        assert(m_error);
        return *m_error;
    }

private:
    std::optional<UsageError> m_error;
};

} // namespace cli
