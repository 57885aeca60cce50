#include "cli/Usage.h"

#include "cli/OptionValues.h"
#include "operations/Catalogue.h"
#include "provider/MemoryEstimate.h"

#include <QStringList>

namespace cli {

namespace {

QString UsageLines()
{
    // One program name per line, so that man pages made from this keep each form whole.
    return QStringLiteral("Usage: quillmend-batch --operation NAME [OPTION...] PATH...\n"
                          "  or:  quillmend-batch --operation NAME [OPTION...] --files-from FILE [PATH...]\n"
                          "  or:  quillmend-batch --operation replace --rules FILE [OPTION...] PATH...\n"
                          "  or:  quillmend-batch --undo JOURNAL [--json]\n");
}

} // namespace

QString OperationNames()
{
    QStringList names;
    for (const auto& entry : operations::Catalogue()) {
        if (entry.cliName)
            names << QString::fromLatin1(entry.cliName);
    }
    QString text;
    qsizetype lineLength = 0;
    for (const QString& name : names) {
        if (!text.isEmpty()) {
            text += QLatin1Char(',');
            if (lineLength + name.size() + 2 > 70) {
                text += QStringLiteral("\n                     ");
                lineLength = 0;
            } else {
                text += QLatin1Char(' ');
            }
        }
        text += name;
        lineLength += name.size() + 2;
    }
    return text;
}

QString ShortUsageText()
{
    return UsageLines() + QStringLiteral("Run quillmend-batch --help for the operations and options.\n");
}

QString UsageText()
{
    return UsageLines()
           + QStringLiteral(
                 "\n"
                 "Applies one text change to every document given: Word documents (.docx, .docm, .dotx,\n"
                 ".dotm), RTF (.rtf) and OpenDocument text (.odt, .ott) by Quillmend's own engines; Word\n"
                 "97-2003 (.doc, .dot) through LibreOffice. A folder is walked with all folders\n"
                 "below it, taking the files whose extension matches --ext (default \"doc\", * for all).\n"
                 "\n"
                 "  --operation NAME   one of: %1\n"
                 "  --find Y           the text to find (add-before, add-after, remove-text, replace)\n"
                 "  --text X           the text to add or to put in (add-line-start, add-line-end,\n"
                 "                     add-before, add-after, replace)\n"
                 "  --rules FILE       with replace, instead of --find and --text: the replacements listed\n"
                 "                     in FILE, one a line, the text to find and its replacement\n"
                 "                     separated by a tab; applied in order, each document opened and\n"
                 "                     saved once\n"
                 "  --regex            with replace: the texts to find are regular expressions (Perl\n"
                 "                     syntax); a replacement may use $1 to $9 and $&\n"
                 "  --show             with replace: list every match with the text around it and what\n"
                 "                     it becomes (with --dry-run: what would change)\n"
                 "  --show-max N       list at most N matches a document (default 20)\n"
                 "  --stories LIST     the parts to change (default all), a comma-separated list of:\n"
                 "                     body, header, footer\n"
                 "  --ext EXT          extension of the files taken from folders (default doc, which also\n"
                 "                     takes .docx); several separated by ;, such as doc;dot;rtf;odt;ott\n"
                 "                     for every format Quillmend changes\n"
                 "  --jobs N           documents changed at the same time (default: number of cores)\n"
                 "  --max-memory SIZE  memory the documents being changed may take together, such as 800M or\n"
                 "                     4G (default: a quarter of this machine's, %2); a document estimated to\n"
                 "                     need more fails before it is read, others wait until there is room\n"
                 "  --dry-run          count what would change, write nothing\n"
                 "  --backup-dir DIR   copy each original into DIR before it is changed\n"
                 "  --journal PATH     record every document read and written in PATH, and keep the\n"
                 "                     originals beside it (or point at --backup-dir's copies); run the\n"
                 "                     same command again with the same journal and each document is\n"
                 "                     changed at most once; with --shard, PATH is a folder holding one\n"
                 "                     journal per shard\n"
                 "  --undo JOURNAL     put back the originals of the run JOURNAL recorded (a file, or a\n"
                 "                     folder of shard journals), where the documents are still what it\n"
                 "                     wrote; a document changed since is reported and left alone\n"
                 "  --follow-links     a folder walk also enters links to folders\n"
                 "  --json             one JSON object per line instead of text\n"
                 "  --track-changes MODE\n"
                 "                     record the changes as revisions (tracked changes), MODE one of:\n"
                 "                     auto, on, off (auto, the default: where the document itself tracks\n"
                 "                     changes; on: in every document; off: in none); the document's own\n"
                 "                     Track Changes setting stays as it was\n"
                 "  --author NAME      the name revisions are signed with (default: the user's full name)\n"
                 "  --engine NAME      what changes a document: auto (default) sends .doc and .dot to\n"
                 "                     LibreOffice and the rest (.docx, .odt, .rtf) to the built-in engines;\n"
                 "                     builtin sends every document to the built-in engines, libreoffice\n"
                 "                     every document to LibreOffice\n"
                 "  --time-limit S     seconds LibreOffice may spend on one document before it is stopped and\n"
                 "                     the document fails (default 300)\n"
                 "  --files-from FILE  also take the paths listed in FILE, one per line; - reads them\n"
                 "                     from standard input\n"
                 "  -0, --null         the --files-from lists end each path with a NUL character instead\n"
                 "  --shard K/N        take only shard K of N: the documents whose path hashes to K, so\n"
                 "                     that N runs over the same paths share the documents out exactly\n"
                 "  --version          print the version and exit\n"
                 "  -h, --help         print this help and exit\n"
                 "\n"
                 "Exit status: 0 when no document failed, 1 when any failed, 2 for a usage error;\n"
                 "128 + the signal's number when SIGTERM, SIGINT or SIGHUP ended the run early (the\n"
                 "documents being saved were finished or left as they were, no others were started).\n")
                 .arg(OperationNames(), QString::fromStdString(provider::MemorySize(DefaultMaxMemory())));
}

} // namespace cli
