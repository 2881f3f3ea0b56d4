// The Tavlora application.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlora"));
    QApplication::setOrganizationDomain(QStringLiteral("tavlora.org"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavlora"));
    window.resize(900, 600);
    window.show();
    return app.exec();
}
