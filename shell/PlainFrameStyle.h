#pragma once

// Draws a frame (group box) as a line around its contents and nothing inside, so that the
// inside shows the frame's own background; the platform's style shades it otherwise.

#include <QProxyStyle>

namespace shell {

class PlainFrameStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

} // namespace shell
