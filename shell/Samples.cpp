#include "shell/Samples.h"

// Placeholders until the sample files land.
namespace shell {

void RecordSampleFiles(SettingsStore&, const QString&) {}
void LoadSampleFiles(doclist::DocumentList&, doclist::DocListHost&) {}
void PushButton2_Click(doclist::DocumentList&, doclist::DocListHost&) {}
QString ScrambleText(const QString& text, const QString&) { return text; }
QString UnscrambleText(const QString& text, const QString&) { return text; }

} // namespace shell
