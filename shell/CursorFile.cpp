#include "shell/CursorFile.h"

#include <QFile>

namespace shell {

namespace {

constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
constexpr int kMaxSide = 256;

quint32 U32(const QByteArray& data, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 U16(const QByteArray& data, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

bool Bit(const unsigned char* row, int x)
{
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

// A device-independent bitmap as stored in icon files: the colour rows, then the
// transparency mask, both bottom-up and padded to four bytes, at twice the height.
QImage ReadBitmap(const QByteArray& data, qint64 offset, qint64 size)
{
    if (size < 40 || U32(data, offset) < 40)
        return {};
    const qint64 headerSize = U32(data, offset);
    const qint64 width = static_cast<qint32>(U32(data, offset + 4));
    const qint64 doubleHeight = static_cast<qint32>(U32(data, offset + 8));
    const int bits = U16(data, offset + 14);
    const quint32 compression = U32(data, offset + 16);
    const qint64 used = U32(data, offset + 32);
    const qint64 height = doubleHeight / 2;
    if (width <= 0 || width > kMaxSide || height <= 0 || height > kMaxSide || compression != 0)
        return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return {};
    const qint64 paletteCount = bits <= 8 ? (used > 0 && used <= (1 << bits) ? used : (1 << bits)) : 0;
    const qint64 colourStride = ((width * bits + 31) / 32) * 4;
    const qint64 maskStride = ((width + 31) / 32) * 4;
    const qint64 palette = offset + headerSize;
    const qint64 colours = palette + paletteCount * 4;
    const qint64 mask = colours + colourStride * height;
    const qint64 end = offset + size;
    if (headerSize > size || colours > end || mask > end)
        return {};
    const bool hasMask = mask + maskStride * height <= end;

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (qint64 y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(data.constData() + colours + (height - 1 - y) * colourStride);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (qint64 x = 0; x < width; ++x) {
            QRgb pixel = 0;
            if (bits == 32) {
                const unsigned char* p = row + x * 4;
                pixel = qRgba(p[2], p[1], p[0], p[3]);
                anyAlpha = anyAlpha || p[3] != 0;
            } else if (bits == 24) {
                const unsigned char* p = row + x * 3;
                pixel = qRgb(p[2], p[1], p[0]);
            } else {
                const int perByte = 8 / bits;
                const int shift = (perByte - 1 - static_cast<int>(x % perByte)) * bits;
                const qint64 index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
                if (index < paletteCount) {
                    const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + palette + index * 4);
                    pixel = qRgb(p[2], p[1], p[0]);
                }
            }
            out[x] = pixel;
        }
    }
    // Without an alpha channel of its own the mask decides what is transparent.
    if (!anyAlpha) {
        for (qint64 y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const unsigned char*>(data.constData() + mask + (height - 1 - y) * maskStride);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
            for (qint64 x = 0; x < width; ++x) {
                const bool transparent = hasMask && Bit(row, static_cast<int>(x));
                out[x] = transparent ? qRgba(0, 0, 0, 0) : (out[x] | 0xff000000u);
            }
        }
    }
    return image;
}

} // namespace

std::optional<CursorPicture> ReadCursorFile(const QByteArray& data)
{
    if (data.size() < 6 || data.size() > kMaxFileSize || U16(data, 0) != 0)
        return std::nullopt;
    const quint16 type = U16(data, 2);
    const qint64 count = U16(data, 4);
    if ((type != 1 && type != 2) || count == 0 || 6 + count * 16 > data.size())
        return std::nullopt;

    std::optional<CursorPicture> best;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 entry = 6 + i * 16;
        const qint64 size = U32(data, entry + 8);
        const qint64 offset = U32(data, entry + 12);
        if (offset < 6 || size <= 0 || offset + size > data.size())
            continue;
        QImage image;
        if (data.mid(offset, 8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) {
            // Look at the declared size before decoding anything.
            const auto side = [&](qint64 at) {
                const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + at);
                return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
            };
            if (size >= 24 && side(offset + 16) <= kMaxSide && side(offset + 20) <= kMaxSide)
                image = QImage::fromData(data.mid(offset, size), "PNG");
        } else {
            image = ReadBitmap(data, offset, size);
        }
        if (image.isNull())
            continue;
        if (best && best->image.width() * best->image.height() >= image.width() * image.height())
            continue;
        QPoint hotSpot;
        if (type == 2)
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
