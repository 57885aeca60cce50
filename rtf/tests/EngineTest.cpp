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
