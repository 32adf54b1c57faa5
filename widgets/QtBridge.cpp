// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "QtBridge.h"

#include "Font.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

namespace {

// Names the palette role behind a system colour for the three colour functions below; one without
// a case here, not just a text colour, comes out as Text.
QPalette::ColorRole RoleOf(TColor Color)
{
    switch (Color) {
    case clBtnFace:
        return QPalette::Button;
    case clWindow:
        return QPalette::Base;
    default:
        return QPalette::Text;
    }
}

} // namespace

QFont ToQFont(const TFont &Font)
{
    QFont font;
    font.setFamilies({QString::fromStdString(Font.Name()), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK TC")});
    // The sign of the height is dropped, so -13 and 13 both give 13 pixels; 0 becomes 1, as Qt
    // refuses a pixel size that is not positive.
    font.setPixelSize(std::max(1, std::abs(Font.Height())));
    font.setBold(Font.Style() & fsBold);
    font.setItalic(Font.Style() & fsItalic);
    font.setUnderline(Font.Style() & fsUnderline);
    font.setStrikeOut(Font.Style() & fsStrikeOut);
    // The system's controls draw text without kerning or ligatures; a text box whose lines are
    // measured character by character relies on it.
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QColor ToQColor(TColor Color)
{
    if (IsSystemColor(Color))
        return QGuiApplication::palette().color(RoleOf(Color));
    return QColor(RedOf(Color), GreenOf(Color), BlueOf(Color));
}

void SetBackground(QWidget *Widget, TColor Color)
{
    Widget->setAutoFillBackground(true);
    if (IsSystemColor(Color)) {
        // Only the role changes: a fixed colour from an earlier call stays in the widget's palette
        // under Window, a role RoleOf never returns.
        Widget->setBackgroundRole(RoleOf(Color));
        return;
    }
    QPalette palette = Widget->palette();
    palette.setColor(QPalette::Window, ToQColor(Color));
    Widget->setPalette(palette);
    Widget->setBackgroundRole(QPalette::Window);
}

void SetTextColor(QWidget *Widget, TColor Color)
{
    QPalette palette = Widget->palette();
    if (IsSystemColor(Color)) {
        const QPalette desktop = QGuiApplication::palette();
        // Group by group, so that disabled text keeps the desktop's disabled shade; these are
        // copies taken at the call.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Text, desktop.color(group, RoleOf(Color)));
    } else {
        // Without a group this sets all three, so a fixed colour looks the same on a disabled
        // widget.
        palette.setColor(QPalette::Text, ToQColor(Color));
    }
    Widget->setPalette(palette);
}
