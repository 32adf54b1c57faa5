// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include "core/Colors.h"

#include <QColor>
#include <QFont>

class QWidget;
class TFont;

// The toolkit's view of the layer's fonts and colours.

// The face is tried first; where it is missing, a sans face whose "0" is as tall at the same
// height, with a CJK face for the characters it lacks.
QFont ToQFont(const TFont &Font);

// A system colour is the desktop palette's colour of that role, looked up now.
QColor ToQColor(TColor Color);

// Fills the widget's background with the colour; a system colour follows palette changes.
void SetBackground(QWidget *Widget, TColor Color);

// Draws the widget's text (the Text role) in the colour.
void SetTextColor(QWidget *Widget, TColor Color);
