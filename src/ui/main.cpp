// The Tavlora application.
#include "ui/ApplicationMain.h"

int main(int argc, char** argv)
{
    return tavlora::runApplication(argc, argv);
}
