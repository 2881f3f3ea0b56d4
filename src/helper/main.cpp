// The export helper. It has no window and is started only by the application.
#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TavloraExportHelperApp"));
    return 0;
}
