#pragma once

// The sample documents beside the program: recorded once, loaded on request.

#include <QString>

namespace doclist {
class DocumentList;
struct DocListHost;
}
namespace shell {

class SettingsStore;

void RecordSampleFiles(SettingsStore& settings, const QString& programFolder);
void LoadSampleFiles(doclist::DocumentList& list, doclist::DocListHost& host);
// Click on "Load Sample/Example Files": statement 100 calls LoadSampleFiles under the report.
void PushButton2_Click(doclist::DocumentList& list, doclist::DocListHost& host);

QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);

} // namespace shell
