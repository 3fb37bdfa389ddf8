// The floor of bench_connect's start-up figures: a bare Qt Widgets process that shows one line edit,
// reporting on its standard output when it reaches main(), when its application object is made and
// when its event loop runs. Nothing a Qt Widgets program does can start sooner.

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

namespace {

void report(const char* stage)
{
    std::printf("%s\n", stage);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    report("main");
    QApplication app(argc, argv);
    report("application");
    QLineEdit edit;
    edit.show();
    QTimer::singleShot(0, &app, [] {
        report("running");
        QCoreApplication::exit(0);
    });
    return QApplication::exec();
}
