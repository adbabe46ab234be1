// Swaps two entries again and again with renameat2(RENAME_EXCHANGE), as
// another user racing an unpacking would swap a folder with a link, until
// the file "stop" appears; prints how many swaps succeeded.
//
//   exchange_loop <first> <second> <stop>
#include <cstdio>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: exchange_loop <first> <second> <stop>\n");
        return 2;
    }
    long swaps = 0;
    for (long round = 0; access(argv[3], F_OK) != 0; ++round) {
        if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0)
            ++swaps;
        // Now and then let the other side run on a busy machine.
        if (round % 64 == 0)
            usleep(50);
    }
    std::printf("%ld\n", swaps);
    return 0;
}
