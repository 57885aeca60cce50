#include "shell/PlainFrameStyle.h"

#include <QPainter>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace shell {

void PlainFrameStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                         const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || !(box->subControls & SC_GroupBoxFrame)
        || (box->features & QStyleOptionFrame::Flat)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    QStyleOptionGroupBox rest(*box);
    rest.subControls &= ~SC_GroupBoxFrame;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);

    // The line runs where the base style puts its frame: below the title, not through it.
    QRect frame = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
    if (!box->text.isEmpty() || (box->subControls & SC_GroupBoxCheckBox)) {
        const QRect title = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget)
                                .united(subControlRect(CC_GroupBox, box, SC_GroupBoxCheckBox, widget));
        frame.setTop(std::max(frame.top(), title.bottom() + 2));
    }
    painter->save();
    painter->setPen(box->palette.color(QPalette::Window).darker(112));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace shell
