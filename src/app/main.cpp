#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Create Thumbnail With IEConvertToThumbnail");
  window.showMaximized();
  return application.exec();
}
