#pragma once

// The click handlers of the document list's buttons.

#include "doclist/DocListHost.h"

#include <QStringList>

namespace doclist {

class DocumentList;

void PushButton1_Click(DocumentList& list, DocListHost& host); // "Clear List"
void PushButton3_Click(DocumentList& list, DocListHost& host); // "Add Word File(s)"
void PushButton6_Click(DocumentList& list, DocListHost& host); // "Add All Word File(s) In Folder"

// Room for the open dialog's result in its multiple-selection form.
inline constexpr qsizetype kOpenDialogResultRoom = 30000;
// That form: one file as its full path; several as the folder, then a NUL and a
// name for each.
QString JoinedOpenDialogResult(const QStringList& files);

} // namespace doclist
