// The export helper. It has no window and is started only by the application.
#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Writes past the file size limit fail and are undone by the writer rather than ending the helper.
    ::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("TavloraExportHelperApp"));
    return 0;
}
