// The test programs' main: a widget application on the offscreen platform, so event loops, queued calls
// to the main thread and image drawing all work without a display.
#include <QApplication>
#include <gtest/gtest.h>

extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    // Leaks inside system libraries that we do not own.
    return "leak:libfontconfig\nleak:libdbus-1\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libx265\nleak:libQt6WebEngineCore\n";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TAVLORA_RESOURCES"))
        qputenv("TAVLORA_RESOURCES", TAVLORA_SOURCE_DIR_FALLBACK "/resources");
    if (qEnvironmentVariableIsEmpty("TAVLORA_SOURCE_DIR"))
        qputenv("TAVLORA_SOURCE_DIR", TAVLORA_SOURCE_DIR_FALLBACK);
    if (qEnvironmentVariableIsEmpty("TAVLORA_BINARY_DIR"))
        qputenv("TAVLORA_BINARY_DIR", TAVLORA_BINARY_DIR_FALLBACK);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // as the program does, for the web views
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
