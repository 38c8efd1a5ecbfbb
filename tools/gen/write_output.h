// The generator's and the coverage tool's files go through the tools'
// shared output rules (tools/common/output_file.h): "-" is standard output,
// devices and FIFOs are written in place, regular files replaced whole.
// An output that is one of `inputs` is refused, before anything is read
// when the caller asks check_output first. Answers "" or the message naming
// the path and the cause.
#pragma once

#include <string>
#include <vector>

namespace qvgen {
std::string write_output(const std::string& path, const std::string& bytes,
                         const std::vector<std::string>& inputs = {});
std::string check_output(const std::string& path, const std::vector<std::string>& inputs);
}
