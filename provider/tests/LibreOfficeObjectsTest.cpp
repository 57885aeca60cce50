// Legacy documents keep every object through the thirteen changes made by
// LibreOffice (asked for by name: by format, an .rtf goes to the RTF engine): each
// kind of object a .doc, .rtf or .odt holds is counted before and after every
// change, and every story's text must be what the built-in engine makes of the
// .docx twin. The counts come from the test's own reading of the files (ObjectCensus).

#include "provider/RoutingProvider.h"
#include "provider/tests/ObjectCensus.h"
#include "provider/tests/ObjectFixtures.h"
#include "provider/tests/OfficeDriver.h"
#include "provider/tests/SharedOffice.h"
#include "libreoffice/LibreOffice.h"
#include "tests/support/DocxWriter.h"
#include "tests/support/OfficeConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;
using officetest::Census;
using officetest::Readable;

// A document made for the test in one format: what it is made to hold (at
// least so many of each kind), and the .docx twin whose change by the built-in
// engine gives the texts it must end with.
struct Fixture {
    std::string name; // file stem: "<what>-<format>"
    std::string format;
    std::string twin; // empty: only saved unchanged, not changed
    std::map<std::string, int> holds;
    bool office = true; // changed by the office too, not only by its format's built-in engine
    fs::path File(const fs::path& dir) const { return dir / (name + "." + format); }
};

std::map<std::string, int> With(std::map<std::string, int> kinds, const std::map<std::string, int>& more)
{
    for (const auto& [kind, least] : more)
        kinds.insert_or_assign(kind, least);
    return kinds;
}

// objects-* are made from one generated .docx by the office's conversion (where
// a Word text box becomes a drawing shape in .odt); RTF from a twin of a single
// section, as the office's RTF export drops section breaks. The sections are
// tried in RTF by a hand-written file, which a save alone shows the fate of.
// shapes-odt holds an OpenDocument ellipse with text and a text frame. The RTF
// engine's own fixtures are written as Word writes RTF (word-*-rtf, rich-rtf: the
// office's export would lose their sections and shapes); only the engine changes them.
const std::vector<Fixture>& Fixtures()
{
    const std::map<std::string, int> objects = {{"picture", 2},
                                                {"checkbox", 2},
                                                {"text form field", 1},
                                                {"index", 1},
                                                {"table", 1},
                                                {"field date", 1},
                                                {"field page-number", 1},
                                                {"bookmark", 1},
                                                {"footnote", 1},
                                                {"endnote", 1},
                                                {"comment", 1},
                                                {"page style with a header", 1},
                                                {"page style with a footer", 1}};
    const std::map<std::string, int> sections
        = {{"heading", 1}, {"page style", 3}, {"page style with a header", 3}, {"page style with a footer", 3}};
    static const std::vector<Fixture> fixtures = {
        {"objects-doc", "doc", "objects", With(With(objects, sections), {{"text box", 1}})},
        {"objects-rtf", "rtf", "objects-single", With(objects, {{"text box", 1}})},
        {"sections-rtf", "rtf", "", With(sections, {{"text section", 1}})},
        {"objects-odt", "odt", "objects",
         With(With(objects, sections), {{"drawing shape with text", 1}, {"text section", 1}})},
        {"shapes-odt", "odt", "shapes", {{"drawing shape with text", 1}, {"text box", 1}}},
        {"word-objects-rtf", "rtf", "objects", With(With(objects, sections), {{"text box", 1}}), false},
        {"word-shapes-rtf", "rtf", "shapes", {{"drawing shape with text", 1}, {"text box", 1}}, false},
        {"word-lists-rtf", "rtf", "lists", {{"list item", 4}}, false},
        {"rich-rtf", "rtf", "rich",
         {{"table", 1}, {"footnote", 1}, {"endnote", 1}, {"comment", 1}, {"text box", 1}, {"hyperlink", 1},
          {"text form field", 1}, {"page style with a header", 2}},
         false},
    };
    return fixtures;
}

bool IsLineChange(const std::string& name)
{
    return name == "AddToBeginningOfEachLine" || name == "AddToEndOfEachLine";
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line + "\n";
    return all;
}

struct Case {
    std::string format;
    std::size_t change;
    bool engine = false; // changed by the format's built-in engine rather than the office
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.format << (c.engine ? " engine " : " ") << officetest::TheThirteenChanges().at(c.change).name;
}

// Opens and saves the document through the provider, changing nothing.
std::vector<std::string> SaveUnchanged(word::Provider& provider, const fs::path& path)
{
    std::vector<std::string> failures;
    try {
        auto app = provider.CreateObject();
        app->Documents()->Open(path);
        app->ActiveDocument()->SaveAs(path);
        app->Quit();
    } catch (const std::exception& e) {
        failures.emplace_back(e.what());
    }
    return failures;
}

// A failure's text on one line, as the fixtures' record keeps it.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.format + (info.param.engine ? "Engine" : "") + "_"
           + officetest::TheThirteenChanges()[info.param.change].name;
}

// Where two texts of a story part: the paragraph (counted from 1) and both
// versions of it, or empty when they are the same.
std::string Difference(const std::u16string& actual, const std::u16string& expected)
{
    if (actual == expected)
        return {};
    auto paragraphs = [](const std::u16string& text) {
        std::vector<std::u16string> list(1);
        for (const char16_t c : text) {
            list.back() += c;
            if (c == u'\r')
                list.emplace_back();
        }
        return list;
    };
    const auto got = paragraphs(actual);
    const auto want = paragraphs(expected);
    std::size_t n = 0;
    while (n < got.size() && n < want.size() && got[n] == want[n])
        ++n;
    std::string where = "paragraph " + std::to_string(n + 1) + " of " + std::to_string(got.size() - 1)
                        + " (the engine: " + std::to_string(want.size() - 1) + ")";
    return where + "\n      got: " + Readable(n < got.size() ? got[n] : u"")
           + "\n     want: " + Readable(n < want.size() ? want[n] : u"") + "\n  all got: " + Readable(actual)
           + "\n all want: " + Readable(expected);
}

class LegacyObjects : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists(libreoffice::InstalledOffice()))
            return;
        changer = std::make_unique<provider::RoutingProvider>(officetest::OfficeOptions());
        officeChanger
            = std::make_unique<provider::RoutingProvider>(officetest::OfficeOptions(provider::Engine::LibreOffice));
        reader = std::make_unique<provider::RoutingProvider>(officetest::OfficeOptions(provider::Engine::LibreOffice));
        engineReader = std::make_unique<provider::RoutingProvider>(
            provider::RoutingOptions{provider::Engine::Builtin, {}, std::chrono::minutes(5)});
        work = std::make_unique<testsupport::TempDir>();
        // The fixtures, their copies saved unchanged and the census of both are made once
        // for all the test programs that share the office.
        sources = officetest::MadeOnce("legacy-objects", [](const fs::path& dir) {
            officetest::WriteObjectsDocx(dir / "objects.docx");
            officetest::WriteObjectsDocx(dir / "objects-single.docx", false);
            officetest::WriteIndexDocx(dir / "index.docx");
            officetest::WriteShapesDocx(dir / "shapes.docx");
            officetest::WriteSectionsRtf(dir / "sections-rtf.rtf");
            officetest::WriteShapesFlatOdt(dir / "shapes-odt.fodt");
            officetest::WriteListsDocx(dir / "lists.docx");
            officetest::WriteRichDocx(dir / "rich.docx");
            officetest::WriteObjectsRtf(dir / "word-objects-rtf.rtf");
            officetest::WriteShapesRtf(dir / "word-shapes-rtf.rtf");
            officetest::WriteListsRtf(dir / "word-lists-rtf.rtf");
            officetest::WriteRichRtf(dir / "rich-rtf.rtf");
            fs::create_directory(dir / "converted");
            auto convert = [&](const std::string& from, const std::string& format, const std::string& to) {
                fs::rename(officetest::ConvertInOffice(dir / from, format, dir / "converted"), dir / to);
            };
            convert("objects.docx", "doc", "objects-doc.doc");
            convert("objects-single.docx", "rtf", "objects-rtf.rtf");
            convert("objects.docx", "odt", "objects-odt.odt");
            convert("shapes-odt.fodt", "odt", "shapes-odt.odt");

            // Each fixture as it is and saved once unchanged through the back end (a fixture
            // only the engine changes, through the engine).
            fs::create_directory(dir / "saved");
            std::vector<fs::path> all;
            std::ofstream failures(dir / "saving-failures.txt");
            for (const Fixture& fixture : Fixtures()) {
                all.push_back(fixture.File(dir));
                const fs::path copy = dir / "saved" / (fixture.name + "-saved." + fixture.format);
                fs::copy_file(fixture.File(dir), copy);
                for (const std::string& failure : SaveUnchanged(fixture.office ? *officeChanger : *changer, copy))
                    failures << fixture.name << "\t" << OneLine(failure) << "\n";
                all.push_back(copy);
            }
            const std::vector<Census> censuses = officetest::TakeCensus(all, dir / "converted");
            std::ofstream kinds(dir / "census.txt");
            for (std::size_t i = 0; i < all.size(); ++i)
                for (const auto& [kind, count] : censuses[i])
                    kinds << all[i].stem().string() << "\t" << kind << "\t" << count << "\n";
        });
        for (const Fixture& fixture : Fixtures()) {
            census[fixture.name];
            census[fixture.name + "-saved"];
            savingFailures[fixture.name];
        }
        std::ifstream kinds(sources / "census.txt");
        for (std::string stem, kind, count; std::getline(kinds, stem, '\t') && std::getline(kinds, kind, '\t')
                                            && std::getline(kinds, count);)
            census[stem][kind] = std::stoi(count);
        std::ifstream failures(sources / "saving-failures.txt");
        for (std::string name, failure; std::getline(failures, name, '\t') && std::getline(failures, failure);)
            savingFailures[name].push_back(failure);
    }
    static void TearDownTestSuite()
    {
        changer.reset();
        officeChanger.reset();
        reader.reset();
        engineReader.reset();
        twinAfter.clear();
        originals.clear();
        census.clear();
        savingFailures.clear();
        work.reset();
    }
    void SetUp() override
    {
        if (!work)
            GTEST_SKIP() << "LibreOffice is not installed (" << libreoffice::InstalledOffice() << ")";
    }

    // The twins changed by the built-in engine, once per change for every format,
    // read through the office as the legacy documents are; their text frames as
    // the engine reads them, since which shapes the office lists as stories is
    // part of what is under test.
    static const officetest::StoryTexts& Twin(const officetest::Change& change, const std::string& twin)
    {
        const std::string key = change.name + "/" + twin;
        if (const auto found = twinAfter.find(key); found != twinAfter.end())
            return found->second;
        const fs::path dir = work->path() / ("twin-" + change.name);
        fs::create_directories(dir);
        const fs::path docx = dir / (twin + ".docx");
        fs::copy_file(sources / (twin + ".docx"), docx, fs::copy_options::overwrite_existing);
        const auto failures = officetest::RunChange(*changer, change, docx);
        EXPECT_EQ(failures, std::vector<std::string>{}) << "the engine on " << twin << ".docx";
        officetest::StoryTexts stories = officetest::ReadStories(*reader, docx);
        const officetest::StoryTexts engine = officetest::ReadStories(*engineReader, docx);
        if (const auto frames = engine.byType.find(word::wdTextFrameStory); frames != engine.byType.end())
            stories.byType[word::wdTextFrameStory] = frames->second;
        return twinAfter[key] = std::move(stories);
    }

    // A document's stories before any change, read once.
    static const officetest::StoryTexts& Original(const fs::path& file)
    {
        const auto found = originals.find(file.filename().string());
        if (found != originals.end())
            return found->second;
        return originals[file.filename().string()] = officetest::ReadStories(*reader, file);
    }

    // The stories the engine's twin must be compared in. The README's exceptions:
    // field results are read but not changed, as the office makes them again,
    // and an index (Word's TOC field) is one, so its entries are expected as they
    // were; a changed comment's text is written to RTF as empty, so comments of
    // RTF documents are left as they were. Empty text frames are left out on both
    // sides: the Word 97-2003 filter gives a text box an empty frame beside its own.
    static officetest::StoryTexts Expected(const officetest::Change& change, const Fixture& fixture, bool engine)
    {
        officetest::StoryTexts expected = Twin(change, fixture.twin);
        const officetest::StoryTexts& original = Original(fixture.File(sources));
        const bool officeRtf = fixture.format == "rtf" && !engine;
        if (officeRtf && original.byType.contains(word::wdCommentsStory))
            expected.byType[word::wdCommentsStory] = original.byType.at(word::wdCommentsStory);
        // The README's RTF note: read back, a paragraph that holds a text box after other
        // objects is split where the box is anchored, as the office's RTF filter writes it.
        if (officeRtf && change.name == "RemoveBlankLines") {
            std::u16string& main = expected.byType.at(word::wdMainTextStory).at(0);
            if (const std::size_t box = main.find(u"\u00A7\u00B6"); box != std::u16string::npos)
                main.insert(box + 1, u"\r");
        }
        if (census.at(fixture.name).contains("index")) {
            const std::u16string entries
                = Original(sources / "index.docx").byType.at(word::wdMainTextStory).at(0);
            std::u16string changed = Twin(change, "index").byType.at(word::wdMainTextStory).at(0);
            std::u16string& main = expected.byType.at(word::wdMainTextStory).at(0);
            if (!main.starts_with(changed) && changed.ends_with(u'\r'))
                changed.pop_back(); // its last mark was joined to what follows
            if (main.starts_with(changed))
                main = entries + main.substr(changed.size());
        }
        return officetest::WithoutEmptyFrames(expected);
    }

    static fs::path sources; // made once for the group: read, never written
    static std::unique_ptr<testsupport::TempDir> work; // this program's own
    static std::unique_ptr<provider::RoutingProvider> changer; // each format to its own back end
    static std::unique_ptr<provider::RoutingProvider> officeChanger; // every format through the office
    static std::unique_ptr<provider::RoutingProvider> reader;
    static std::unique_ptr<provider::RoutingProvider> engineReader;
    static std::map<std::string, Census> census; // by file stem
    static std::map<std::string, std::vector<std::string>> savingFailures;
    static std::map<std::string, officetest::StoryTexts> twinAfter;
    static std::map<std::string, officetest::StoryTexts> originals;
};

fs::path LegacyObjects::sources;
std::unique_ptr<testsupport::TempDir> LegacyObjects::work;
std::unique_ptr<provider::RoutingProvider> LegacyObjects::changer;
std::unique_ptr<provider::RoutingProvider> LegacyObjects::officeChanger;
std::unique_ptr<provider::RoutingProvider> LegacyObjects::reader;
std::unique_ptr<provider::RoutingProvider> LegacyObjects::engineReader;
std::map<std::string, Census> LegacyObjects::census;
std::map<std::string, std::vector<std::string>> LegacyObjects::savingFailures;
std::map<std::string, officetest::StoryTexts> LegacyObjects::twinAfter;
std::map<std::string, officetest::StoryTexts> LegacyObjects::originals;

int CountOf(const Census& census, const std::string& kind)
{
    const auto found = census.find(kind);
    return found == census.end() ? 0 : found->second;
}

// One line per kind whose count the change altered ("checkbox: 2 before, 1
// after"). What the back end's save alone does is measured apart, on the
// document saved unchanged, and the change is held to that.
std::string Lost(const Census& original, const Census& saved, const Census& after, const std::string& change)
{
    const std::vector<std::string> altered = officetest::KindsTheChangeAlters(change);
    std::set<std::string> kinds;
    for (const Census* census : {&original, &saved, &after})
        for (const auto& [kind, n] : *census)
            kinds.insert(kind);
    std::string lines;
    for (const std::string& kind : kinds) {
        if (std::find(altered.begin(), altered.end(), kind) != altered.end())
            continue;
        const int is = CountOf(after, kind);
        if (is == CountOf(saved, kind))
            continue;
        lines += kind + ": " + std::to_string(CountOf(original, kind)) + " before, " + std::to_string(is) + " after";
        if (CountOf(saved, kind) != CountOf(original, kind))
            lines += " (" + std::to_string(CountOf(saved, kind)) + " when saved unchanged)";
        lines += "\n";
    }
    return lines;
}

TEST_P(LegacyObjects, EveryObjectIsKeptAndEveryStoryGetsTheEngineText)
{
    const std::string& format = GetParam().format;
    const bool engine = GetParam().engine;
    const officetest::Change& change = officetest::TheThirteenChanges().at(GetParam().change);
    const fs::path dir = work->path() / (format + (engine ? "-engine-" : "-") + change.name);
    fs::create_directories(dir);

    std::vector<const Fixture*> fixtures;
    std::vector<fs::path> changed;
    for (const Fixture& fixture : Fixtures()) {
        if (fixture.format != format || fixture.twin.empty() || (!engine && !fixture.office))
            continue;
        const fs::path copy = fixture.File(dir);
        fs::copy_file(fixture.File(sources), copy);
        EXPECT_EQ(Joined(officetest::RunChange(engine ? *changer : *officeChanger, change, copy)), "") << fixture.name;
        fixtures.push_back(&fixture);
        changed.push_back(copy);
    }
    const std::vector<Census> after = officetest::TakeCensus(changed, dir);

    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const Fixture& fixture = *fixtures[i];
        SCOPED_TRACE(fixture.name + "." + format + " after " + change.name);
        // The engine's save alone changes nothing: its change is held to the original.
        const std::string baseline = fixture.name + (engine ? "" : "-saved");
        EXPECT_EQ(Lost(census.at(fixture.name), census.at(baseline), after[i], change.name), "")
            << "kinds whose count changed";

        const officetest::StoryTexts actual
            = officetest::WithoutEmptyFrames(officetest::ReadStories(*reader, changed[i]));
        const officetest::StoryTexts expected = Expected(change, fixture, engine);
        for (auto [type, texts] : expected.byType) {
            const auto found = actual.byType.find(type);
            if (found == actual.byType.end()) {
                ADD_FAILURE() << "story " << type << " missing; the engine's: " << Readable(texts.front());
                continue;
            }
            auto got = found->second;
            // Which order the office lists text boxes and shapes in is its own (text frames first).
            if (type == word::wdTextFrameStory) {
                std::sort(got.begin(), got.end());
                std::sort(texts.begin(), texts.end());
            }
            // LibreOffice starts a new paragraph at RTF's \pard after a paragraph's picture or text
            // box, which joined paragraphs leave inside the joined one: the engine's RTF is held to
            // the twin's text but for its marks there (the RTF twin test holds it to them exactly).
            if (engine && format == "rtf" && change.name == "RemoveBlankLines")
                for (auto* list : {&got, &texts})
                    for (std::u16string& text : *list)
                        std::erase(text, u'\r');
            EXPECT_EQ(got.size(), texts.size()) << "stories of type " << type;
            for (std::size_t n = 0; n < std::min(texts.size(), got.size()); ++n)
                EXPECT_EQ(Difference(got[n], texts[n]), "") << "story " << type << " #" << n + 1;
        }
        for (const auto& [type, texts] : actual.byType)
            EXPECT_TRUE(expected.byType.contains(type)) << "story " << type << " the engine has not";
        EXPECT_EQ(Difference(actual.header, expected.header), "") << "current page's header";
        EXPECT_EQ(Difference(actual.footer, expected.footer), "") << "current page's footer";
        if (IsLineChange(change.name)) {
            const std::u16string& before
                = Original(fixture.File(sources)).byType.at(word::wdMainTextStory).at(0);
            EXPECT_EQ(officetest::EmptyParagraphs(actual.byType.at(word::wdMainTextStory).at(0)),
                      officetest::EmptyParagraphs(before))
                << "empty paragraphs and table cells";
        }
    }
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const char* format : {"doc", "rtf", "odt"})
        for (std::size_t change = 0; change < officetest::TheThirteenChanges().size(); ++change)
            cases.push_back({format, change});
    for (const char* format : {"odt", "rtf"})
        for (std::size_t change = 0; change < officetest::TheThirteenChanges().size(); ++change)
            cases.push_back({format, change, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, LegacyObjects, ::testing::ValuesIn(AllCases()), CaseName);

// The fixtures hold what they were made to hold before any change, so that a
// kind a conversion failed to carry shows here and not as a silent pass above.
TEST_F(LegacyObjects, FixturesHoldEveryKind)
{
    for (const Fixture& fixture : Fixtures()) {
        const Census& held = census.at(fixture.name);
        std::cout << "  " << fixture.name << ": " << officetest::Describe(held) << "\n";
        for (const auto& [kind, least] : fixture.holds)
            EXPECT_GE(CountOf(held, kind), least) << fixture.name << ": " << kind;
    }
}

// Opening and saving a document through the back end, changing nothing, keeps
// every object; what the office's own filters lose on the way shows here once
// rather than under every change above, which count from the saved document.
// Where the README says the office's filters change "drawing and text-box
// details" and "form fields", these are left out: the Word 97-2003 filter turns a
// text box's shape into a drawing shape, so there the two are one kind; the RTF
// filter adds a bookmark named "Bookmark" by each text form field on every save.
// A fixture only the RTF engine changes is saved by it, which keeps every byte.
TEST_F(LegacyObjects, SavingUnchangedKeepsEveryObject)
{
    auto folded = [](Census kinds) {
        kinds["text box or drawing shape"] = CountOf(kinds, "text box") + CountOf(kinds, "drawing shape");
        kinds.erase("text box");
        kinds.erase("drawing shape");
        return kinds;
    };
    for (const Fixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name + "." + fixture.format + " saved unchanged");
        EXPECT_EQ(Joined(savingFailures.at(fixture.name)), "");
        Census before = census.at(fixture.name);
        Census after = census.at(fixture.name + "-saved");
        if (fixture.format == "doc") {
            before = folded(before);
            after = folded(after);
        }
        std::vector<std::string> ignored;
        if (fixture.format == "rtf" && fixture.office) {
            // The README's RTF note: the office's RTF export writes no section breaks, so
            // sections of their own (columns, page styles with their headers and footers,
            // and what those hold) are lost on every save.
            ignored = {"bookmark",
                       "text section",
                       "page style",
                       "page style with a header",
                       "page style with a footer",
                       "field page-number",
                       "heading"};
        }
        EXPECT_EQ(officetest::LostKinds(before, after, ignored), "");
    }
}

// A copy of an .odt that records changes: its body's tracked changes switched on.
void WriteTracking(const fs::path& from, const fs::path& to)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : testsupport::ZipEntryNames(from)) {
        std::string data = testsupport::ReadZipEntry(from, name);
        if (name == "content.xml") {
            const std::size_t body = data.find("<office:text");
            const std::size_t open = data.find('>', body);
            data.insert(open + 1, "<text:tracked-changes text:track-changes=\"true\"/>");
        }
        entries.emplace_back(name, std::move(data));
    }
    testsupport::WriteZip(to, entries, {"mimetype"});
}

// A copy of an RTF document that records changes: \revisions among its settings.
void WriteRtfTracking(const fs::path& from, const fs::path& to)
{
    std::string bytes = testsupport::ReadFile(from);
    bytes.insert(bytes.find("\\ansi"), "\\revisions");
    std::ofstream(to, std::ios::binary) << bytes;
}

// Where the stories a reviewer's Accept All and Reject All decide differ, one line each.
std::string TrackedDifference(const officetest::StoryTexts& actual, const officetest::StoryTexts& expected,
                              const std::vector<int>& types)
{
    std::string lines;
    for (const int type : types) {
        const auto a = actual.byType.find(type);
        const auto e = expected.byType.find(type);
        const std::vector<std::u16string> none;
        const auto& got = a == actual.byType.end() ? none : a->second;
        const auto& want = e == expected.byType.end() ? none : e->second;
        if (got.size() != want.size())
            lines += "story " + std::to_string(type) + ": " + std::to_string(got.size()) + " stories, "
                     + std::to_string(want.size()) + " expected\n";
        for (std::size_t n = 0; n < std::min(got.size(), want.size()); ++n)
            if (const std::string d = Difference(got[n], want[n]); !d.empty())
                lines += "story " + std::to_string(type) + " #" + std::to_string(n + 1) + ": " + d + "\n";
    }
    return lines;
}

// The texts a tracked change is held to: LibreOffice's reading of the recorded output
// with all accepted and all rejected, of the same change made without recording, and
// of the original.
struct TrackedViews {
    officetest::StoryTexts accepted, rejected, untracked, original;
};
// What LibreOffice is known to read otherwise for a change, written into the views;
// answers the note the table gives it (empty: none).
using KnownOtherwise = std::function<std::string(const std::string& change, TrackedViews& views)>;

// Every change made by a format's built-in engine to a copy of original that records
// changes (made by tracking), then all accepted and all rejected by LibreOffice itself:
// accepted, the stories of `types` read as the same change made without recording;
// rejected, as the original. Printed as a table.
void TrackedTable(word::Provider& changer, word::Provider& reader, const fs::path& original, const fs::path& dir,
                  const std::function<void(const fs::path&, const fs::path&)>& tracking, const std::vector<int>& types,
                  const officetest::StoryTexts& before, const KnownOtherwise& known = {})
{
    fs::create_directories(dir);
    const std::string extension = original.extension().string();
    std::vector<std::string> jobs;
    for (const officetest::Change& change : officetest::TheThirteenChanges()) {
        const fs::path plain = dir / (change.name + "-plain" + extension);
        const fs::path tracked = dir / (change.name + "-tracked" + extension);
        fs::copy_file(original, plain);
        tracking(original, tracked);
        EXPECT_EQ(Joined(officetest::RunChange(changer, change, plain)), "") << change.name;
        EXPECT_EQ(Joined(officetest::RunChange(changer, change, tracked)), "") << change.name;
        for (const char* what : {"accept", "reject"})
            jobs.insert(jobs.end(),
                        {what, tracked.string(), (dir / (change.name + "-" + what + "ed.odt")).string()});
    }
    std::string command = "timeout -k 5 600 /usr/bin/python3 '" QUILLMEND_SOURCE_DIR "/tools/office_tracked.py' '"
                          + testsupport::OfficeProgram().string() + "' '" + (dir / "profile").string() + "'";
    for (const std::string& argument : jobs)
        command += " '" + argument + "'";
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;

    std::cout << "  change                           accept all = untracked   reject all = original\n";
    std::string notes;
    for (const officetest::Change& change : officetest::TheThirteenChanges()) {
        SCOPED_TRACE(change.name);
        TrackedViews views{officetest::ReadStories(reader, dir / (change.name + "-accepted.odt")),
                           officetest::ReadStories(reader, dir / (change.name + "-rejected.odt")),
                           officetest::ReadStories(reader, dir / (change.name + "-plain" + extension)), before};
        const std::string note = known ? known(change.name, views) : "";
        const std::string acceptFaults = TrackedDifference(views.accepted, views.untracked, types);
        const std::string rejectFaults = TrackedDifference(views.rejected, views.original, types);
        EXPECT_EQ(acceptFaults, "") << "accepted";
        EXPECT_EQ(rejectFaults, "") << "rejected";
        const std::string mark = note.empty() ? "" : " (" + std::to_string(notes.empty() ? 1 : std::count(notes.begin(), notes.end(), '\n') + 1) + ")";
        if (!note.empty())
            notes += "  " + mark.substr(1) + " " + note + "\n";
        std::cout << "  " << change.name << std::string(33 - std::min<std::size_t>(change.name.size(), 32), ' ')
                  << (acceptFaults.empty() ? "yes" : "NO ") << std::string(22, ' ') << (rejectFaults.empty() ? "yes" : "NO ")
                  << mark << "\n";
    }
    std::cout << notes;
}

// The OpenDocument engine's changes, recorded, accepted and rejected by LibreOffice:
// the body, notes and text boxes (headers, footers and comments are changed without
// tracked changes). The README's exception: in a form field's result the office does
// not put all rejected text back where it stood, so the paragraph of the fixture's text
// form field ("typed 4") is compared without its spaces.
TEST_F(LegacyObjects, OdtEngineTrackedChangesAcceptAndRejectInLibreOffice)
{
    const fs::path original = sources / "objects-odt.odt";
    const KnownOtherwise known = [](const std::string&, TrackedViews& views) -> std::string {
        for (officetest::StoryTexts* stories : {&views.accepted, &views.rejected, &views.untracked, &views.original})
            for (auto& [type, texts] : stories->byType)
                for (std::u16string& text : texts) {
                    const std::size_t field = text.find(u"typed");
                    const std::size_t start = text.rfind(u'\r', field == std::u16string::npos ? 0 : field);
                    const std::size_t end = text.find(u'\r', field == std::u16string::npos ? 0 : field);
                    if (field == std::u16string::npos || end == std::u16string::npos)
                        continue;
                    const std::size_t from = start == std::u16string::npos ? 0 : start;
                    std::u16string paragraph = text.substr(from, end - from);
                    std::erase(paragraph, u' ');
                    text.replace(from, end - from, paragraph);
                }
        return {};
    };
    TrackedTable(*changer, *reader, original, work->path() / "tracked-odt", WriteTracking,
                 {word::wdMainTextStory, word::wdFootnotesStory, word::wdEndnotesStory, word::wdTextFrameStory},
                 Original(original), known);
}

std::u16string WithoutMarks(std::u16string text)
{
    std::erase(text, u'\r');
    return text;
}

// The RTF engine's changes, recorded as RTF revisions, accepted and rejected by
// LibreOffice: the body, notes, text boxes, headers and footers (comments are changed
// without revisions: LibreOffice would read a comment's revisions as plain text).
// Where LibreOffice reads them otherwise, as it does the same change recorded by the
// .docx engine in a .docx (the notes and the text box), or as its own RTF export
// cannot write them (paragraph marks), that is what is expected, and the table says so.
TEST_F(LegacyObjects, RtfEngineTrackedChangesAcceptAndRejectInLibreOffice)
{
    const fs::path original = sources / "word-objects-rtf.rtf";
    const std::vector<int> types = {word::wdMainTextStory,  word::wdFootnotesStory,     word::wdEndnotesStory,
                                    word::wdTextFrameStory, word::wdPrimaryHeaderStory, word::wdPrimaryFooterStory};
    const KnownOtherwise known = [&](const std::string& change, TrackedViews& views) -> std::string {
        if (change == "RemoveBlankLines") {
            for (officetest::StoryTexts* texts : {&views.accepted, &views.rejected, &views.untracked, &views.original})
                for (auto& [type, stories] : texts->byType)
                    for (std::u16string& story : stories)
                        story = WithoutMarks(story);
            return "LibreOffice reads a recorded paragraph mark in RTF as a plain one (or, alone in its "
                   "paragraph, as that paragraph's deletion): the texts compared without marks";
        }
        if (change == "RemoveNonAlphaNumeric") {
            views.untracked.byType.erase(word::wdTextFrameStory);
            return "Accept All in LibreOffice removes the text box anchored between the deleted \u00A7 and "
                   "\u00B6, which it joins into one deletion (so it does for the .docx engine's .docx)";
        }
        if (change == "RemoveAllSpaces") {
            for (const int type : {word::wdFootnotesStory, word::wdEndnotesStory})
                for (std::u16string& note : views.original.byType.at(type))
                    if (note.starts_with(u"\x02 "))
                        note.erase(1, 1);
            return "Reject All in LibreOffice loses a deleted space that begins a note, after its reference "
                   "(so it does for the .docx engine's .docx)";
        }
        return {};
    };
    TrackedTable(*changer, *reader, original, work->path() / "tracked-rtf", WriteRtfTracking, types,
                 Original(original), known);
}

} // namespace
