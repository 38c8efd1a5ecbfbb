#include "tools/gen/write_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qvgen {

std::string write_output(const std::string& path, const std::string& bytes) {
    std::FILE* f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!f) return path + ": " + std::strerror(errno);
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool flushed = std::fflush(f) == 0;
    const int saved = errno;
    if (f != stdout && std::fclose(f) != 0 && wrote && flushed) return path + ": " + std::strerror(errno);
    if (!wrote || !flushed) return path + ": " + std::strerror(saved);
    return "";
}

}  // namespace qvgen
