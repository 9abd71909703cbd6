#include "app/EndOfRun.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "platform/Application.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"
#include "ui/core/AppFolder.h"
#include "ui/core/SaveLeftovers.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    application.SetTitle(QStringLiteral("MyHoravel"));
    // An installed copy works on the user's own copies of its files; the program goes on without them.
    if (!PrepareAppFolder())
        ShowErrorBox(QStringLiteral("Unable to write to %1").arg(AppFolder()));
    RemoveProgramSaveLeftovers();
    try {
        CreateForms();
        InstallEndOfRun();
        frmMain->show();
        application.Run();
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    }
    DestroyForms();
    return 0;
}
