/*
 * Turns an OutputFileError from the shared output helpers into returned text, with an empty string
 * for success; exceptions of other types still pass through to the caller.
 */
#include "tools/gen/write_output.h"

#include "tools/common/output_file.h"

namespace qvgen {

std::string write_output(const std::string& path, const std::string& bytes, const std::vector<std::string>& inputs) {
    try {
        write_output_file(path, bytes, inputs);
    } catch (const OutputFileError& e) {
        return e.what();
    }
    return "";
}

std::string check_output(const std::string& path, const std::vector<std::string>& inputs) {
    try {
        check_output_is_not_input(path, inputs);
    } catch (const OutputFileError& e) {
        return e.what();
    }
    return "";
}

}  // namespace qvgen
