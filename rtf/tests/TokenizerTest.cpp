// RTF's bytes as tokens: what each token takes, the space that ends a control word,
// parameters, \bin's data, and input cut short.

#include "rtf/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each token as "kind:bytes", with a word's name and parameter, "!" where the input was cut short.
std::string Tokens(const std::string& bytes)
{
    static const char* const kKinds[] = {"{", "}", "w", "s", "x", "t", "b", "i", "end"};
    std::string all;
    rtf::Tokenizer tokenizer(bytes);
    for (rtf::Token token = tokenizer.Next(); token.kind != rtf::TokenKind::End; token = tokenizer.Next()) {
        all += std::string(kKinds[static_cast<int>(token.kind)]) + ":" + bytes.substr(token.begin, token.end - token.begin);
        if (token.kind == rtf::TokenKind::Word)
            all += "=" + std::string(token.name) + (token.hasParameter ? std::to_string(token.parameter) : "")
                   + (token.delimited ? " delimited" : "");
        if (token.kind == rtf::TokenKind::Hex)
            all += "=" + std::to_string(token.byte);
        all += "|";
    }
    return all + (tokenizer.Truncated() ? "!" : "");
}

TEST(RtfTokenizer, TokensTakeTheirBytes)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\\b bold}", "{:{|w:\\b =b delimited|t:bold|}:}|"},
        {"\\fs24\\b0x", "w:\\fs24=fs24|w:\\b0=b0|t:x|"},
        {"\\li-360 \\u-10179?", "w:\\li-360 =li-360 delimited|w:\\u-10179=u-10179|t:?|"},
        {"\\'e9\\'zz\\~\\*\\{", "x:\\'e9=233|s:\\'|t:zz|s:\\~|s:\\*|s:\\{|"},
        {"a\r\nb\\\nc", "t:a|i:\r\n|t:b|s:\\\n|t:c|"},
        {"\\bin3 {}}x", "b:\\bin3 {}}|t:x|"},
        {"\\fs99999999999 ", "w:\\fs99999999999 =fs2147483647 delimited|"},
        {"\\bin9 ab", "b:\\bin9 ab|!"},
        {"x\\", "t:x|!"},
    };
    for (const auto& [bytes, tokens] : cases)
        EXPECT_EQ(Tokens(bytes), tokens) << bytes;
}

} // namespace
