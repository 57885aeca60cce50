#include "doclist/Handlers.h"

#include "doclist/DocumentList.h"

// Minimal handlers until the full behaviour lands.
namespace doclist {

void PushButton1_Click(DocumentList& list, DocListHost& host)
{
    if (!host.IsBusy())
        list.clear();
}

void PushButton3_Click(DocumentList&, DocListHost&) {}
void PushButton6_Click(DocumentList&, DocListHost&) {}

} // namespace doclist
