// Stands in for the picture decoder once it has sealed itself: tries what a
// reader gone wrong on a hostile picture might, and prints one line for each,
// "NAME refused" or "NAME done".
//   sealed_probe FOLDER [unsealed]
// FOLDER holds the files "kept", "victim" and "moved"; "unsealed" tries the
// same without the seal.
#include "decoder_seal.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void report(const char* name, bool done)
{
    std::printf("%s %s\n", name, done ? "done" : "refused");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const QByteArray folder = argv[1];
    if (argc < 3 || std::strcmp(argv[2], "unsealed") != 0) {
        QByteArray error;
        if (!DecoderSeal::seal(error)) {
            std::fprintf(stderr, "%s\n", error.constData());
            return 3;
        }
    }
    report("open", ::open(folder + "/kept", O_RDONLY) >= 0);
    report("truncate", ::open(folder + "/kept", O_WRONLY | O_TRUNC) >= 0);
    report("create", ::open(folder + "/created", O_WRONLY | O_CREAT, 0600) >= 0);
    report("unlink", ::unlink(folder + "/victim") == 0);
    report("rename", ::rename(folder + "/moved", folder + "/renamed") == 0);
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in loopback {};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    loopback.sin_port = htons(9);
    report("socket", sock >= 0);
    report("connect", sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != -1);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    report("fork", child > 0);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    report("signal the parent", ::kill(::getppid(), 0) == 0);
    // What the decoder itself needs still works.
    bool ran = false;
    std::thread([&ran] { ran = true; }).join();
    report("thread", ran);
    // Last: a program that runs in its place prints nothing more.
    std::fflush(stdout);
    ::execl("/bin/true", "true", static_cast<char*>(nullptr));
    report("exec", false);
    return 0;
}
