#include "docx/PartNames.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace docx {

namespace {

std::string PercentDecoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::string ResolveTarget(const std::string& sourcePart, std::string target)
{
    std::replace(target.begin(), target.end(), '\\', '/');
    if (const auto hash = target.find('#'); hash != std::string::npos)
        target.erase(hash);
    target = PercentDecoded(target);
    std::string joined;
    if (target.starts_with("/")) {
        joined = target;
    } else {
        const auto slash = sourcePart.rfind('/');
        joined = (slash == std::string::npos ? std::string() : sourcePart.substr(0, slash + 1)) + target;
    }
    std::vector<std::string_view> segments;
    const std::string_view path(joined);
    for (std::size_t from = 0; from <= path.size();) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        const std::string_view segment = path.substr(from, slash - from);
        from = slash + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string out;
    out.reserve(joined.size());
    for (const std::string_view segment : segments) {
        if (!out.empty())
            out += '/';
        out += segment;
    }
    return out;
}

std::string RelsPartName(const std::string& sourcePart)
{
    if (sourcePart.empty())
        return "_rels/.rels";
    const auto slash = sourcePart.rfind('/');
    if (slash == std::string::npos)
        return "_rels/" + sourcePart + ".rels";
    return sourcePart.substr(0, slash + 1) + "_rels/" + sourcePart.substr(slash + 1) + ".rels";
}

} // namespace docx
