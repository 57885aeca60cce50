#include "cli/JournalFormat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

namespace {

constexpr const char* kFormatKey = "quillmend-journal";
constexpr std::size_t kHeaderLimit = 4u << 20;
constexpr std::size_t kLineLimit = 64u << 10;

QString Shown(const QJsonValue& value)
{
    if (value.isUndefined())
        return QStringLiteral("not given");
    if (value.isString())
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    if (value.isObject() && value.toObject().contains(QStringLiteral("count")))
        return QStringLiteral("%1 rules (SHA-256 %2)")
            .arg(value.toObject().value(QStringLiteral("count")).toInt())
            .arg(value.toObject().value(QStringLiteral("sha256")).toString().left(12));
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Bytes as the journal keeps them: as text where they are UTF-8, in base64 where not.
void PutBytes(QJsonObject& entry, const QString& key, const std::string& bytes)
{
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QString text = QString::fromUtf8(raw);
    if (text.toUtf8() == raw)
        entry.insert(key, text);
    else
        entry.insert(key + QStringLiteral("64"), QString::fromLatin1(raw.toBase64()));
}

std::optional<std::string> BytesOf(const QJsonObject& entry, const QString& key)
{
    const QJsonValue base64 = entry.value(key + QStringLiteral("64"));
    if (base64.isString()) {
        const auto decoded
            = QByteArray::fromBase64Encoding(base64.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return decoded.decoded.toStdString();
    }
    const QJsonValue text = entry.value(key);
    if (!text.isString())
        return std::nullopt;
    return text.toString().toUtf8().toStdString();
}

QString FileText(const FileId& file)
{
    return QStringLiteral("%1:%2").arg(file.device).arg(file.inode);
}

std::optional<FileId> FileOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QStringList parts = value.toString().split(QLatin1Char(':'));
    bool deviceOk = false;
    bool inodeOk = false;
    if (parts.size() != 2)
        return std::nullopt;
    const FileId file{parts[0].toULongLong(&deviceOk), parts[1].toULongLong(&inodeOk)};
    if (!deviceOk || !inodeOk)
        return std::nullopt;
    return file;
}

bool IsDigest(const QByteArray& hex)
{
    if (hex.size() != 64)
        return false;
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::optional<QByteArray> DigestOf(const QJsonObject& entry, const QString& key)
{
    const QByteArray hex = entry.value(key).toString().toLatin1();
    if (!IsDigest(hex))
        return std::nullopt;
    return hex;
}

const char* KindText(JournalEntry::Kind kind)
{
    switch (kind) {
    case JournalEntry::Kind::Read: return "read";
    case JournalEntry::Kind::Writing: return "writing";
    case JournalEntry::Kind::Written: return "written";
    case JournalEntry::Kind::Failed: return "failed";
    case JournalEntry::Kind::Unchanged: return "unchanged";
    case JournalEntry::Kind::Same: return "same";
    case JournalEntry::Kind::Undone: return "undone";
    }
    return "";
}

std::string Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<QJsonObject> ObjectOf(std::string_view line)
{
    QJsonParseError error{};
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

FileId IdOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

QStringList ChangeDifferences(const QJsonObject& recorded, const QJsonObject& now)
{
    QStringList differences;
    QStringList keys = recorded.keys() + now.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) {
        if (recorded.value(key) != now.value(key))
            differences
                << QStringLiteral("--%1 was %2, now %3").arg(key, Shown(recorded.value(key)), Shown(now.value(key)));
    }
    return differences;
}

std::string HeaderLine(const JournalHeader& header)
{
    QJsonObject object{{QLatin1String(kFormatKey), header.format},
                       {QStringLiteral("change"), header.change},
                       {QStringLiteral("started"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    PutBytes(object, QStringLiteral("originals"), header.originals);
    if (!header.backupDir.empty())
        PutBytes(object, QStringLiteral("backup-dir"), header.backupDir);
    return Compact(object);
}

std::optional<JournalHeader> ReadHeader(std::string_view line)
{
    const auto object = ObjectOf(line);
    if (!object || !object->value(QLatin1String(kFormatKey)).isDouble())
        return std::nullopt;
    JournalHeader header;
    header.format = object->value(QLatin1String(kFormatKey)).toInt();
    header.change = object->value(QStringLiteral("change")).toObject();
    header.originals = BytesOf(*object, QStringLiteral("originals")).value_or(std::string());
    header.backupDir = BytesOf(*object, QStringLiteral("backup-dir")).value_or(std::string());
    return header;
}

bool IsOwnStoreName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string EntryLine(const JournalEntry& entry)
{
    QJsonObject object{{QStringLiteral("e"), QString::fromLatin1(KindText(entry.kind))}};
    PutBytes(object, QStringLiteral("path"), entry.path);
    if (entry.file.Known())
        object.insert(QStringLiteral("file"), FileText(entry.file));
    switch (entry.kind) {
    case JournalEntry::Kind::Read:
        object.insert(QStringLiteral("sha256"), QString::fromLatin1(entry.read));
        object.insert(QStringLiteral("size"), static_cast<double>(entry.size));
        object.insert(QStringLiteral("mtime"), entry.modified);
        break;
    case JournalEntry::Kind::Writing:
        object.insert(QStringLiteral("read"), QString::fromLatin1(entry.read));
        object.insert(QStringLiteral("wrote"), QString::fromLatin1(entry.wrote));
        object.insert(QStringLiteral("wrote-file"), FileText(entry.wroteFile));
        if (!entry.original.store.empty()) {
            object.insert(QStringLiteral("original"), QString::fromStdString(entry.original.store));
        } else {
            PutBytes(object, QStringLiteral("backup-dir"), entry.original.backupDir);
            PutBytes(object, QStringLiteral("backup"), entry.original.backupName);
        }
        break;
    case JournalEntry::Kind::Written: object.insert(QStringLiteral("wrote"), QString::fromLatin1(entry.wrote)); break;
    case JournalEntry::Kind::Failed: object.insert(QStringLiteral("kind"), entry.failure); break;
    case JournalEntry::Kind::Unchanged: break;
    case JournalEntry::Kind::Same: PutBytes(object, QStringLiteral("as"), entry.sameAs); break;
    case JournalEntry::Kind::Undone: object.insert(QStringLiteral("to"), QString::fromLatin1(entry.read)); break;
    }
    return Compact(object);
}

std::optional<JournalEntry> ReadEntry(std::string_view line)
{
    const auto object = ObjectOf(line);
    if (!object)
        return std::nullopt;
    JournalEntry entry;
    const QString kind = object->value(QStringLiteral("e")).toString();
    const auto path = BytesOf(*object, QStringLiteral("path"));
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    entry.path = *path;
    if (object->contains(QStringLiteral("file"))) {
        const auto file = FileOf(object->value(QStringLiteral("file")));
        if (!file)
            return std::nullopt;
        entry.file = *file;
    }
    if (kind == QLatin1String("read")) {
        entry.kind = JournalEntry::Kind::Read;
        const auto read = DigestOf(*object, QStringLiteral("sha256"));
        if (!read)
            return std::nullopt;
        entry.read = *read;
        entry.size = static_cast<long long>(object->value(QStringLiteral("size")).toDouble(-1));
        entry.modified = object->value(QStringLiteral("mtime")).toString();
    } else if (kind == QLatin1String("writing")) {
        entry.kind = JournalEntry::Kind::Writing;
        const auto read = DigestOf(*object, QStringLiteral("read"));
        const auto wrote = DigestOf(*object, QStringLiteral("wrote"));
        const auto wroteFile = FileOf(object->value(QStringLiteral("wrote-file")));
        if (!read || !wrote || !wroteFile)
            return std::nullopt;
        entry.read = *read;
        entry.wrote = *wrote;
        entry.wroteFile = *wroteFile;
        if (object->contains(QStringLiteral("original"))) {
            entry.original.store = object->value(QStringLiteral("original")).toString().toStdString();
            if (entry.original.store.empty())
                return std::nullopt;
        } else {
            const auto dir = BytesOf(*object, QStringLiteral("backup-dir"));
            const auto name = BytesOf(*object, QStringLiteral("backup"));
            if (!dir || !name || name->empty())
                return std::nullopt;
            entry.original.backupDir = *dir;
            entry.original.backupName = *name;
        }
    } else if (kind == QLatin1String("written")) {
        entry.kind = JournalEntry::Kind::Written;
        const auto wrote = DigestOf(*object, QStringLiteral("wrote"));
        if (!wrote)
            return std::nullopt;
        entry.wrote = *wrote;
    } else if (kind == QLatin1String("failed")) {
        entry.kind = JournalEntry::Kind::Failed;
        entry.failure = object->value(QStringLiteral("kind")).toString();
    } else if (kind == QLatin1String("unchanged")) {
        entry.kind = JournalEntry::Kind::Unchanged;
    } else if (kind == QLatin1String("same")) {
        entry.kind = JournalEntry::Kind::Same;
        const auto as = BytesOf(*object, QStringLiteral("as"));
        if (!as || as->empty())
            return std::nullopt;
        entry.sameAs = *as;
    } else if (kind == QLatin1String("undone")) {
        entry.kind = JournalEntry::Kind::Undone;
        const auto to = DigestOf(*object, QStringLiteral("to"));
        if (!to)
            return std::nullopt;
        entry.read = *to;
    } else {
        return std::nullopt;
    }
    return entry;
}

void JournalState::Take(const JournalEntry& entry)
{
    auto [it, inserted] = m_documents.try_emplace(entry.path);
    Recorded& known = it->second;
    if (inserted) {
        known.path = entry.path;
        m_order.push_back(entry.path);
    }
    auto remember = [&](const FileId& file) {
        if (file.Known())
            m_files[file] = entry.path;
    };
    switch (entry.kind) {
    case JournalEntry::Kind::Read:
        if (known.read.isEmpty()) {
            known.read = entry.read;
            known.readFile = entry.file;
            known.readModified = entry.modified;
            known.readSize = entry.size;
            remember(entry.file);
        }
        break;
    case JournalEntry::Kind::Writing:
        if (known.read.isEmpty()) {
            known.read = entry.read;
            known.readFile = entry.file;
            remember(entry.file);
        }
        known.wrote = entry.wrote;
        known.wroteFile = entry.wroteFile;
        known.original = entry.original;
        known.undone = false;
        remember(entry.wroteFile);
        break;
    case JournalEntry::Kind::Undone:
        known.undone = true;
        known.restoredFile = entry.file;
        remember(entry.file);
        break;
    case JournalEntry::Kind::Same: known.sameAs = entry.sameAs; break;
    case JournalEntry::Kind::Written:
    case JournalEntry::Kind::Failed:
    case JournalEntry::Kind::Unchanged: break;
    }
}

const Recorded* JournalState::ByPath(const std::string& path) const
{
    const auto it = m_documents.find(path);
    return it == m_documents.end() ? nullptr : &it->second;
}

const Recorded* JournalState::ByFile(const FileId& file) const
{
    const auto it = m_files.find(file);
    return it == m_files.end() ? nullptr : ByPath(it->second);
}

std::vector<const Recorded*> JournalState::Documents() const
{
    std::vector<const Recorded*> documents;
    documents.reserve(m_order.size());
    for (const std::string& path : m_order)
        documents.push_back(&m_documents.at(path));
    return documents;
}

void JournalReading::Take(const files::LogLine& line)
{
    if (line.number == 1) {
        header = line.whole ? ReadHeader(line.text) : std::nullopt;
        return;
    }
    const auto entry = line.whole ? ReadEntry(line.text) : std::nullopt;
    if (!entry) {
        unreadable.push_back(line.number);
        return;
    }
    state.Take(*entry);
}

files::AppendLog::Format JournalLogFormat(std::string header)
{
    files::AppendLog::Format format;
    format.firstLine = std::move(header);
    format.recognise = [](std::string_view line) { return ReadHeader(line).has_value(); };
    format.firstLineLimit = kHeaderLimit;
    format.lineLimit = kLineLimit;
    return format;
}

} // namespace cli
