// A process that only waits: the process tests copy it into folders of their
// own and start it there, to find, end and wait for. It ends by itself after
// a minute, so that a test that fails halfway leaves nothing behind for long.
#include <unistd.h>

int main()
{
    for (int i = 0; i < 60; ++i)
        sleep(1);
    return 0;
}
