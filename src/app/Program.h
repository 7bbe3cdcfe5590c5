#pragma once
// The program's entry: reads the command line, then shows the window or runs
// the batch mode.
#include <QStringList>

class TForm1;

int RunProgram(int argc, char** argv);

// Reads files into the window's strip as Open does, once the message loop
// runs (so that the window is on screen and the failures message, if any,
// shows over it).
void OpenFilesAtStart(TForm1& form, const QStringList& files);
