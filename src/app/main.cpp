// The program entry: the application object, the main window, the message loop.
#include "Unit1.h"
#include "app.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  application.Initialize();
  application.SetMainFormOnTaskBar(true);
  application.CreateForm(Form1);
  return application.Run();
}
