// The start-up floor for bench_startup: the smallest Qt Widgets program that
// shows a window of the client's size and place with one line of text, built
// and linked with the same options as the client. What it takes from exec to
// its first frame is what the loader, Qt and the display cost before any of
// the client's own code runs.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Orvane Client"));
    label.setAlignment(Qt::AlignCenter);
    label.setWindowTitle(QStringLiteral("Orvane Client"));
    label.setGeometry(10, 10, 1280, 720);
    label.show();
    return QApplication::exec();
}
