// components/: the component layer the program names.
#include "ColorDialog.h"

#include "Form.h"
#include "core/Layout.h"
#include "widgets/DialogPlacement.h"
#include "widgets/QtBridge.h"

#include <QColorDialog>

#include <algorithm>
#include <vector>

namespace {

TColor FromQColor(const QColor &Color)
{
    return RGB(Color.red(), Color.green(), Color.blue());
}

// The toolkit has no empty slot: it starts every slot white and shows an empty one that way.
QColor SlotColor(TColor Color)
{
    return Color == TColorDialog::NoCustomColor ? QColor(Qt::white) : ToQColor(Color);
}

} // namespace

TColorDialog::TColorDialog(TComponent *Owner) : TComponent(Owner)
{
    customColors_.fill(NoCustomColor);
}

bool TColorDialog::Execute()
{
    // The toolkit keeps custom colours for the whole process: lend it this dialog's for the
    // time it is open, and give back what it had.
    const int slotCount = std::min(int(customColors_.size()), QColorDialog::customCount());
    std::vector<QColor> toolkitColors;
    for (int i = 0; i < slotCount; ++i) {
        toolkitColors.push_back(QColorDialog::customColor(i));
        QColorDialog::setCustomColor(i, SlotColor(customColors_[size_t(i)]));
    }

    auto *form = dynamic_cast<TForm *>(Owner());
    QWidget *window = form ? form->Window() : nullptr;
    QColorDialog dialog(window);
    // Qt's own dialog behaves the same on every desktop and can be placed.
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setCurrentColor(ToQColor(color_));
    dialog.setWindowModality(Qt::ApplicationModal);
    PlaceDialog(&dialog, window);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    if (confirmed) {
        color_ = FromQColor(dialog.selectedColor());
        // A slot that still holds what it was handed keeps its value, empty included.
        for (int i = 0; i < slotCount; ++i) {
            TColor &slot = customColors_[size_t(i)];
            QColor chosen = QColorDialog::customColor(i);
            if (chosen.rgb() != SlotColor(slot).rgb())
                slot = FromQColor(chosen);
        }
    }

    for (int i = 0; i < slotCount; ++i)
        QColorDialog::setCustomColor(i, toolkitColors[size_t(i)]);
    return confirmed;
}

bool TColorDialog::ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings)
{
    if (Property.Name == "Ctl3D")
        BooleanValue(Property); // checked only: the toolkit's dialog has one look
    else
        return TComponent::ApplyProperty(Property, Bindings);
    return true;
}
