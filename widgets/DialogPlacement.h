// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include "core/Scaling.h"

#include <QMargins>

class QWidget;

// Where a dialog of this outer size goes on a monitor whose free area (the screen less the
// desktop's panels) is Free: centred across it, with one third of the height it leaves free
// above the dialog and two thirds below. A dialog larger than the area starts at its top left.
TBounds DialogPlace(const TBounds &Free, int Width, int Height);

// Moves a dialog that is about to be shown to its place on the monitor that shows Window.
void PlaceDialog(QWidget *Dialog, QWidget *Window);

// Moves a box that is being shown to the middle of the monitor that shows Window.
void PlaceCentred(QWidget *Box, QWidget *Window);

// The frame a window manager draws around Window, standing in for that of a window not yet
// shown, drawn by the same window manager; none without Window.
QMargins FrameMargins(QWidget *Window);
