#pragma once

// The documents Quillmend changes, as the window's lists and both programs' helps name
// them: Word's packages, RTF and OpenDocument text through the built-in engines; Word
// 97-2003, templates too, through LibreOffice.

#include <QString>
#include <QStringList>

namespace core {

// Every extension of them, with its dot: ".docx" ... ".ott".
QStringList ChangedDocumentExtensions();

// The open dialog's filter that shows them all ("... (*.doc* *.dot* *.rtf *.odt *.ott)").
QString ChangedDocumentsFilter();

// The same for the folder prompt: extensions separated by ";" (ExtensionPattern), each of
// three letters also taking the longer ones it begins, as "doc" takes ".docx".
QString ChangedDocumentsPromptAnswer();

} // namespace core
