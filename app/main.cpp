#include "app/MainUnit.h"
#include "app/Program.h"
#include "platform/Application.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    application.SetTitle(QStringLiteral("MyHoravel"));
    try {
        CreateForms();
        frmMain->show();
        application.Run();
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    }
    DestroyForms();
    return 0;
}
