#pragma once

// The sample documents beside the program: recorded once, loaded on request.

#include <QString>

namespace doclist {
class DocumentList;
struct DocListHost;
} // namespace doclist
namespace core {
class SettingsStore;
}

namespace shell {

inline constexpr auto kSnapshotKey = "Snapshot";
inline constexpr auto kSampleScrambleKey = "vantrope";

// Records the full paths of the files in the program folder's "Samples" folder,
// joined by "|" and scrambled, as "Snapshot" (empty when there are none).
void RecordSampleFiles(core::SettingsStore& settings, const QString& programFolder);
// Appends every recorded sample that exists and is not listed yet, then offers to
// open the samples folder.
void LoadSampleFiles(doclist::DocumentList& list, doclist::DocListHost& host);
// Click on "Load Sample/Example Files": statement 100 calls LoadSampleFiles under the report.
void PushButton2_Click(doclist::DocumentList& list, doclist::DocListHost& host);

// True when an entry's text equals the path exactly.
bool IsInDocumentList(const doclist::DocumentList& list, const QString& path);

// Byte-wise shift of the text's UTF-8 form by the key's letters; the result holds
// one character (code 1 to 255) per byte, so any path survives the round trip.
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);

} // namespace shell
