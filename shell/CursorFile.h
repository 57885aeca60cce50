#pragma once

// Reads Windows cursor (.cur) and icon (.ico) files with Qt's image reader and adds a
// cursor's hot spot, which that reader drops.

#include <QByteArray>
#include <QImage>
#include <QPoint>

#include <optional>

namespace shell {

struct CursorPicture {
    QImage image;
    QPoint hotSpot;
};

// The largest picture of the file; nullopt when the data is not a readable cursor or icon.
std::optional<CursorPicture> ReadCursorFile(const QByteArray& data);
std::optional<CursorPicture> LoadCursorFile(const QString& path);

} // namespace shell
