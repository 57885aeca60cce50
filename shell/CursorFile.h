#pragma once

// Reads Windows cursor (.cur) and icon (.ico) files, keeping a cursor's hot spot,
// which Qt's own image readers drop.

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
