// SPDX-License-Identifier: GPL-3.0-or-later
// One very large document changed in the window (offscreen, Qt's own dialogs
// answered as a user would) and by quillmend-batch, the same operation on the
// same bytes: wall time of each and their ratio.
//
//   window_bench [paragraphs] [rounds]     (default 150000 paragraphs, 3 rounds)
//
// The window's figure runs from the click on "Start Changing" to the "Done."
// box; the command line's is the whole process. Best of the rounds, interleaved.

#include "core/SettingsStore.h"
#include "doclist/DocumentList.h"
#include "provider/RoutingProvider.h"
#include "shell/Form1.h"
#include "shell/QtModalUi.h"
#include "tests/support/DocxWriter.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

QString Str(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

void WriteLongDocument(const fs::path& path, int paragraphs)
{
    testsupport::DocxSpec spec;
    spec.body.reserve(static_cast<std::size_t>(paragraphs) * 80);
    for (int i = 0; i < paragraphs; ++i)
        spec.body += "<w:p><w:r><w:t xml:space=\"preserve\">Line " + std::to_string(i)
                     + " of a long document, with  some words.</w:t></w:r></w:p>";
    spec.header = testsupport::Para("Header text");
    spec.footer = testsupport::Para("Footer text");
    testsupport::WriteDocx(path, spec);
}

// Seconds from the click to the "Done." box, the prompt answered with "x".
double WindowRun(const fs::path& document, const fs::path& work)
{
    shell::QtModalUi ui;
    core::SettingsStore store(Str(work / "store.ini"));
    provider::RoutingProvider provider;
    shell::Form1 form(shell::Form1Dependencies{ui, store, provider, Str(work / "program"), operations::Catalogue(),
                                               [&provider] { provider.EndOffices(); }});
    ui.SetOwner(&form);
    if (!form.Form_Load())
        return -1;
    form.show();
    form.List().AddEntry(Str(document));
    auto* chooser = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
    chooser->setCurrentIndex(chooser->findText(QStringLiteral("Add x to end of each line in Word document(s)")));
    if (chooser->currentIndex() < 0)
        return -1;

    QElapsedTimer clock;
    double seconds = -1;
    QTimer answerer;
    answerer.setInterval(2);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            input->setTextValue(QStringLiteral("x"));
            input->accept();
            clock.restart(); // the time a user takes to answer is not the program's
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            if (box->text() != QStringLiteral("Done."))
                std::fprintf(stderr, "window: %s\n", qPrintable(box->text()));
            box->accept();
        }
    });
    answerer.start();
    clock.start();
    form.findChild<QPushButton*>(QStringLiteral("PushButton7"))->click();
    while (seconds < 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return seconds;
}

double CommandLineRun(const fs::path& document)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(QStringLiteral(QUILLMEND_BATCH),
                  {QStringLiteral("--operation"), QStringLiteral("add-line-end"), QStringLiteral("--text"),
                   QStringLiteral("x"), QStringLiteral("--ext"), QStringLiteral("docx"), Str(document)});
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "quillmend-batch: %s\n", process.readAllStandardError().constData());
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int paragraphs = argc > 1 ? std::stoi(argv[1]) : 150000;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;

    testsupport::TempDir dir;
    const fs::path source = dir / "long.docx";
    WriteLongDocument(source, paragraphs);
    const fs::path document = dir / "work.docx";
    double window = 1e30;
    double line = 1e30;
    for (int round = 0; round < rounds; ++round) {
        fs::copy_file(source, document, fs::copy_options::overwrite_existing);
        window = std::min(window, WindowRun(document, dir.path()));
        fs::copy_file(source, document, fs::copy_options::overwrite_existing);
        line = std::min(line, CommandLineRun(document));
    }
    std::printf("\"Add x to end of each line\", %d paragraphs, %.1f MB file, best of %d\n", paragraphs,
                static_cast<double>(fs::file_size(source)) / 1e6, rounds);
    std::printf("%-16s %10s\n", "", "seconds");
    std::printf("%-16s %10.2f\n", "window", window);
    std::printf("%-16s %10.2f\n", "quillmend-batch", line);
    std::printf("%-16s %10.2f\n", "window / batch", window / line);
    return 0;
}
