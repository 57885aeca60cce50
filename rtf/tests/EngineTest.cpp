#include "rtf/Engine.h"

#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RtfEngine, Smoke)
{
    testsupport::TempDir dir;
    Write(dir / "a.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard Hello {\\b world}\\par Second\\par}");
    auto app = rtf::CreateApplication();
    auto doc = app->Documents()->Open(dir / "a.rtf");
    EXPECT_EQ(doc->Range()->Text(), u"Hello world\rSecond\r");
    auto find = doc->Range()->Find();
    find->SetText(u"o");
    find->Replacement()->SetText(u"0");
    EXPECT_EQ(find->Execute(word::wdReplaceAll), 3);
    EXPECT_EQ(doc->Range()->Text(), u"Hell0 w0rld\rSec0nd\r");
    doc->SaveAs(dir / "a.rtf");
    EXPECT_EQ(testsupport::ReadFile(dir / "a.rtf"), "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard Hell0 {\\b w0rld}\\par Sec0nd\\par}");
}

} // namespace

namespace {
TEST(RtfEngine, DISABLED_Dump)
{
    auto app = rtf::CreateApplication();
    auto doc = app->Documents()->Open(std::getenv("QUILLMEND_RTF"));
    auto ranges = doc->StoryRanges();
    for (int i = 1; i <= ranges->Count(); ++i)
        for (auto r = ranges->Item(i); r; r = r->NextStoryRange()) {
            std::u16string t = r->Text();
            std::string s;
            for (char16_t c : t) s += c < 0x80 ? (c == 13 ? std::string("¶\n") : c < 0x20 ? "<" + std::to_string(c) + ">" : std::string(1, char(c))) : "?";
            std::printf("=== story %d\n%s\n", r->StoryType(), s.c_str());
        }
}
} // namespace
