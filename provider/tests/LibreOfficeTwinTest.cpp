// The thirteen changes on twin documents: a generated .docx changed by the
// built-in engine, and LibreOffice's .doc, .rtf and .odt conversions of it
// changed through LibreOffice (the .odt and the .rtf also by their built-in engines);
// both results read back through LibreOffice.

#include "provider/RoutingProvider.h"
#include "provider/tests/OfficeDriver.h"
#include "provider/tests/SharedOffice.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/ProgramRun.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>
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
            officetest::ConvertInOffice(*dir / "twin.docx", format, dir->path());
        changer = std::make_unique<provider::RoutingProvider>(officetest::OfficeOptions());
        reader = std::make_unique<provider::RoutingProvider>(officetest::OfficeOptions(provider::Engine::LibreOffice));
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

// The thirteen changes, and searches for text holding characters outside the BMP
// (an emoji with a space after it, two Gothic letters, a combining accent).
std::vector<officetest::Change> EveryChange()
{
    std::vector<officetest::Change> changes = officetest::TheThirteenChanges();
    changes.push_back({"FindAndReplace", u"[\U00010330]", u"\U0001F600 t"});
    changes.push_back({"RemoveUserText", u"", u"\U00010331\U00010332"});
    changes.push_back({"FindAndReplace", u"\u00C9", u"e\u0301"});
    return changes;
}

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
    const auto changes = EveryChange();
    for (std::size_t n = 0; n < changes.size(); ++n) {
        const officetest::Change& change = changes[n];
        SCOPED_TRACE(change.name + " (" + std::to_string(n) + ") on ." + format);
        const fs::path docx = *dir / (change.name + std::to_string(n) + ".docx");
        const fs::path other = *dir / (change.name + std::to_string(n) + (engine ? "-engine." : ".") + format);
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

namespace {

// The twins once more, for the searches of the command line.
class TwinPatterns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists(libreoffice::InstalledOffice()))
            return;
        dir = std::make_unique<testsupport::TempDir>();
        officetest::WriteTwinDocument(*dir / "twin.docx");
        for (const char* format : {"doc", "rtf", "odt"})
            officetest::ConvertInOffice(*dir / "twin.docx", format, dir->path());
        reader = std::make_unique<provider::RoutingProvider>(officetest::OfficeOptions(provider::Engine::LibreOffice));
    }
    static void TearDownTestSuite()
    {
        reader.reset();
        dir.reset();
    }
    void SetUp() override
    {
        if (!dir)
            GTEST_SKIP() << "LibreOffice is not installed (" << libreoffice::InstalledOffice() << ")";
    }

    static std::unique_ptr<testsupport::TempDir> dir;
    static std::unique_ptr<provider::RoutingProvider> reader;
};

std::unique_ptr<testsupport::TempDir> TwinPatterns::dir;
std::unique_ptr<provider::RoutingProvider> TwinPatterns::reader;

// A --show list as lines, without the stories a format cannot change as the engine does.
std::vector<std::string> Listed(const QJsonObject& document, const std::set<QString>& leftOut)
{
    std::vector<std::string> lines;
    for (const auto& value : document.value(QStringLiteral("matches")).toArray()) {
        const QJsonObject match = value.toObject();
        if (leftOut.count(match.value(QStringLiteral("story")).toString()))
            continue;
        lines.push_back(QString::fromUtf8(QJsonDocument(match).toJson(QJsonDocument::Compact)).toStdString());
    }
    return lines;
}

int Replaced(const QJsonObject& document)
{
    int replaced = 0;
    for (const auto& value : document.value(QStringLiteral("matches")).toArray())
        replaced += value.toObject().value(QStringLiteral("skipped")).toBool() ? 0 : 1;
    return replaced;
}

// --regex and --show through LibreOffice as through the built-in engine: for each
// pattern the .docx twin and a copy of the .odt are changed by the built-in engines
// in one run of quillmend-batch, the legacy twins through the office in another, and
// each must give the .docx twin's matches (where, what, what they became, left alone
// or not), its counts and its stories afterwards. A pattern never crosses an object:
// the numbering field's result is left alone, and nothing reaches across its ends.
TEST_F(TwinPatterns, RegexAndShowGiveTheEngineResults)
{
    struct Pattern {
        const char* name;
        const char* find;
        const char* replacement;
        int replaced; // at least so many; 0: none at all
        int skipped; // at least so many
    };
    const Pattern patterns[] = {
        {"groups", "(\\w+)  (\\w+)", "$2 $1", 5, 0},
        // The numbering field's digit is found and left alone.
        {"classes", "[0-9]+", "<$&>", 8, 1},
        {"anchors", "^\\w|[.!]$", "[$&]", 8, 0},
        {"across a field", "Numbered \\d|\\d here", "x", 0, 0},
        {"case and outside the BMP", "(?i)BE(.)", "b$1$1", 4, 0},
    };
    // "odt-engine": the .odt's copy, changed by the built-in OpenDocument engine.
    const std::vector<std::string> formats = {"doc", "rtf", "odt", "odt-engine"};
    auto file = [](const std::string& format) { return format == "odt-engine" ? "twin-engine.odt" : "twin." + format; };
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        const fs::path folder = *dir / pattern.name;
        fs::create_directories(folder);
        const QStringList common = {"--json",  "--show", "--show-max", "500",    "--operation",      "replace",
                                    "--regex", "--find", pattern.find, "--text", pattern.replacement};
        // The .docx and the .odt's copy by the built-in engines, the others through the office.
        std::map<QString, QJsonObject> documents;
        for (const bool office : {false, true}) {
            QStringList arguments = common;
            if (office)
                arguments << "--engine" << "libreoffice";
            for (const std::string& format : office ? std::vector<std::string>{"doc", "rtf", "odt"}
                                                    : std::vector<std::string>{"docx", "odt-engine"}) {
                fs::copy_file(*dir / ("twin." + std::string(format == "odt-engine" ? "odt" : format)),
                              folder / file(format));
                arguments << QString::fromStdString((folder / file(format)).string());
            }
            const auto run = testsupport::RunProgram(QStringLiteral(QUILLMEND_BATCH), arguments);
            ASSERT_EQ(run.exitCode, 0) << run.lines.join(QLatin1Char('\n')).toStdString() << run.errors.toStdString();
            documents.merge(testsupport::JsonDocuments(run.lines.join(QLatin1Char('\n')).toStdString() + "\n"));
        }
        auto document = [&](const std::string& format) {
            return documents.at(QString::fromStdString((folder / file(format)).string()));
        };
        const QJsonObject engine = document("docx");
        EXPECT_EQ(engine.value(QStringLiteral("replacements")).toInt(), Replaced(engine));
        if (pattern.replaced == 0) {
            EXPECT_EQ(engine.value(QStringLiteral("status")).toString(), QStringLiteral("unchanged"));
        }
        EXPECT_GE(Replaced(engine), pattern.replaced);
        EXPECT_GE(engine.value(QStringLiteral("matchesSkipped")).toInt(), pattern.skipped);
        auto expected = officetest::WithoutEmptyFrames(officetest::ReadStories(*reader, folder / "twin.docx"));
        for (const std::string& format : formats) {
            SCOPED_TRACE("." + format);
            const QJsonObject office = document(format);
            EXPECT_EQ(office.value(QStringLiteral("status")), engine.value(QStringLiteral("status")));
            EXPECT_EQ(office.value(QStringLiteral("replacements")).toInt(), Replaced(office));
            // The README's RTF notes: comments stay as they were, and the conversion lost the text box.
            const std::set<QString> leftOut
                = format == "rtf" ? std::set<QString>{"comments", "textbox"} : std::set<QString>{};
            EXPECT_EQ(Listed(office, leftOut), Listed(engine, leftOut));

            auto wanted = expected;
            const auto actual = officetest::WithoutEmptyFrames(officetest::ReadStories(*reader, folder / file(format)));
            if (format == "rtf") {
                wanted.byType.at(word::wdCommentsStory)
                    = officetest::ReadStories(*reader, *dir / "twin.rtf").byType.at(word::wdCommentsStory);
                wanted.byType.erase(word::wdTextFrameStory);
            }
            for (const auto& [type, texts] : wanted.byType) {
                ASSERT_TRUE(actual.byType.contains(type)) << "story " << type;
                EXPECT_EQ(actual.byType.at(type).size(), texts.size()) << "story " << type;
                for (std::size_t i = 0; i < std::min(texts.size(), actual.byType.at(type).size()); ++i)
                    EXPECT_EQ(Readable(actual.byType.at(type)[i]), Readable(texts[i])) << "story " << type;
            }
            EXPECT_EQ(Readable(actual.header), Readable(wanted.header));
            EXPECT_EQ(Readable(actual.footer), Readable(wanted.footer));
        }
    }
}

} // namespace
