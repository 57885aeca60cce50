#include "core/DocumentFormats.h"

namespace core {

QStringList ChangedDocumentExtensions()
{
    return {QStringLiteral(".docx"), QStringLiteral(".docm"), QStringLiteral(".dotx"),
            QStringLiteral(".dotm"), QStringLiteral(".doc"),  QStringLiteral(".dot"),
            QStringLiteral(".rtf"),  QStringLiteral(".odt"),  QStringLiteral(".ott")};
}

QString ChangedDocumentsFilter()
{
    return QStringLiteral("Word, RTF and OpenDocument Documents (*.doc* *.dot* *.rtf *.odt *.ott)");
}

QString ChangedDocumentsPromptAnswer()
{
    return QStringLiteral("doc;dot;rtf;odt;ott");
}

} // namespace core
