#include "tools/gen/write_output.h"

#include "tools/common/output_file.h"

namespace qvgen {

std::string write_output(const std::string& path, const std::string& bytes) {
    try {
        write_output_file(path, bytes);
    } catch (const OutputFileError& e) {
        return e.what();
    }
    return "";
}

}  // namespace qvgen
