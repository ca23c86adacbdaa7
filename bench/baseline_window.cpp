// The start-up baseline: a bare Qt Widgets program of the client's size that shows one line of
// Chinese text, and nothing else. bench_startup measures the client against it.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kestrova baseline"));
    window.setFixedSize(619, 556);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("粘贴宝贝地址，立刻知道能省多少"), &window));
    window.show();
    return QApplication::exec();
}
