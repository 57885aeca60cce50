#pragma once

// Prints one line per document as it finishes and the summary at the end, as
// text or as one JSON object per line; draws a progress bar on standard error
// when that is a terminal. Safe to call from several workers.

#include "cli/DocumentOutcome.h"

#include <QElapsedTimer>

#include <cstdio>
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
    // Prints the summary (clearing the progress bar first) and answers it.
    RunSummary Finish(bool dryRun);

private:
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
};

QString OutcomeLine(const DocumentOutcome& outcome, bool json);
QString SummaryLine(const RunSummary& summary, bool json);

} // namespace cli
