// Writing a file whose name the user gave (`-o PATH` and the like), the
// same way in every tool, so that naming /dev/null, a symlink or a FIFO as
// the output never replaces it:
//
//   "-"                 standard output.
//   /dev/stdout,        the descriptor itself (also at the end of a chain
//   /dev/stderr,        of links), as a shell's redirection takes these
//   /dev/fd/N,          names: it keeps the descriptor's position and
//   /proc/self/fd/N     O_APPEND, and a pipe behind it has no path.
//   a symlink           followed (through any chain of links); the file it
//                       finally names is written by the rules below and the
//                       links are left as they are. A dangling link gets its
//                       target created.
//   an existing path    opened and written in place, never replaced or
//   that is not a       removed: a character device (/dev/null, /dev/stdout),
//   regular file        a FIFO (the open waits for a reader, as a shell's
//                       redirection does). A directory, a socket and a block
//                       device (a disk: never what a tool's output is for)
//                       are refused.
//   a regular file,     written to a hidden temporary file beside the real
//   or a new one        location and renamed onto it only once every byte is
//                       on disk, so a reader sees the old file or the new one,
//                       never a part. An existing file keeps its permission
//                       bits (and its owner and group where the process may
//                       set them); a new one gets 0666 less the umask. If
//                       anything fails, the old file is untouched and the
//                       temporary file is removed. The rename gives the path
//                       a new inode: other hard links keep the old contents.
//
// An output that is one of the inputs (the same device and inode, however
// it is reached) is refused before anything is written.
//
// Failures throw OutputFileError, whose message names the path the user gave
// and the cause ("out.mem: Is a directory"); a tool prints it after its own
// name and exits with status 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct OutputFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws OutputFileError when `output` names the same file as one of
// `inputs`. A tool calls it before it reads its inputs, so the refusal comes
// first; write_output_file checks again.
void check_output_is_not_input(const std::string& output, const std::vector<std::string>& inputs);

// Writes `contents` to `path` by the rules above.
void write_output_file(const std::string& path, std::string_view contents,
                       const std::vector<std::string>& inputs = {});
