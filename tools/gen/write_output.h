// Where the generator, the coverage tool and the campaign helpers write
// their files: "-" is standard output. Answers "" or why it failed.
#pragma once

#include <string>

namespace qvgen {
std::string write_output(const std::string& path, const std::string& bytes);
}
