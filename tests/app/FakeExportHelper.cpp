// Stands in for the export helper in tests: runs until it receives a signal.
#include <unistd.h>

int main()
{
    for (;;)
        pause();
}
