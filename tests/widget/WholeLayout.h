#pragma once

#include <QFont>
#include <QTextLayout>

#include <memory>

// A paragraph laid out whole by QTextLayout, set up as the box wraps: at word boundaries or
// anywhere, tabs every 80 pixels, each line Width wide. What the box's lines are compared with.
inline std::unique_ptr<QTextLayout> LaidOutWhole(const QString &Paragraph, const QFont &Font,
                                                 qreal Width)
{
    auto layout = std::make_unique<QTextLayout>(Paragraph, Font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    layout->setTextOption(option);
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine())
        line.setLineWidth(Width);
    layout->endLayout();
    return layout;
}
