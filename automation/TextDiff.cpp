#include "automation/TextDiff.h"

#include <algorithm>
#include <cstdint>

namespace word {
namespace {

// Collects the script while walking both texts from the start.
class Script {
public:
    void Keep() { Flush(); }
    void Remove(std::size_t oldPos, std::size_t newPos)
    {
        Open(oldPos, newPos);
        ++m_pending.oldLength;
    }
    void Add(std::size_t oldPos, std::size_t newPos)
    {
        Open(oldPos, newPos);
        ++m_pending.newLength;
    }
    std::vector<DiffEdit> Finish()
    {
        Flush();
        return std::move(m_edits);
    }

private:
    void Open(std::size_t oldPos, std::size_t newPos)
    {
        if (!m_open) {
            m_pending = {oldPos, 0, newPos, 0};
            m_open = true;
        }
    }
    void Flush()
    {
        if (m_open && (m_pending.oldLength > 0 || m_pending.newLength > 0))
            m_edits.push_back(m_pending);
        m_open = false;
    }

    std::vector<DiffEdit> m_edits;
    DiffEdit m_pending;
    bool m_open = false;
};

// Greedy alignment when the shorter text is a subsequence of the longer one.
bool Subsequence(std::u16string_view a, std::u16string_view b, std::size_t aBase, std::size_t bBase, bool removing,
                 Script& script)
{
    // removing: b is a subsequence of a (a = old); otherwise a is a subsequence of b (b = new).
    std::u16string_view longer = removing ? a : b;
    std::u16string_view shorter = removing ? b : a;
    std::size_t j = 0;
    for (std::size_t i = 0; i < longer.size(); ++i)
        if (j < shorter.size() && longer[i] == shorter[j])
            ++j;
    if (j != shorter.size())
        return false;
    j = 0;
    for (std::size_t i = 0; i < longer.size(); ++i) {
        const bool keep = j < shorter.size() && longer[i] == shorter[j];
        if (removing) {
            if (keep)
                script.Keep();
            else
                script.Remove(aBase + i, bBase + j);
        } else {
            if (keep)
                script.Keep();
            else
                script.Add(aBase + j, bBase + i);
        }
        if (keep)
            ++j;
    }
    return true;
}

// Myers' O((N+M)D) diff with D bounded; false when the texts need more edits.
bool Myers(std::u16string_view a, std::u16string_view b, std::size_t aBase, std::size_t bBase, long maxD,
           Script& script)
{
    const long n = static_cast<long>(a.size());
    const long m = static_cast<long>(b.size());
    const long offset = maxD + 1;
    std::vector<std::int32_t> v(static_cast<std::size_t>(2 * maxD + 3), 0);
    std::vector<std::vector<std::int32_t>> trace;
    long found = -1;
    for (long d = 0; d <= maxD && found < 0; ++d) {
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d
                      || (k != d
                          && v[static_cast<std::size_t>(offset + k - 1)] < v[static_cast<std::size_t>(offset + k + 1)]))
                         ? v[static_cast<std::size_t>(offset + k + 1)]
                         : v[static_cast<std::size_t>(offset + k - 1)] + 1;
            long y = x - k;
            while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)])
                ++x, ++y;
            v[static_cast<std::size_t>(offset + k)] = static_cast<std::int32_t>(x);
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0)
        return false;

    struct Step {
        char op; // 'k' keep, 'r' remove, 'a' add
        long x, y;
    };
    std::vector<Step> steps;
    long x = n;
    long y = m;
    for (long d = found; d >= 0; --d) {
        const std::vector<std::int32_t>& row = trace[static_cast<std::size_t>(d)];
        auto at = [&](long k) { return static_cast<long>(row[static_cast<std::size_t>(k + d + 1)]); };
        const long k = x - y;
        long prevK = 0;
        if (d == 0)
            prevK = 0;
        else
            prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const long prevX = d == 0 ? 0 : at(prevK);
        const long prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            --x, --y;
            steps.push_back({'k', x, y});
        }
        if (d > 0) {
            if (x == prevX)
                steps.push_back({'a', x, prevY});
            else
                steps.push_back({'r', prevX, y});
        }
        x = prevX;
        y = prevY;
    }
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const std::size_t ox = aBase + static_cast<std::size_t>(it->x);
        const std::size_t ny = bBase + static_cast<std::size_t>(it->y);
        if (it->op == 'k')
            script.Keep();
        else if (it->op == 'r')
            script.Remove(ox, ny);
        else
            script.Add(ox, ny);
    }
    return true;
}

} // namespace

std::vector<DiffEdit> DiffTexts(std::u16string_view oldText, std::u16string_view newText, std::size_t workLimit)
{
    std::size_t prefix = 0;
    while (prefix < oldText.size() && prefix < newText.size() && oldText[prefix] == newText[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < oldText.size() - prefix && suffix < newText.size() - prefix
           && oldText[oldText.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    const std::u16string_view a = oldText.substr(prefix, oldText.size() - prefix - suffix);
    const std::u16string_view b = newText.substr(prefix, newText.size() - prefix - suffix);
    if (a.empty() && b.empty())
        return {};
    if (a.empty() || b.empty())
        return {{prefix, a.size(), prefix, b.size()}};

    Script script;
    if (b.size() < a.size() && Subsequence(a, b, prefix, prefix, true, script))
        return script.Finish();
    if (a.size() < b.size() && Subsequence(a, b, prefix, prefix, false, script))
        return script.Finish();
    const std::size_t total = a.size() + b.size();
    const long maxD = static_cast<long>(std::min<std::size_t>({workLimit / total, 2000, total}));
    Script general;
    if (maxD > 0 && Myers(a, b, prefix, prefix, maxD, general))
        return general.Finish();
    return {{prefix, a.size(), prefix, b.size()}};
}

} // namespace word
