// quorvik-gen: constrained-random reduced-core programs, each a ROM image
// and a listing that says how it was made and how long it runs at most.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "quorvik/version.h"
#include "tools/gen/generator.h"
#include "tools/gen/write_output.h"

namespace {

// Turns the command line into one qvgen::Options, then generates and writes one program per seed.
// main parses the arguments in order, and the checks that involve several options wait until all
// are read, since -o, --listing and --count may come in any order. In the writing loop, with_seed
// makes each program's paths, and same_file guards the image against being replaced by the
// listing. A wrong argument or failed write prints one line to stderr and ends the run with status
// 1. The usage text is itself a printf format: its single %s takes the region lines that --help
// builds, so a literal percent sign added here must be doubled.
const char kUsage[] =
    "usage: quorvik-gen [options]\n"
    "Writes a random program that ends at SLEEP: a ROM image and a listing.\n"
    "\n"
    "  --seed SEED       the seed (default 1); the same seed and options give the same program\n"
    "  --count N         N programs, of seeds SEED, SEED+1, ...; -o and --listing then need\n"
    "                    {seed} in their path\n"
    "  -o PATH           the image (default: standard output, '-')\n"
    "  --listing PATH    the listing: seed, options, the bound, one line per word\n"
    "  --length N        words of program, roughly (default 200, at most 3000)\n"
    "  --forms LIST      forms of the single-form picks and their weights: ADD=3,SUB,load,-rjmp\n"
    "                    (names of --list-forms or groups; a list starting with '-' or 'all'\n"
    "                    changes the default, every form 1 but SLEEP)\n"
    "  --aliases PCT     five-bit register fields naming 0..15 (default 20)\n"
    "  --corners PCT     constants drawn from 00 01 0f 10 7f 80 81 f0 fe ff (default 40)\n"
    "  --regions LIST    the kinds of block: all (default), none, or names, '-name' to drop one:\n"
    "%s"
    "  --undefined       end at one of the twelve undefined pointer combinations (status 1)\n"
    "  --undecodable PCT of the single-form picks, undecodable words (quorvik warns)\n"
    "  --pad WORDS       data words after the program up to this image size (window reads)\n"
    "  --list-forms      the form names and groups\n"
    "  --version         the version\n"
    "  --help            this text\n"
    "Exit status: 0 written, 1 a wrong command line or a file that cannot be written.\n";

// Returns the exit status, so that main can report and leave in one statement.
int usage_error(const std::string& why) {
    std::fprintf(stderr, "quorvik-gen: %s\n(quorvik-gen --help for the options)\n", why.c_str());
    return 1;
}

// Accepts a decimal number only if it fills the whole argument and lies in low..high, both
// included; otherwise out keeps its value. A null text, meaning the option was the last argument,
// is refused too.
bool number(const char* text, long long low, long long high, long long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // A nonzero *end means text was left over: "12x" stops at 'x', and "abc" stops at its first
    // letter with nothing converted.
    if (errno || *end || v < low || v > high) return false;
    out = v;
    return true;
}

// Replaces each "{seed}", six characters long, with the decimal seed. The digits put in can't form
// a new "{seed}", so the search ends; a path without one comes back unchanged.
std::string with_seed(std::string path, uint64_t seed) {
    for (size_t at; (at = path.find("{seed}")) != std::string::npos;) path.replace(at, 6, std::to_string(seed));
    return path;
}

// Whether the image and the listing would land in one file, so that the
// listing replaced the image: the same name, or one regular file reached
// two ways (a link). Two writes to one device (/dev/null) lose nothing.
bool same_file(const std::string& image, const std::string& listing) {
    // "-" stands for standard output here, not for a file of that name.
    if (image == "-" || listing == "-") return false;
    struct stat a, b;
    const bool image_exists = ::stat(image.c_str(), &a) == 0;
    // With equal names, a missing file counts as a clash, because writing the image would create
    // it. The order of the test matters: a is filled only if stat succeeded.
    if (image == listing) return !image_exists || S_ISREG(a.st_mode);
    // stat follows symbolic links, and device and inode together identify a file, so both hard and
    // symbolic links are caught.
    return image_exists && ::stat(listing.c_str(), &b) == 0 && S_ISREG(a.st_mode) && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
    qvgen::Options o;
    long long count = 1;
    std::string image = "-", listing;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        // Reads the option's value into n and steps over it only if it is valid; on failure the
        // caller returns, so i no longer matters.
        auto need = [&](long long low, long long high) {
            if (!number(v, low, high, n)) return false;
            ++i;
            return true;
        };
        if (a == "--version") {
            std::printf("quorvik-gen %s\n", QUORVIK_VERSION);
            // Output is buffered, so a failed write may show only at the flush; its result becomes
            // the exit status.
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (a == "--help" || a == "-h") {
            std::string regions;
            for (int r = 0; r < qvgen::kRegionCount; ++r)
                regions += string_printf("                      %-9s %s\n", qvgen::kRegionNames[r].name,
                                                qvgen::kRegionNames[r].what);
            std::printf(kUsage, regions.c_str());
            return 0;
        } else if (a == "--list-forms") {
            for (int f = 0; f < qvgen::kFormCount; ++f) std::printf("%s\n", qvgen::kForms[f].name);
            std::printf("groups:");
            for (const std::string& g : qvgen::group_names()) std::printf(" %s", g.c_str());
            std::printf(" all\n");
            return 0;
        } else if (a == "--seed") {
            char* end = nullptr;
            errno = 0;
            // The comma expression stores the seed first, then tests the conversion. A leading '-'
            // is refused beforehand because strtoull would accept "-1" and wrap it to
            // 18446744073709551615.
            if (!v || !*v || *v == '-' || (o.seed = std::strtoull(v, &end, 10), errno || *end))
                return usage_error("--seed needs a number 0..18446744073709551615");
            ++i;
        } else if (a == "--count") {
            if (!need(1, 1000000)) return usage_error("--count needs a number 1..1000000");
            count = n;
        } else if (a == "--length") {
            if (!need(1, 3000)) return usage_error("--length needs a number 1..3000");
            o.length = static_cast<int>(n);
        } else if (a == "--aliases" || a == "--corners" || a == "--undecodable") {
            if (!need(0, 100)) return usage_error(a + " needs a percentage 0..100");
            (a == "--aliases" ? o.alias_percent : a == "--corners" ? o.corner_percent : o.undecodable_percent) =
                static_cast<int>(n);
        } else if (a == "--pad") {
            if (!need(0, 4096)) return usage_error("--pad needs a number of words 0..4096");
            o.pad_to = static_cast<int>(n);
        } else if (a == "--forms") {
            // Only a missing value is refused here: a list may itself start with '-', as in
            // "-rjmp".
            if (!v) return usage_error("--forms needs a list");
            if (const std::string e = qvgen::parse_forms(v, o.weights); !e.empty()) return usage_error(e);
            ++i;
        } else if (a == "--regions") {
            if (!v) return usage_error("--regions needs a list");
            if (const std::string e = qvgen::parse_regions(v, o.regions); !e.empty()) return usage_error(e);
            ++i;
        } else if (a == "--undefined") {
            o.undefined = true;
        } else if (a == "-o" || a == "--listing") {
            if (!v || !*v) return usage_error(a + " needs a path");
            (a == "-o" ? image : listing) = v;
            ++i;
        } else {
            return usage_error("unknown argument '" + a + "'");
        }
    }
    // Without {seed}, each program of the series would go to the same path. The default image "-"
    // has none either, so a count above 1 also requires -o.
    if (count > 1 && (image.find("{seed}") == std::string::npos ||
                      (!listing.empty() && listing.find("{seed}") == std::string::npos)))
        return usage_error("--count above 1 needs {seed} in the path of -o and of --listing");
    if (image == "-" && listing == "-") return usage_error("the image and the listing cannot both go to standard output");

    // Kept apart because the loop overwrites o.seed, which lets listing_text state the seed of the
    // program at hand.
    const uint64_t first = o.seed;
    for (long long k = 0; k < count; ++k) {
        // Unsigned addition wraps: starting at 18446744073709551615, the second program gets seed
        // 0.
        o.seed = first + static_cast<uint64_t>(k);
        const qvgen::Program p = qvgen::generate(o);
        const std::string image_path = with_seed(image, o.seed), listing_path = with_seed(listing, o.seed);
        std::string e;
        // Checked again once the image exists: a dangling link only then
        // names the file it leads to.
        for (int pass = 0; pass < 2 && e.empty(); ++pass) {
            // Pass 0 stops a known clash before anything is written; pass 1 looks again after the
            // image is written. If the listing is a link to an image that did not exist yet, pass
            // 0 finds no clash, but pass 1 sees one inode under both names and the listing is not
            // written.
            if (!listing.empty() && same_file(image_path, listing_path))
                e = listing_path + ": is the image's file too; name another listing";
            else if (pass == 0)
                e = qvgen::write_output(image_path, qvgen::image_text(p.words));
        }
        // An empty listing path means none was asked for.
        if (e.empty() && !listing.empty()) e = qvgen::write_output(listing_path, qvgen::listing_text(o, p));
        // The first failure ends the whole series; files written for earlier seeds stay in place.
        if (!e.empty()) {
            std::fprintf(stderr, "quorvik-gen: cannot write %s\n", e.c_str());
            return 1;
        }
    }
    return 0;
}
