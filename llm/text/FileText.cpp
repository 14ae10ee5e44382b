#include "llm/text/FileText.h"

#include "llm/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace llm {

std::string readFileText(const std::filesystem::path& path) {
    // A model folder is outside input: a FIFO must not hold the load for good (hence an open that
    // does not wait for a writer) and a link to a device such as /dev/zero must not read forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Error("cannot read " + path.string() + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw Error(path.string() + " is not a regular file");
    }
    std::string text(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done < text.size())
        throw Error("cannot read " + path.string());
    return text;
}

} // namespace llm
