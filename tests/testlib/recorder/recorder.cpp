// tovorecorder: a program for launch tests that writes down how it was started.
//
// Appends one line to the file $TOVO_RECORDER_LOG (when set), in a single write so that
// processes running at once do not mix their lines:
//   {"event":"start","pid":N,"role":H,"cwd":H,"argv":[H,...],"env":{"NAME":H|null,...},"fds":[N,...]}
// where H is the bytes in lower-case hexadecimal (every argument byte for byte), env holds the
// variables named in $TOVO_RECORDER_VARS (comma-separated; null when unset) and fds the open
// descriptors it inherited.
//
// What it does next depends on the name it was started under (argv[0]'s last part):
//   termora, xterm   a terminal: runs the words after "-e" (execvp), as a terminal's -e does
//   mirevsu          a switch-user front end: runs the command after "-c" through /bin/sh -c, as su does
//   anything else    writes $TOVO_RECORDER_WRITE bytes to standard output, sleeps
//                    $TOVO_RECORDER_SLEEP_MS, appends {"event":"end","pid":N} when it slept, and
//                    exits with $TOVO_RECORDER_EXIT (default 0)
// Plain C++ without Qt, so that it opens nothing before it looks at its descriptors.
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::string hex(const char *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        out += digits[c >> 4];
        out += digits[c & 0xf];
    }
    return out + "\"";
}

std::string hex(const std::string &text)
{
    return hex(text.data(), text.size());
}

std::vector<int> openDescriptors()
{
    std::vector<int> fds;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir) {
        return fds;
    }
    const int own = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = std::atoi(entry->d_name);
        if (fd != own) {
            fds.push_back(fd);
        }
    }
    ::closedir(dir);
    return fds;
}

void appendLine(const std::string &line)
{
    const char *log = std::getenv("TOVO_RECORDER_LOG");
    if (!log || !*log) {
        return;
    }
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const std::string data = line + "\n";
    (void)!::write(fd, data.data(), data.size());
    ::close(fd);
}

std::string startRecord(int argc, char **argv, const std::string &role, const std::vector<int> &fds)
{
    std::string line = "{\"event\":\"start\",\"pid\":" + std::to_string(::getpid()) + ",\"role\":" + hex(role);
    char cwd[8192];
    line += ",\"cwd\":" + hex(::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string());
    line += ",\"argv\":[";
    for (int i = 0; i < argc; ++i) {
        line += (i ? "," : "") + hex(argv[i], std::strlen(argv[i]));
    }
    line += "],\"env\":{";
    const char *vars = std::getenv("TOVO_RECORDER_VARS");
    std::string names = vars ? vars : "";
    bool firstVar = true;
    for (size_t begin = 0; begin < names.size();) {
        size_t end = names.find(',', begin);
        if (end == std::string::npos) {
            end = names.size();
        }
        const std::string name = names.substr(begin, end - begin);
        begin = end + 1;
        if (name.empty()) {
            continue;
        }
        const char *value = std::getenv(name.c_str());
        line += (firstVar ? "\"" : ",\"") + name + "\":" + (value ? hex(value, std::strlen(value)) : "null");
        firstVar = false;
    }
    line += "},\"fds\":[";
    for (size_t i = 0; i < fds.size(); ++i) {
        line += (i ? "," : "") + std::to_string(fds[i]);
    }
    return line + "]}";
}

long numberFromEnv(const char *name, long fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

int runProgram()
{
    long toWrite = numberFromEnv("TOVO_RECORDER_WRITE", 0);
    if (toWrite > 0) {
        std::vector<char> block(64 * 1024, 'x');
        while (toWrite > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, block.data(), size_t(std::min<long>(toWrite, long(block.size()))));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            toWrite -= n;
        }
    }
    const long sleepMs = numberFromEnv("TOVO_RECORDER_SLEEP_MS", 0);
    if (sleepMs > 0) {
        timespec delay{sleepMs / 1000, (sleepMs % 1000) * 1000000};
        while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) { }
        appendLine("{\"event\":\"end\",\"pid\":" + std::to_string(::getpid()) + "}");
    }
    return int(numberFromEnv("TOVO_RECORDER_EXIT", 0));
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<int> fds = openDescriptors();
    const std::string argv0 = argc > 0 ? argv[0] : "";
    const std::string role = argv0.substr(argv0.find_last_of('/') + 1);
    appendLine(startRecord(argc, argv, role, fds));

    if (role == "termora" || role == "xterm") {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
                ::execvp(argv[i + 1], argv + i + 1);
                return 127;
            }
        }
    } else if (role == "mirevsu") {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "-c") == 0) {
                ::execl("/bin/sh", "sh", "-c", argv[i + 1], static_cast<char *>(nullptr));
                return 127;
            }
        }
        return 1;
    }
    return runProgram();
}
