// randprog image SEED FILE          the program's ROM image to FILE, its
//                                   options (one line) to standard output
// randprog images FIRST COUNT DIR   seeds FIRST.. as DIR/SEED.mem, with
//                                   their options in DIR/SEED.opts
// randprog fuzz SEED FILE           the program as an input of the run
//                                   fuzz target
// randprog check DIR                checks every DIR/SEED.out against the
//                                   grammar of standard output, step lines
//                                   allowed where DIR/SEED.opts has -d
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "program_gen.h"
#include "run_input.h"
#include "trace_grammar.h"

namespace {

// The stream is tested only after close, because buffered bytes may fail to reach the disk until
// then. A failed open also leaves the stream in a failed state, so one test covers both.
bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) std::fprintf(stderr, "randprog: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

// A file that cannot be opened yields an empty string, so check_dir treats a missing .opts file as
// a run without -d.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Joins the options with single spaces and no quoting, as in "-d -l 5000", so an option must not
// contain a space itself.
std::string options_line(const GeneratedProgram& p) {
    std::string line;
    for (const std::string& o : p.options) line += (line.empty() ? "" : " ") + o;
    return line + "\n";
}

// A directory with no .out file counts as a failure, so a batch that produced nothing cannot pass.
// One bad output does not stop the loop; each is reported by its seed.
int check_dir(const std::filesystem::path& dir) {
    int checked = 0, bad = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".out") continue;
        std::filesystem::path opts = entry.path();
        opts.replace_extension(".opts");
        std::istringstream words(read_file(opts));
        bool debug = false;
        // Compares whole words, so only a separate -d allows step lines.
        for (std::string w; words >> w;) debug |= w == "-d";
        const trace_grammar::Result r = trace_grammar::check(read_file(entry.path()), debug);
        ++checked;
        if (!r.ok) {
            ++bad;
            std::printf("%s: %s\n", entry.path().stem().c_str(), r.why.c_str());
        }
    }
    if (checked == 0) std::printf("no outputs in %s\n", dir.c_str());
    return bad == 0 && checked > 0 ? 0 : 1;
}

}  // namespace

// Returns 2 for wrong usage or a failed write, which keeps them apart from the 1 that check
// returns for bad outputs.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "check" && argc == 3) return check_dir(argv[2]);
    if (command == "images" && argc == 5) {
        const uint64_t first = std::strtoull(argv[2], nullptr, 10);
        const uint64_t count = std::strtoull(argv[3], nullptr, 10);
        // FIRST 5 with COUNT 3 writes seeds 5, 6 and 7. The first failed write ends the run, and
        // the files already written stay.
        for (uint64_t seed = first; seed < first + count; ++seed) {
            const GeneratedProgram p = generate_program(seed);
            const std::string base = std::string(argv[4]) + "/" + std::to_string(seed);
            if (!write_file(base + ".mem", image_text(p.words)) || !write_file(base + ".opts", options_line(p)))
                return 2;
        }
        return 0;
    }
    if ((command == "image" || command == "fuzz") && argc == 4) {
        const GeneratedProgram p = generate_program(std::strtoull(argv[2], nullptr, 10));
        // The options travel inside the encoded input, so nothing is printed for them here.
        if (command == "fuzz") return write_file(argv[3], run_input::encode(p.options, p.words)) ? 0 : 2;
        if (!write_file(argv[3], image_text(p.words))) return 2;
        std::fputs(options_line(p).c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: randprog image SEED FILE | images FIRST COUNT DIR | fuzz SEED FILE | check DIR\n");
    return 2;
}
