// The thirteen changes on twin documents: a generated .docx changed by the
// built-in engine, and LibreOffice's .doc, .rtf and .odt conversions of it
// changed through LibreOffice (the .odt and the .rtf also by their built-in engines);
// both results read back through LibreOffice.

#include "provider/RoutingProvider.h"
#include "provider/tests/OfficeDriver.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace fs = std::filesystem;
using officetest::Readable;

class Twins : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists(libreoffice::InstalledOffice()))
            return;
        dir = std::make_unique<testsupport::TempDir>();
        officetest::WriteTwinDocument(*dir / "twin.docx");
        for (const char* format : {"doc", "rtf", "odt"})
            officetest::Convert(*dir / "twin.docx", format, dir->path());
        changer = std::make_unique<provider::RoutingProvider>();
        reader = std::make_unique<provider::RoutingProvider>(
            provider::RoutingOptions{provider::Engine::LibreOffice, {}, std::chrono::minutes(5)});
    }
    static void TearDownTestSuite()
    {
        changer.reset();
        reader.reset();
        dir.reset();
    }
    void SetUp() override
    {
        if (!dir)
            GTEST_SKIP() << "LibreOffice is not installed (" << libreoffice::InstalledOffice() << ")";
    }

    static std::unique_ptr<testsupport::TempDir> dir;
    static std::unique_ptr<provider::RoutingProvider> changer;
    static std::unique_ptr<provider::RoutingProvider> reader;
};

std::unique_ptr<testsupport::TempDir> Twins::dir;
std::unique_ptr<provider::RoutingProvider> Twins::changer;
std::unique_ptr<provider::RoutingProvider> Twins::reader;

// What LibreOffice cannot do as the built-in engine does, checked as it happens:
// Writer's RTF export writes a changed comment's text as empty, so in RTF
// documents it changes comments are left as they were; and its conversion of the
// .docx to RTF loses the text box before any change.
TEST_P(Twins, EveryChangeGivesTheEngineText)
{
    // "odt-engine", "rtf-engine": changed by the format's built-in engine, the others by the office.
    const bool engine = GetParam().ends_with("-engine");
    const std::string format = engine ? GetParam().substr(0, 3) : GetParam();
    const auto original = officetest::ReadStories(*reader, *dir / ("twin." + format));
    for (const auto& change : officetest::TheThirteenChanges()) {
        SCOPED_TRACE(change.name + " on ." + format);
        const fs::path docx = *dir / (change.name + ".docx");
        const fs::path other = *dir / (change.name + (engine ? "-engine." : ".") + format);
        fs::copy_file(*dir / "twin.docx", docx, fs::copy_options::overwrite_existing);
        fs::copy_file(*dir / ("twin." + format), other, fs::copy_options::overwrite_existing);

        EXPECT_EQ(officetest::RunChange(*changer, change, docx), std::vector<std::string>{});
        EXPECT_EQ(officetest::RunChange(engine ? *changer : *reader, change, other), std::vector<std::string>{});

        auto expected = officetest::WithoutEmptyFrames(officetest::ReadStories(*reader, docx));
        const auto actual = officetest::WithoutEmptyFrames(officetest::ReadStories(*reader, other));
        if (format == "rtf") {
            // The RTF engine changes comments; the office's RTF export would write them empty.
            if (!engine)
                expected.byType.at(word::wdCommentsStory) = original.byType.at(word::wdCommentsStory);
            // The README's other RTF note: the conversion to RTF drops the .docx's text box.
            expected.byType.erase(word::wdTextFrameStory);
        }
        for (const auto& [type, texts] : expected.byType) {
            const auto found = actual.byType.find(type);
            if (found == actual.byType.end()) {
                ADD_FAILURE() << "story " << type << " missing";
                continue;
            }
            ASSERT_EQ(texts.size(), found->second.size()) << "story " << type;
            for (std::size_t i = 0; i < texts.size(); ++i)
                EXPECT_EQ(Readable(found->second[i]), Readable(texts[i])) << "story " << type;
        }
        EXPECT_EQ(Readable(actual.header), Readable(expected.header));
        EXPECT_EQ(Readable(actual.footer), Readable(expected.footer));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Twins, ::testing::Values("doc", "rtf", "odt", "odt-engine", "rtf-engine"));

} // namespace
