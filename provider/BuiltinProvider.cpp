#include "provider/BuiltinProvider.h"

#include "docx/Engine.h"
#include "odf/Engine.h"
#include "rtf/Engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstring>
#include <optional>

#include <unistd.h>

namespace provider {

namespace {

// Seen from outside, the user's word processor can only tell its name.
class RunningWordProcessor : public word::Application {
public:
    std::shared_ptr<word::Documents> Documents() override { Refuse(); }
    std::shared_ptr<word::Document> ActiveDocument() override { Refuse(); }
    std::shared_ptr<word::Window> ActiveWindow() override { Refuse(); }
    std::shared_ptr<word::Selection> Selection() override { Refuse(); }
    std::u16string Name() override { return u"Microsoft Word"; }
    void Quit() override { Refuse(); }

private:
    [[noreturn]] static void Refuse()
    {
        throw word::Error("The word processor that is already running cannot be driven from here.");
    }
};

// Nothing when the file cannot be read: a process may end at any moment while its
// folder is read, and its files then go with it.
std::optional<QByteArray> ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(4096);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Still running when its state was read last: not ended and waiting to be reaped
// (Z, X), nor gone.
bool StillRunning(const QString& dir)
{
    const std::optional<QByteArray> stat = ReadSmallFile(dir + QStringLiteral("/stat"));
    if (!stat)
        return false;
    const qsizetype close = stat->lastIndexOf(')');
    if (close < 0 || close + 2 >= stat->size())
        return false;
    const char state = stat->at(close + 2);
    return state != 'Z' && state != 'X';
}

QString BaseName(const QString& program)
{
    const qsizetype cut = std::max(program.lastIndexOf(QLatin1Char('/')), program.lastIndexOf(QLatin1Char('\\')));
    return program.mid(cut + 1);
}

// The profile an office started without -env:UserInstallation uses.
QString DefaultOfficeProfile()
{
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/libreoffice"));
}

// Whether an office's command line shows a window the user could see and close: not
// one without a window (a converter, a server for another program), nor one working
// in another program's private profile (as the offices of any other quillmend run do).
bool OfficeWithWindow(const QList<QByteArray>& arguments)
{
    static const char* const kWithoutWindow[] = {"headless", "invisible", "convert-to", "print-to-file", "cat"};
    for (const QByteArray& raw : arguments.mid(1)) {
        QByteArray argument = raw;
        if (argument.startsWith("-env:UserInstallation=")) {
            const QString url
                = QString::fromUtf8(argument.mid(static_cast<qsizetype>(std::strlen("-env:UserInstallation="))));
            const QString profile = QDir::cleanPath(QUrl(url).isLocalFile() ? QUrl(url).toLocalFile() : url);
            const QString standard = DefaultOfficeProfile();
            if (profile != standard && !profile.startsWith(standard + QLatin1Char('/')))
                return false;
            continue;
        }
        while (argument.startsWith('-'))
            argument.remove(0, 1);
        if (const qsizetype equals = argument.indexOf('='); equals >= 0)
            argument.truncate(equals);
        for (const char* option : kWithoutWindow)
            if (argument == option)
                return false;
    }
    return true;
}

} // namespace

bool IsWordProcessorProgram(const QString& program)
{
    const QString name = BaseName(program.trimmed()).toLower();
    return name == QLatin1String("soffice") || name == QLatin1String("soffice.bin")
           || name == QLatin1String("winword.exe") || name == QLatin1String("winword");
}

BuiltinProvider::BuiltinProvider(QString processRoot, EngineSettings settings)
    : m_processRoot(std::move(processRoot))
    , m_settings(settings)
{
}

std::shared_ptr<word::Application> BuiltinProvider::CreateObject()
{
    return CreateBuiltinApplication(m_settings);
}

namespace {

// The engines' own budget check counts every change at its costliest: the front that
// runs the documents admits each by the estimate of the change at hand (MemoryEstimate.h)
// before it is opened, so they are given none.
stories::Limits LimitsOf(const EngineSettings& settings)
{
    stories::Limits limits;
    limits.stop = settings.stop;
    limits.committer = settings.committer;
    limits.witness = settings.witness;
    return limits;
}

} // namespace

std::shared_ptr<word::Application> CreateBuiltinApplication(const EngineSettings& settings)
{
    auto app = docx::CreateApplication(LimitsOf(settings));
    if (!app)
        throw word::Error("The document engine could not be started.");
    return app;
}

std::shared_ptr<word::Application> CreateOpenDocumentApplication(const EngineSettings& settings)
{
    return odf::CreateApplication(LimitsOf(settings));
}

std::shared_ptr<word::Application> CreateRtfApplication(const EngineSettings& settings)
{
    return rtf::CreateApplication(LimitsOf(settings));
}

std::shared_ptr<word::Application> BuiltinProvider::GetObject()
{
    if (!WordProcessorRunning())
        throw word::Error("No word processor is running.");
    return std::make_shared<RunningWordProcessor>();
}

bool BuiltinProvider::WordProcessorRunning() const
{
    const QDir root(m_processRoot);
    const uint user = static_cast<uint>(::getuid());
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString dir = root.filePath(entry);
        if (QFileInfo(dir).ownerId() != user)
            continue;
        const std::optional<QByteArray> comm = ReadSmallFile(dir + QStringLiteral("/comm"));
        const std::optional<QByteArray> cmdline = ReadSmallFile(dir + QStringLiteral("/cmdline"));
        // An office that is exiting has let go of its memory, and with it of its command
        // line; one half way through starting has none yet. Neither holds a window.
        if (!comm || !cmdline || cmdline->count('\0') == cmdline->size())
            continue;
        // Read last, so that a process gone while the others were read is not counted.
        if (!StillRunning(dir))
            continue;
        const QList<QByteArray> arguments = cmdline->split('\0');
        const QString first = QString::fromUtf8(arguments.value(0));
        if ((IsWordProcessorProgram(QString::fromUtf8(*comm)) || IsWordProcessorProgram(first))
            && OfficeWithWindow(arguments))
            return true;
    }
    return false;
}

} // namespace provider
