// The Tavlora application.
#include "app/ApplicationMain.h"

int main(int argc, char** argv)
{
    return tavlora::runApplication(argc, argv);
}
