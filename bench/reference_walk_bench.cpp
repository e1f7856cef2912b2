// The floor for a scan: walks a tree, opens and reads every regular file with the same large
// reads a scan makes, and computes nothing. Prints the files read and the seconds taken.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<unsigned char> g_block(128 * 1024);
long g_files = 0;

void Walk(const std::string &folder)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const int dirFd = dirfd(dir);
    for (const std::string &name : names) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string path = folder + '/' + name;
        if (S_ISDIR(st.st_mode)) {
            Walk(path);
        } else if (S_ISREG(st.st_mode)) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            while (read(fd, g_block.data(), g_block.size()) > 0) {
            }
            close(fd);
            ++g_files;
        }
    }
    closedir(dir);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: reference_walk_bench FOLDER\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Walk(argv[1]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%ld files in %.3f s\n", g_files, took.count());
    return 0;
}
