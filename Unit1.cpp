/*
 * Loads a chosen file into the memo, recolours its text and asks before closing; Published ties
 * the layout data's names to these fields and handlers.
 */
#include "Unit1.h"

#include "components/MessageDialog.h"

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
    // When Execute returns false, the memo keeps its text.
    if (OpenDialog1->Execute())
        Memo1->Lines->LoadFromFile(OpenDialog1->FileName());
}

void TForm1::Button2Click(TObject *)
{
    // Sets the memo's own font, so the colour applies to the whole text, not a selection.
    if (ColorDialog1->Execute())
        Memo1->Font->SetColor(ColorDialog1->Color());
}

// Only mrYes gives caFree; every other result gives caNone, which keeps the form open.
void TForm1::FormClose(TObject *, TCloseAction &Action)
{
    // "是否確定結束?" in code page 950
    Action = MessageDlg("\xac\x4f\xa7\x5f\xbd\x54\xa9\x77\xb5\xb2\xa7\xf4?", mtConfirmation,
                        {mbYes, mbNo}, 0) == mrYes
                 ? caFree
                 : caNone;
}
