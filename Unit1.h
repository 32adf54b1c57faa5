#pragma once

#include "components/Button.h"
#include "components/ColorDialog.h"
#include "components/Form.h"
#include "components/FormBindings.h"
#include "components/Memo.h"
#include "components/OpenDialog.h"

// The program's window: a text box for reading a file, and buttons to open one and to pick the
// colour of its text.
class TForm1 : public TForm
{
public: // set up from the layout data Unit1.form
    TMemo *Memo1 = nullptr;
    TColorDialog *ColorDialog1 = nullptr;
    TOpenDialog *OpenDialog1 = nullptr;
    TButton *Button1 = nullptr;
    TButton *Button2 = nullptr;
    void Button1Click(TObject *Sender);
    void Button2Click(TObject *Sender);
    void FormClose(TObject *Sender, TCloseAction &Action);

    using TForm::TForm;
};

// The names TForm1's layout data may use.
TFormBindings Published(TForm1 &Form);

extern TForm1 *Form1;
