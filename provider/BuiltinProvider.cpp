#include "provider/BuiltinProvider.h"

#include "docx/Engine.h"
#include "files/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QByteArray ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

bool Ended(const QString& dir)
{
    const QByteArray stat = ReadSmallFile(dir + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

QString BaseName(const QString& program)
{
    const qsizetype cut = std::max(program.lastIndexOf(QLatin1Char('/')), program.lastIndexOf(QLatin1Char('\\')));
    return program.mid(cut + 1);
}

} // namespace

bool IsWordProcessorProgram(const QString& program)
{
    const QString name = BaseName(program.trimmed()).toLower();
    return name == QLatin1String("soffice") || name == QLatin1String("soffice.bin")
        || name == QLatin1String("winword.exe") || name == QLatin1String("winword");
}

BuiltinProvider::BuiltinProvider(QString processRoot, EngineSettings settings)
    : m_processRoot(std::move(processRoot)), m_settings(settings)
{
}

std::shared_ptr<word::Application> BuiltinProvider::CreateObject()
{
    return CreateBuiltinApplication(m_settings);
}

std::shared_ptr<word::Application> CreateBuiltinApplication(const EngineSettings& settings)
{
    docx::Limits limits;
    limits.memoryBudget = settings.memoryBudget;
    limits.stop = settings.stop;
    limits.committer = settings.committer;
    auto app = docx::CreateApplication(limits);
    if (!app)
        throw word::Error("The document engine could not be started.");
    return app;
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
        const QString comm = QString::fromUtf8(ReadSmallFile(dir + QStringLiteral("/comm")));
        const QByteArray cmdline = ReadSmallFile(dir + QStringLiteral("/cmdline"));
        const QString first = QString::fromUtf8(cmdline.left(cmdline.indexOf('\0')));
        // The offices this program starts for its own work have a profile of ours;
        // a process that has ended but was not yet reaped runs nothing.
        if (cmdline.contains("quillmend-office-") || Ended(dir))
            continue;
        if (IsWordProcessorProgram(comm) || IsWordProcessorProgram(first))
            return true;
    }
    return false;
}

} // namespace provider

namespace provider {

std::uint64_t EstimatedMemory(const QString& path)
{
    return docx::EstimatedMemory(files::PathOfText(path.toStdU16String()));
}

} // namespace provider
