#pragma once

// The click handlers of the document list's buttons.

#include "doclist/DocListHost.h"

namespace doclist {

class DocumentList;

void PushButton1_Click(DocumentList& list, DocListHost& host); // "Clear List"
void PushButton3_Click(DocumentList& list, DocListHost& host); // "Add Word File(s)"
void PushButton6_Click(DocumentList& list, DocListHost& host); // "Add All Word File(s) In Folder"

} // namespace doclist
