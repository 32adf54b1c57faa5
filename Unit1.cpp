#include "Unit1.h"

TForm1 *Form1;

TFormBindings Published(TForm1 &Form)
{
    return {"TForm1",
            {Field("Memo1", Form.Memo1), Field("ColorDialog1", Form.ColorDialog1),
             Field("OpenDialog1", Form.OpenDialog1), Field("Button1", Form.Button1),
             Field("Button2", Form.Button2)},
            {Handler("Button1Click", Form, &TForm1::Button1Click),
             Handler("Button2Click", Form, &TForm1::Button2Click),
             Handler("FormClose", Form, &TForm1::FormClose)}};
}

void TForm1::Button1Click(TObject *)
{
    if (OpenDialog1->Execute())
        Memo1->Lines->LoadFromFile(OpenDialog1->FileName());
}

void TForm1::Button2Click(TObject *) {}

void TForm1::FormClose(TObject *, TCloseAction &) {}
