#include "shell/CursorFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

namespace shell {

namespace {

constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
constexpr int kMaxSide = 256;

// The file's directory: reserved word, kind (1 icon, 2 cursor), entry count, then one
// 16-byte entry per picture. A cursor's entry holds the hot spot where an icon's holds
// planes and bit count.
constexpr qint64 kDirectorySize = 6;
constexpr qint64 kEntrySize = 16;
constexpr quint16 kCursorKind = 2;

quint16 U16(const QByteArray& data, qint64 at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 U32(const QByteArray& data, qint64 at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// Qt's icon reader decodes a PNG picture at whatever size the PNG declares, so the
// declared size is asked for before anything is decoded.
bool PictureIsReadable(const QByteArray& data, qint64 entry)
{
    const qint64 size = U32(data, entry + 8);
    const qint64 offset = U32(data, entry + 12);
    if (offset < kDirectorySize || size <= 0 || offset + size > data.size())
        return false;
    QByteArray picture = QByteArray::fromRawData(data.constData() + offset, size);
    // Most pictures are bitmaps; only a PNG is worth asking (and asking libpng about a bitmap makes it complain).
    if (!picture.startsWith("\x89PNG\r\n\x1a\n"))
        return true;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader png(&buffer, "png");
    png.setAutoDetectImageFormat(false);
    const QSize declared = png.size();
    return !declared.isValid() || (declared.width() <= kMaxSide && declared.height() <= kMaxSide);
}

} // namespace

std::optional<CursorPicture> ReadCursorFile(const QByteArray& data)
{
    if (data.size() < kDirectorySize || data.size() > kMaxFileSize)
        return std::nullopt;
    const qint64 count = U16(data, 4);
    if (kDirectorySize + count * kEntrySize > data.size())
        return std::nullopt;
    const bool cursor = U16(data, 2) == kCursorKind;

    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // Qt's "ico" reader takes cursors too.
    QImageReader reader(&buffer, "ico");
    reader.setAutoDetectImageFormat(false);
    std::optional<CursorPicture> best;
    for (int i = 0; i < std::min<qint64>(count, reader.imageCount()); ++i) {
        const qint64 entry = kDirectorySize + i * kEntrySize;
        if (!PictureIsReadable(data, entry) || !reader.jumpToImage(i))
            continue;
        const QImage image = reader.read();
        if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
            continue;
        if (best && best->image.width() * best->image.height() >= image.width() * image.height())
            continue;
        QPoint hotSpot;
        if (cursor)
            hotSpot = QPoint(std::min<int>(U16(data, entry + 4), image.width() - 1),
                             std::min<int>(U16(data, entry + 6), image.height() - 1));
        best = CursorPicture{image, hotSpot};
    }
    return best;
}

std::optional<CursorPicture> LoadCursorFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return std::nullopt;
    return ReadCursorFile(file.readAll());
}

} // namespace shell
