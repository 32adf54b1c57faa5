/*
 * Initializes the application, creates Form1, then runs it, in that order.
 */
#include "Unit1.h"
#include "components/Application.h"

int main(int argc, char *argv[])
{
    Application->Initialize(argc, argv);
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
