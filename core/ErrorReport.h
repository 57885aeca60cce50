#pragma once

// The common error report and the statement-numbered way of going on after a
// failure. A reporting procedure runs its statements through a Procedure: a
// failing statement is reported with the procedure's location text and the
// statement's number, and the procedure goes on with the next one. A failure in
// a routine without a report of its own is simply thrown; it reaches the
// caller's Procedure and is reported with the caller's statement number.
//
//   core::Procedure proc(reporter, core::LocationText("Module", "Name"));
//   proc.Do(100, [&] { ... });                       // reported at 100, then on to 102
//   if (proc.Test(102, [&] { return a == b; })) ...   // a failed test counts as passed
//   proc.For(104, 1, [&] { return list.Count(); }, 120, [&](int i) {
//       proc.Do(106, [&] { ... });
//       return true;                                  // false leaves the loop
//   });

#include <QString>

#include <functional>
#include <optional>

namespace core {

class ModalUi;

inline constexpr const char* kSupportAddress = "support@quillmend.org";

// The location text that names a reporting procedure: "in " + project tag +
// "2021/08/31." + module + "." + procedure + one blank.
QString LocationText(const QString& module, const QString& procedure,
                     const QString& projectTag = QStringLiteral("Kestrine"));

// The report's text: description, CR LF, location, "at line ", number, CR CR, plea.
QString ErrorReportText(const QString& description, const QString& location, int statement);

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void Report(const QString& location, int statement, const QString& description) = 0;
};

// Shows the report as a modal warning box captioned "Application Error", OK only.
class MessageBoxReporter : public ErrorReporter {
public:
    explicit MessageBoxReporter(ModalUi& ui) : m_ui(ui) {}
    void Report(const QString& location, int statement, const QString& description) override;

private:
    ModalUi& m_ui;
};

// The description of the exception being handled (call only inside a catch).
QString CurrentFailureDescription();

class Procedure {
public:
    Procedure(ErrorReporter& reporter, QString location) : m_reporter(reporter), m_location(std::move(location)) {}

    // A plain statement. Answers whether it succeeded.
    bool Do(int statement, const std::function<void()>& body);
    // A test: a failed test counts as passed.
    bool Test(int statement, const std::function<bool()>& test);
    // A statement that yields a value; nullopt after a reported failure.
    template <typename T>
    std::optional<T> Get(int statement, const std::function<T()>& body)
    {
        std::optional<T> result;
        Do(statement, [&] { result = body(); });
        return result;
    }

    // A counted loop from `first` to the bound that `last` gives, read once. A failure
    // reading the bound is reported at `statement` and the body still runs, once, for
    // `first`. The body answers whether to go on. A failed step to the next pass
    // (reported at `nextStatement`) ends the loop.
    void For(int statement, int first, const std::function<int()>& last, int nextStatement,
             const std::function<bool(int)>& body);

    const QString& Location() const { return m_location; }
    ErrorReporter& Reporter() { return m_reporter; }

private:
    ErrorReporter& m_reporter;
    QString m_location;
};

// A procedure that passes over every failure without a message.
class SilentReporter : public ErrorReporter {
public:
    void Report(const QString&, int, const QString&) override {}
};

} // namespace core
