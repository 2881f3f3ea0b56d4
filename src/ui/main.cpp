// The Tavlora application.
#include "ui/ApplicationMain.h"

#if defined(__SANITIZE_ADDRESS__)
// The subtitle browser's engine (not our code) frees some of its objects through a base of another size;
// a build with the address sanitizer would otherwise stop as soon as a web page closes.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char** argv)
{
    return tavlora::runApplication(argc, argv);
}
