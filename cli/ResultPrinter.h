#pragma once

// Prints one line per document as it finishes and the summary at the end, as
// text or as one JSON object per line; draws a progress bar on standard error
// when that is a terminal. Safe to call from several workers.

#include "cli/DocumentOutcome.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

namespace cli {

class ResultPrinter {
public:
    ResultPrinter(std::FILE* out, std::FILE* err, bool json, bool progressBar);

    // A rules run: the skipped matches are counted, and with lines (from --rules) the
    // replacements of each rule, which the summary gives with the rule's line.
    void ReportRules(bool rulesRun, std::vector<int> lines);
    void Start(int total);
    void Print(const DocumentOutcome& outcome);
    // Prints a line on standard error (clearing the progress bar first).
    void Note(const QString& text);
    // Prints the summary (clearing the progress bar first) and answers it.
    RunSummary Finish(bool dryRun, const char* interruptedBy = nullptr, int notStarted = 0);
    // Told when standard output is a pipe nobody reads any more.
    void OnBrokenOutput(std::function<void()> react) { m_onBrokenOutput = std::move(react); }

private:
    bool PrintLocked(const DocumentOutcome& outcome);
    void DrawBar();
    void ClearBar();

    std::mutex m_mutex;
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_json;
    bool m_progressBar;
    bool m_barShown = false;
    int m_total = 0;
    RunSummary m_summary;
    QElapsedTimer m_timer;
    std::function<void()> m_onBrokenOutput;
};

QString OutcomeLine(const DocumentOutcome& outcome, bool json);
// Text for a terminal or a line-by-line reader: line breaks, tabs and other control
// characters, and the characters that reorder the text after them, as escapes (\n,
// \r, \t, \x01, \u{202E}). A name's backslashes are doubled, so that it reads back
// one way only; bytes that are not UTF-8 are left for the caller to show.
QString Escaped(const QString& text, bool name);
QString SummaryLine(const RunSummary& summary, bool json);

} // namespace cli
