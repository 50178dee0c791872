// A small child program for the runner's tests. The first argument names
// what it does; an argument that starts with "-" (as grep's do) makes it
// print every argument on a line of its own, as a stand-in for grep. Started
// under the name "slowgrep" it stands in for a grep that runs for a minute.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

void writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::exit(3);
        done += static_cast<size_t>(n);
    }
}

std::string fromHex(const char *hex)
{
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], 0};
        bytes.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
    }
    return bytes;
}

void pause(unsigned milliseconds)
{
    usleep(milliseconds * 1000);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    const char *slash = std::strrchr(argv[0], '/');
    if (std::strcmp(slash ? slash + 1 : argv[0], "slowgrep") == 0) {
        writeAll(1, "started\n");
        for (int i = 0; i < 600; ++i)
            pause(100);
        return 0;
    }
    if (mode[0] == '-') {
        for (int i = 1; i < argc; ++i)
            writeAll(1, std::string(argv[i]) + "\n");
        return 0;
    }
    if (mode == "write") { // write HEX [HEX ...]: one write per argument, 20 ms apart
        for (int i = 2; i < argc; ++i) {
            if (i > 2)
                pause(20);
            writeAll(1, fromHex(argv[i]));
        }
        return 0;
    }
    if (mode == "repeat") { // repeat HEX COUNT [HEX COUNT ...]: each HEX written COUNT times, a write each
        for (int i = 2; i + 1 < argc; i += 2) {
            const std::string bytes = fromHex(argv[i]);
            for (unsigned long n = std::strtoul(argv[i + 1], nullptr, 10); n > 0; --n)
                writeAll(1, bytes);
        }
        return 0;
    }
    if (mode == "long" && argc > 2) { // long N: one line of N letters x
        writeAll(1, std::string(std::strtoul(argv[2], nullptr, 10), 'x') + "\n");
        return 0;
    }
    if (mode == "lines" && argc > 2) { // lines N: N numbered lines
        const unsigned long count = std::strtoul(argv[2], nullptr, 10);
        for (unsigned long i = 0; i < count; ++i)
            writeAll(1, std::to_string(i) + "\n");
        return 0;
    }
    if (mode == "stderr") {
        writeAll(1, "out\n");
        pause(20);
        writeAll(2, "err\n");
        return 0;
    }
    if (mode == "stdin") {
        char c;
        writeAll(1, read(0, &c, 1) == 0 ? "eof\n" : "data\n");
        return 0;
    }
    if (mode == "env") { // env NAME ...: NAME=value or "NAME unset"
        for (int i = 2; i < argc; ++i) {
            const char *value = std::getenv(argv[i]);
            writeAll(1, std::string(argv[i]) + (value ? std::string("=").append(value) : " unset") + "\n");
        }
        return 0;
    }
    if (mode == "sleep" || mode == "ignoreterm") { // sleep SECONDS, with or without SIGTERM
        if (mode == "ignoreterm")
            std::signal(SIGTERM, SIG_IGN);
        writeAll(1, "started\n");
        const unsigned seconds = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 60;
        for (unsigned i = 0; i < seconds * 10; ++i)
            pause(100);
        return 0;
    }
    if (mode == "closeout") { // closes its output, then lives on for SECONDS
        close(1);
        close(2);
        const unsigned seconds = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 60;
        for (unsigned i = 0; i < seconds * 10; ++i)
            pause(100);
        return 0;
    }
    return 2;
}
