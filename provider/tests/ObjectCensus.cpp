/*
 * Counts what an OpenDocument text shows (pictures, shapes, fields, bookmarks, tables, notes, page
 * styles in use and more) as a Census keyed by kind name, so tests can compare a document before
 * and after a change. Other formats are first turned into .odt by LibreOffice, through the shared
 * office when there is one, else through its command line in one batch with single retries.
 * CensusOfOdt parses content.xml and styles.xml, walks the body and the master pages with one
 * Counter, then adds the page styles in use. LostKinds reports kinds whose counts differ, leaving
 * out those KindsTheChangeAlters names for a change.
 */
#include "provider/tests/ObjectCensus.h"

#include "tests/support/DocxWriter.h"
#include "provider/tests/SharedOffice.h"
#include "tests/support/OfficeConvert.h"

#include <QString>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace officetest {

namespace fs = std::filesystem;

namespace {

// Single-quotes text for the shell std::system runs; an inner quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // compare takes at most prefix.size() characters from position 0, so a text shorter than the
    // prefix compares unequal instead of throwing.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The text fields of OpenDocument, counted one kind each ("field date").
const std::set<std::string> kFields = {
    "date",
    "time",
    "page-number",
    "page-continuation",
    "page-count",
    "word-count",
    "paragraph-count",
    "character-count",
    "table-count",
    "image-count",
    "object-count",
    "author-name",
    "author-initials",
    "initial-creator",
    "creator",
    "creation-date",
    "creation-time",
    "modification-date",
    "modification-time",
    "print-date",
    "print-time",
    "printed-by",
    "editing-cycles",
    "editing-duration",
    "title",
    "subject",
    "description",
    "keywords",
    "file-name",
    "template-name",
    "chapter",
    "sequence",
    "sequence-ref",
    "reference-ref",
    "bookmark-ref",
    "note-ref",
    "variable-set",
    "variable-get",
    "variable-input",
    "user-field-get",
    "user-field-input",
    "user-defined",
    "expression",
    "text-input",
    "placeholder",
    "hidden-text",
    "hidden-paragraph",
    "conditional-text",
    "drop-down",
    "database-display",
    "database-name",
    "database-next",
    "database-row-number",
    "database-row-select",
    "script",
    "execute-macro",
    "meta-field",
    "sender-firstname",
    "sender-lastname",
    "sender-company",
    "sender-title",
    "sender-position",
    "sender-street",
    "sender-city",
    "sender-postal-code",
    "sender-country",
    "sender-email",
    "sender-phone-private",
    "sender-phone-work",
    "sender-fax",
    "sender-initials",
    "sender-state-or-province",
};

// Element names counted as drawing shapes; a group draw:g counts as one, and since Walk visits
// every descendant, the shapes inside it count as well.
const std::set<std::string> kShapes = {
    "draw:custom-shape",
    "draw:rect",
    "draw:ellipse",
    "draw:circle",
    "draw:line",
    "draw:polyline",
    "draw:polygon",
    "draw:regular-polygon",
    "draw:path",
    "draw:connector",
    "draw:measure",
    "draw:caption",
    "draw:g",
};

// Each of these counts as one index, whatever its kind.
const std::set<std::string> kIndexes = {
    "text:table-of-content", "text:alphabetical-index", "text:illustration-index", "text:table-index",
    "text:object-index",     "text:user-index",         "text:bibliography",
};

std::string Name(const pugi::xml_node& node)
{
    // pugixml does no namespace processing, so names are matched with the prefixes as written in
    // the file (text:, draw:, table: and so on).
    return node.name();
}

bool HasText(const pugi::xml_node& node)
{
    // find_node searches the node's descendants; since Parse keeps whitespace-only text nodes, a
    // shape holding only spaces counts as having text.
    return node.find_node([](const pugi::xml_node& n) { return n.type() == pugi::node_pcdata && *n.value(); });
}

// census accumulates counts over every walk of one document; bookmarks holds the names already
// counted, so a name counts once across content and styles.
struct Counter {
    Census census;
    std::set<std::string> bookmarks;
    void Add(const std::string& kind) { ++census[kind]; }

    void Element(const pugi::xml_node& node)
    {
        // type is empty when the node has no field:type attribute; it is read for every node but
        // used only for fieldmarks.
        const std::string name = Name(node);
        const std::string type = node.attribute("field:type").value();
        // A frame can count as several kinds at once, one for each image, text box or object it
        // holds; a frame holding none of them counts as nothing.
        if (name == "draw:frame") {
            if (node.child("draw:image"))
                Add("picture");
            if (node.child("draw:text-box"))
                Add("text box");
            if (node.child("draw:object") || node.child("draw:object-ole"))
                Add("embedded object");
        } else if (kShapes.contains(name)) {
            Add("drawing shape");
            if (HasText(node))
                Add("drawing shape with text");
        } else if (name == "draw:control") {
            Add("form control");
        } else if (name == "field:fieldmark" || name == "field:fieldmark-start") {
            // Matched by suffix, so any type ending in FORMTEXT counts as a text form field; any
            // other type is counted under its own name.
            if (type.ends_with("FORMCHECKBOX"))
                Add("checkbox");
            else if (type.ends_with("FORMTEXT"))
                Add("text form field");
            else if (type.ends_with("FORMDROPDOWN"))
                Add("drop-down form field");
            else
                Add("field kept as a code (" + type + ")");
        } else if (kIndexes.contains(name)) {
            Add("index");
        } else if (name == "text:list-item") {
            // Items, not lists: the office's export starts a new list where it likes (around a
            // paragraph a change emptied, say), and the items are what a reader sees numbered.
            Add("list item");
        } else if (name == "text:section") {
            Add("text section");
        } else if (name == "table:table") {
            Add("table");
        } else if (name == "table:table-cell") {
            Add("table cell");
        } else if (name == "text:h") {
            Add("heading");
        } else if (name == "text:bookmark" || name == "text:bookmark-start") {
            // The office names the bookmarks of form fields "__Fieldmark__..." for
            // itself, and gives a name met twice a " Copy N"; a bookmark is its name.
            std::string bookmark = node.attribute("text:name").value();
            // A name is cut at its first " Copy ", so "Intro Copy 2" counts as "Intro", which is
            // counted once.
            if (const auto copy = bookmark.find(" Copy "); copy != std::string::npos)
                bookmark.erase(copy);
            if (!StartsWith(bookmark, "__Fieldmark__") && bookmarks.insert(bookmark).second)
                Add("bookmark");
        } else if (name == "text:note") {
            // Any note class other than endnote, a missing one included, counts as a footnote.
            Add(std::string(node.attribute("text:note-class").value()) == "endnote" ? "endnote" : "footnote");
        } else if (name == "office:annotation") {
            Add("comment");
        } else if (name == "text:a") {
            Add("hyperlink");
        } else if (StartsWith(name, "text:") && kFields.contains(name.substr(5))) {
            // substr(5) drops "text:", so text:page-count counts as "field page-count"; this test
            // comes last, so text:h, text:a and the other names above are never taken as fields.
            Add("field " + name.substr(5));
        }
    }

    // What a document shows: removed text kept by a tracked deletion (in text:tracked-changes)
    // is no object of it.
    void Walk(const pugi::xml_node& root)
    {
        for (const pugi::xpath_node& found : root.select_nodes(".//*[not(ancestor-or-self::text:tracked-changes)]"))
            Element(found.node());
    }
};

pugi::xml_document Parse(const fs::path& odt, const std::string& part)
{
    // parse_ws_pcdata keeps whitespace-only text nodes, which BodyText needs: in
    // <text:span>a</text:span> <text:span>b</text:span> the space between the spans would
    // otherwise be lost. A part that fails to parse throws runtime_error naming it and the file.
    pugi::xml_document document;
    const std::string xml = testsupport::ReadZipEntry(odt, part);
    if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata))
        throw std::runtime_error("cannot parse " + part + " of " + odt.string());
    return document;
}

// Page styles (master pages) the text uses: those its paragraph and table styles
// name, and the default one the first page has.
void CountPageStyles(const pugi::xml_document& content, const pugi::xml_document& styles, Counter& counter)
{
    // Maps a style name to the master page it names, from automatic styles in content.xml and from
    // styles and automatic styles in styles.xml; a name met again later overwrites the earlier
    // entry.
    std::map<std::string, std::string> masterOf;
    auto collect = [&](const pugi::xml_node& container) {
        for (const pugi::xml_node& style : container.children("style:style"))
            if (const auto master = style.attribute("style:master-page-name"); master && *master.value())
                masterOf[style.attribute("style:name").value()] = master.value();
    };
    collect(content.child("office:document-content").child("office:automatic-styles"));
    collect(styles.child("office:document-styles").child("office:styles"));
    collect(styles.child("office:document-styles").child("office:automatic-styles"));

    // Standard is always taken as used, for the first page; any other master counts only if a
    // paragraph or table style used in the body names it.
    std::set<std::string> used = {"Standard"};
    const pugi::xml_node body = content.child("office:document-content").child("office:body");
    // Each of the two attributes is looked up on its own, and a style that names no master adds
    // nothing.
    for (const pugi::xpath_node& found : body.select_nodes(".//*[@text:style-name or @table:style-name]")) {
        const pugi::xml_node node = found.node();
        for (const char* attribute : {"text:style-name", "table:style-name"})
            if (const auto it = masterOf.find(node.attribute(attribute).value()); it != masterOf.end())
                used.insert(it->second);
    }
    const pugi::xml_node masters = styles.child("office:document-styles").child("office:master-styles");
    for (const pugi::xml_node& master : masters.children("style:master-page")) {
        if (!used.contains(master.attribute("style:name").value()))
            continue;
        counter.Add("page style");
        // A page style with only a first or left header still counts as having a header; the same
        // holds for footers.
        if (master.child("style:header") || master.child("style:header-first") || master.child("style:header-left"))
            counter.Add("page style with a header");
        if (master.child("style:footer") || master.child("style:footer-first") || master.child("style:footer-left"))
            counter.Add("page style with a footer");
    }
}

} // namespace

Census CensusOfOdt(const fs::path& odt)
{
    // styles.xml is needed both for the master pages, whose headers and footers the second walk
    // counts, and for the page styles.
    const pugi::xml_document content = Parse(odt, "content.xml");
    const pugi::xml_document styles = Parse(odt, "styles.xml");
    Counter counter;
    counter.Walk(content.child("office:document-content").child("office:body"));
    counter.Walk(styles.child("office:document-styles").child("office:master-styles"));
    CountPageStyles(content, styles, counter);
    return counter.census;
}

// Returns one .odt path per document, in the given order: an .odt is used where it is, any other
// becomes outDir/<stem>.odt.
std::vector<fs::path> AsOdt(const std::vector<fs::path>& documents, const fs::path& outDir)
{
    const fs::path office = testsupport::OfficeProgram();
    auto target = [&](const fs::path& document) {
        return document.extension() == ".odt" ? document : outDir / document.filename().replace_extension(".odt");
    };
    // One office run for all; the exit status says nothing of single files, what
    // was written does. A document the office cannot read may hang it, so a run
    // has a time limit (`timeout` ends the process group it makes), and what a
    // run left unwritten is tried alone, to name the document that failed.
    auto convert = [&](const std::vector<fs::path>& batch) {
        // timeout sends TERM after 120 s and KILL 5 s later if still needed; the profile in outDir
        // keeps this run apart from any other office profile.
        std::string command
            = "timeout -k 5 120 " + Quoted(office.string()) + " --headless --norestore -env:UserInstallation=file://"
              + (outDir / "census-profile").string() + " --convert-to odt --outdir " + Quoted(outDir.string());
        for (const fs::path& document : batch)
            command += " " + Quoted(document.string());
        [[maybe_unused]] const int status = std::system((command + " >/dev/null 2>&1").c_str());
    };

    std::set<std::string> stems;
    std::vector<fs::path> toConvert;
    for (const fs::path& document : documents) {
        // Outputs are named by stem, so a.doc and a.rtf would both write a.odt; two documents with
        // one stem throw before anything is converted, .odt ones included.
        if (!stems.insert(document.stem().string()).second)
            throw std::logic_error("two documents named " + document.stem().string() + " to convert at once");
        if (document.extension() != ".odt") {
            // A stale output is removed first, so an .odt present afterwards was written by this
            // conversion.
            fs::remove(target(document));
            toConvert.push_back(document);
        }
    }
    if (!toConvert.empty() && !SharedOffice().empty()) {
        ConvertAllInOffice(toConvert, "odt", outDir);
    } else if (!toConvert.empty()) {
        if (office.empty())
            throw std::runtime_error("no LibreOffice to read the documents with");
        convert(toConvert);
        // Retries one by one only after a batch of two or more; a single document has already had
        // a run of its own.
        if (toConvert.size() > 1)
            for (const fs::path& document : toConvert)
                if (!fs::exists(target(document)))
                    convert({document});
    }
    std::vector<fs::path> odts;
    for (const fs::path& document : documents) {
        // Any document still without its .odt throws, naming the first such in the given order.
        if (!fs::exists(target(document)))
            throw std::runtime_error("the office's command line could not open " + document.filename().string()
                                     + " (or took over 120 s)");
        odts.push_back(target(document));
    }
    return odts;
}

// Censuses come in the order of documents; a document that cannot be converted throws before any
// census is taken.
std::vector<Census> TakeCensus(const std::vector<fs::path>& documents, const fs::path& outDir)
{
    std::vector<Census> censuses;
    for (const fs::path& odt : AsOdt(documents, outDir))
        censuses.push_back(CensusOfOdt(odt));
    return censuses;
}

std::u16string BodyText(const fs::path& odt)
{
    const pugi::xml_document content = Parse(odt, "content.xml");
    std::string text;
    // inCell becomes true below any table:table-cell and stays true for everything inside it, so
    // paragraphs there end in \a instead of \n.
    std::function<void(const pugi::xml_node&, bool)> add = [&](const pugi::xml_node& node, bool inCell) {
        for (const pugi::xml_node& child : node.children()) {
            if (child.type() == pugi::node_pcdata) {
                text += child.value();
                continue;
            }
            // Notes, comments, drawing elements and the fields in kFields are skipped with all
            // their text; any other element is walked for its text.
            const std::string name = Name(child);
            // text:s stands for text:c spaces, one when the attribute is missing or below 1;
            // text:c="3" gives three.
            if (name == "text:s")
                text.append(std::max(1, child.attribute("text:c").as_int(1)), ' ');
            else if (name == "text:tab")
                text += '\t';
            else if (name == "text:line-break")
                text += '\v';
            else if (name != "text:note" && name != "office:annotation" && !StartsWith(name, "draw:")
                     && !(StartsWith(name, "text:") && kFields.contains(name.substr(5))))
                add(child, inCell || name == "table:table-cell");
            // The end mark follows the paragraph's own text, so a body heading "Title" gives
            // "Title\n".
            if (name == "text:p" || name == "text:h")
                text += inCell ? '\a' : '\n';
        }
    };
    add(content.child("office:document-content").child("office:body").child("office:text"), false);
    // pugixml gives UTF-8, which QString converts to UTF-16.
    return QString::fromStdString(text).toStdU16String();
}

std::string LostKinds(const Census& before, const Census& after, const std::vector<std::string>& ignored)
{
    // Kinds from both censuses are merged into a sorted set, and a kind missing from one counts as
    // zero there. An empty result means no kind outside ignored changed; a lost picture gives
    // "picture: 2 before, 1 after".
    std::set<std::string> kinds;
    for (const auto& [kind, count] : before)
        kinds.insert(kind);
    for (const auto& [kind, count] : after)
        kinds.insert(kind);
    std::ostringstream lines;
    for (const std::string& kind : kinds) {
        if (std::find(ignored.begin(), ignored.end(), kind) != ignored.end())
            continue;
        const auto b = before.find(kind);
        const auto a = after.find(kind);
        const int was = b == before.end() ? 0 : b->second;
        const int is = a == after.end() ? 0 : a->second;
        if (was != is)
            lines << kind << ": " << was << " before, " << is << " after\n";
    }
    return lines.str();
}

std::string Describe(const Census& census)
{
    std::ostringstream text;
    // Gives kind and count pairs such as "table 1; table cell 4; ", in the census's own order.
    for (const auto& [kind, count] : census)
        text << kind << " " << count << "; ";
    return text.str();
}

std::vector<std::string> KindsTheChangeAlters(const std::string& change)
{
    // Lists kinds a change alters by design, to pass to LostKinds as ignored; a change not named
    // here gets none.
    if (change == "RemoveBlankLines")
        return {"heading", "list item"};
    // A line change types its x into the page's header and footer, making those that are not there.
    if (change == "AddToBeginningOfEachLine" || change == "AddToEndOfEachLine")
        return {"page style with a header", "page style with a footer"};
    return {};
}

int EmptyParagraphs(const std::u16string& text)
{
    int empty = 0;
    std::size_t start = 0;
    // Only text ended by \r counts as a paragraph, and text after the last \r is ignored.
    // u"a\r\r\a\rb" has segments "a", "" and "\a", of which the last two count, so the result is
    // 2.
    for (std::size_t end = text.find(u'\r'); end != std::u16string::npos; end = text.find(u'\r', start)) {
        std::size_t from = start;
        while (from < end && text[from] == 7) // the cell or row end before
            ++from;
        if (from == end)
            ++empty;
        start = end + 1;
    }
    return empty;
}

} // namespace officetest
