#pragma once

// The automation objects of a built-in engine (application, documents, document,
// ranges and their Find, paragraphs, frames, tables, story ranges, the window's
// view and selection) over a document model that the engine of each file format
// gives: the model says what a range stands for and does the work, these objects
// are what the routines hold and call. Every member that reaches the model runs
// inside Guarded, so that only word::Error leaves the engine.

#include "automation/WordAutomation.h"
#include "stories/StoryText.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stories {

// Runs work; what it throws leaves as word::Error: the engine's own text, or naming
// the document (name: as messages quote it) for running out of memory and the rest.
template <class F>
auto Guarded(const std::string& name, F&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const word::Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw word::Error("There is not enough memory to work on " + name + ".", word::ErrorKind::Memory);
    } catch (const std::exception& e) {
        throw word::Error(name + ": " + e.what());
    }
}

// A table of a range (Range.Tables(n)).
class TableTarget {
public:
    virtual ~TableTarget() = default;
    virtual bool Wraps() = 0; // Rows.WrapAroundText
    virtual void SetWraps(bool wrap) = 0;
};

// What a range stands for in the model: a story, a paragraph, a frame's text. It finds
// its place again after edits that may have replaced what it held, and throws
// word::Error naming the document when that place no longer exists.
class RangeTarget {
public:
    virtual ~RangeTarget() = default;
    virtual std::u16string Text() = 0;
    virtual void SetText(const std::u16string& text) = 0;
    // Finds its place; the search of an empty text then answers 0 without searching.
    virtual void Check() {}
    virtual int ReplaceAll(const FindRequest& request, FindReport& report) = 0;
    // Whether the request finds anything, the document left as it is.
    virtual bool Finds(const FindRequest& request, FindReport& report) = 0;
    virtual bool InTable() = 0; // Information(wdWithInTable)
    virtual std::vector<std::shared_ptr<TableTarget>> Tables() = 0;
    virtual int StoryType() = 0;
    // The next range of the same story type (NextStoryRange), or nullptr.
    virtual std::shared_ptr<RangeTarget> NextStory() = 0;
};

class FrameTarget {
public:
    virtual ~FrameTarget() = default;
    virtual std::shared_ptr<RangeTarget> Range() = 0;
    virtual void Delete() = 0;
};

// One open document of an engine.
class Model {
public:
    virtual ~Model() = default;
    virtual std::string DisplayName() const = 0; // the file name in quotes, for messages
    virtual std::u16string Name() = 0;
    virtual int ProtectionType() = 0;
    virtual void Unprotect() = 0;

    // The story types present, in Word's numbering, and the first story of one.
    virtual std::vector<int> StoryTypesPresent() = 0;
    virtual std::shared_ptr<RangeTarget> Story(int type) = 0;
    // The main story's paragraphs and frames, 0-based.
    virtual int ParagraphCount() = 0;
    virtual std::shared_ptr<RangeTarget> Paragraph(int index) = 0;
    virtual int FrameCount() = 0;
    virtual std::shared_ptr<FrameTarget> Frame(int index) = 0;

    // The story a seek view shows (0: the main text; word::wdSeek... and 1-6 as Word numbers
    // them); nullptr for a header or footer that does not exist.
    virtual std::shared_ptr<RangeTarget> Shown(int seek) = 0;
    // Makes that header or footer, for typing into it.
    virtual std::shared_ptr<RangeTarget> MakeShown(int seek) = 0;

    virtual files::PendingSave SaveAs(const std::filesystem::path& path) = 0;
    virtual bool TrackRevisions() = 0;
    virtual void SetTrackRevisions(bool on) = 0;
    virtual void SetAuthor(const std::u16string& name) = 0; // who signs the revisions
};

struct ModelSource {
    std::function<std::shared_ptr<Model>(const std::filesystem::path&)> open;
    std::function<std::shared_ptr<Model>()> blank; // Documents.Add; none: refused
};

// A new instance standing for one Word application; it holds at most one document.
std::shared_ptr<word::Application> CreateApplication(ModelSource source);

// "No such member" as the collections say it.
[[noreturn]] void NoSuchMember();

} // namespace stories
