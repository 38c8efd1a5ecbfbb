// The generator's and the coverage tool's files go through the tools'
// shared output rules (tools/common/output_file.h): "-" is standard output,
// devices and FIFOs are written in place, regular files replaced whole.
// Answers "" or the message naming the path and the cause.
#pragma once

#include <string>

namespace qvgen {
std::string write_output(const std::string& path, const std::string& bytes);
}
