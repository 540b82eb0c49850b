/*
 * Turns checked command-line definitions into codecs whose encode and decode run outside programs
 * on files. add_codec_file reads the definitions, has command_codec build each one, and registers
 * them only once all are built. command_codec finds and fingerprints the programs, then ties the
 * codec's functions to a CommandCodec that lives as long as the codec. Each call makes its own
 * Folder, writes the input there, runs the program with its placeholders filled in and reads the
 * output file back. The Folder shares the running program's group with the signal cleanup.
 * Failures come back as text in the result.
 */
#include "lab/codecs/command/command_codec.hpp"

#include "imageio/output_file.hpp"
#include "imageio/picture.hpp"
#include "lab/codecs/registry.hpp"
#include "lab/run/cache.hpp" // file_fingerprint: the hash the lab knows files by
#include "platform/process.hpp"
#include "platform/temp_files.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace tarvelon::lab::codecs {
namespace {

namespace fs = std::filesystem;

// A call's private folder (0700), made beside the system's temporaries and
// removed with all it holds when the call ends, or by a signal that ends
// the run.
class Folder {
public:
    // On failure path_ stays empty and problem_ says why. Callers look at problem() before they
    // use file(), which with an empty path_ would name a file in the root directory.
    explicit Folder(const std::string& codec)
    {
        std::error_code ec;
        const fs::path tmp = fs::temp_directory_path(ec);
        const std::string parent = ec ? "/tmp" : tmp.string();
        // Starting from EEXIST lets the first attempt run. Only a name already taken leads to
        // another attempt, up to 100 of them; a different error, such as no permission, ends the
        // loop at once and is reported below.
        int err = EEXIST;
        for (int attempt = 0; err == EEXIST && attempt < 100; ++attempt) {
            const std::string p = platform::temporary_name(parent, "codec-" + codec);
            err = platform::make_temporary(p, platform::TemporaryKind::folder,
                                           [&] { return ::mkdir(p.c_str(), 0700) == 0 ? 0 : errno; });
            if (err == 0)
                path_ = p;
        }
        if (err != 0) {
            problem_ = parent + ": cannot make a temporary folder: " + std::strerror(err);
            return;
        }
        // A signal that ends the run kills the program running in the folder
        // with its group, then removes the folder.
        (void)platform::settle_temporary(
            path_, [] { return 0; },
            [group = group_](const std::string& path) {
                // The exchange takes the group out as it reads it, so the kill is sent once. The
                // test for g > 0 matters: killpg(0, ...) would signal the lab's own group. The
                // kill comes before the removal, so that the program does not go on writing into a
                // folder being emptied.
                if (const int g = group->exchange(0); g > 0)
                    (void)::killpg(g, SIGKILL);
                std::error_code ec;
                fs::remove_all(path, ec);
            });
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        // An empty path_ means that no folder was made, so there is nothing to settle or remove.
        if (!path_.empty())
            (void)platform::settle_temporary(path_, [&] {
                // The error_code form keeps remove_all from throwing on a file system error, which
                // would end the process if it left a destructor.
                std::error_code ec;
                fs::remove_all(path_, ec);
                return 0;
            });
    }
    [[nodiscard]] const std::string& problem() const { return problem_; }
    [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }
    [[nodiscard]] const std::string& path() const { return path_; }
    // The group of the program running in it, for run_process to set.
    [[nodiscard]] std::atomic<int>* group() const { return group_.get(); }

private:
    std::string path_, problem_;
    // Shared and not a plain member, because the signal cleanup holds a copy of the pointer and
    // must find the number whatever has become of the Folder. 0 stands for no program running.
    std::shared_ptr<std::atomic<int>> group_ = std::make_shared<std::atomic<int>>(0);
};

using Values = std::map<std::string, std::string, std::less<>>;

// What is kept of a program's output: its last lines, for a failure's reason.
constexpr std::size_t keep = 64 * 1024;

// The vector with each {NAME} of `values` replaced by its value; braces
// that name nothing stay as they are (the definition's check refused any
// placeholder it does not know).
std::vector<std::string> filled(const std::vector<std::string>& vector, const Values& values)
{
    std::vector<std::string> out;
    for (const auto& arg : vector) {
        std::string a;
        std::size_t at = 0;
        while (at < arg.size()) {
            // With no '{' left, close is npos as well and v becomes the end, so the branch below
            // copies the rest of the argument.
            const std::size_t open = arg.find('{', at), close = open == std::string::npos ? open : arg.find('}', open);
            const auto v = close == std::string::npos ? values.end() : values.find(arg.substr(open + 1, close - open - 1));
            if (v == values.end()) {
                // Braces that name nothing give up only their '{', and the search resumes right
                // after it. In "{a{in}" the first try looks up "a{in" and fails, "{" is copied,
                // and the next round finds {in}.
                const std::size_t to = open == std::string::npos ? arg.size() : open + 1;
                a += arg.substr(at, to - at);
                at = to;
                continue;
            }
            // The value is appended without being searched itself, so a path or option holding
            // braces is not expanded again. For "-o{out}", open is 2 and close is 6: "-o" and the
            // value are appended, and at becomes 7, the end.
            a += arg.substr(at, open - at) + v->second;
            at = close + 1;
        }
        out.push_back(std::move(a));
    }
    return out;
}

// An empty file gives an empty vector, not nothing; encode treats both as a failure.
std::optional<std::vector<std::uint8_t>> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return in.bad() ? std::nullopt : std::optional(std::move(bytes));
}

// What went wrong with a call that ran, or "" when it exited 0.
std::string failure(const platform::ProcessEnd& end, const std::string& program, double timeout)
{
    using How = platform::ProcessEnd::How;
    std::string why;
    // What end.code means depends on end.how: an exit status, a signal number or, for a program
    // that did not start, an errno value.
    switch (end.how) {
    case How::exited:
        if (end.code == 0)
            return {};
        why = "exited with status " + std::to_string(end.code);
        break;
    case How::signalled:
        // sigabbrev_np, unlike strsignal, is safe from many threads.
        why = "killed by signal " + std::to_string(end.code);
        // The name is null for a number without an abbreviation, and then the number stands alone.
        // Signal 9 reads "killed by signal 9 (SIGKILL)".
        if (const char* name = sigabbrev_np(end.code))
            why += std::string(" (SIG") + name + ")";
        break;
    case How::timed_out: {
        char seconds[32];
        // %g drops needless zeros: 600 prints as "600" where std::to_string would give
        // "600.000000".
        std::snprintf(seconds, sizeof seconds, "%g", timeout);
        why = std::string("ran past its timeout of ") + seconds + " s and was killed, with its process group";
        break;
    }
    case How::not_started:
        // Returns at once, since a program that never ran has no last line to add.
        return "cannot run " + program + ": " + std::strerror(end.code);
    }
    const std::string last = platform::last_line(end.output);
    // A status of 2 with "bad file" as the last line gives "exited with status 2: bad file".
    return last.empty() ? why : why + ": " + last;
}

// One codec of a definition: what its calls need, alive as long as the codec.
struct CommandCodec {
    // The codec's strings are taken from this copy, and its functions hold this object's address,
    // so neither may be moved or changed once command_codec has set them up.
    CommandDefinition d;
    std::string encoder, decoder; // the programs, found on $PATH
    Codec codec;

    [[nodiscard]] Encoded encode(const RgbImage& image, int quality, const Options& options) const
    {
        // The folder belongs to this call alone, so calls running at once cannot meet in their
        // file names, and each return below removes it.
        const Folder f(d.name);
        if (!f.problem().empty())
            return {{}, d.name + " encode: " + f.problem()};
        // The endings come from the definition, for programs that tell a format by its file's
        // name: "ppm" and "jpg" give picture.ppm and coded.jpg.
        const std::string in = f.file("picture." + d.input), out = f.file("coded." + d.extension);
        const imageio::Picture pic = from_rgb(image);
        // The last branch stands for "ppm": read_definitions lets no other input than ppm, png and
        // bmp through.
        const imageio::IoResult wrote = d.input == "png"   ? imageio::write_png(in, pic)
                                        : d.input == "bmp" ? imageio::write_bmp(in, pic)
                                                           : imageio::write_ppm(in, pic);
        if (!wrote)
            return {{}, d.name + " encode: " + wrote.message(in)};
        // The chosen options fill the {KEY} placeholders. The call's own values are assigned after
        // them, so in and out are always this call's files.
        Values values(options.begin(), options.end());
        values["in"] = in;
        values["out"] = out;
        values["quality"] = std::to_string(quality);
        values["width"] = std::to_string(image.width);
        values["height"] = std::to_string(image.height);
        const auto end =
            platform::run_process(encoder, filled(d.encode, values), f.path(), d.timeout, keep, f.group());
        if (std::string why = failure(end, encoder, d.timeout); !why.empty())
            return {{}, d.name + " encode: " + why};
        auto bytes = file_bytes(out);
        // An exit status of 0 does not prove that a file was written, so a missing or empty one is
        // an error too, with the program's last line when it has one.
        if (!bytes || bytes->empty())
            return {{}, d.name + " encode: wrote nothing to its {out}" +
                            (platform::last_line(end.output).empty() ? "" : ": " + platform::last_line(end.output))};
        return {std::move(*bytes), {}};
    }

    [[nodiscard]] Decoded decode(std::span<const std::uint8_t> bytes) const
    {
        const Folder f(d.name);
        if (!f.problem().empty())
            return {{}, d.name + " decode: " + f.problem()};
        const std::string in = f.file("coded." + d.extension), out = f.file("decoded." + d.output);
        if (const auto wrote = imageio::write_file(in, bytes); !wrote)
            return {{}, d.name + " decode: " + wrote.message(in)};
        // The decoder gets no size, quality or options: it must learn them from the coded file,
        // and the definition's check refused other placeholders in its vector.
        const auto end = platform::run_process(decoder, filled(d.decode, {{"in", in}, {"out", out}}), f.path(),
                                               d.timeout, keep, f.group());
        if (std::string why = failure(end, decoder, d.timeout); !why.empty())
            return {{}, d.name + " decode: " + why};
        std::error_code ec;
        // Tested before reading, so that a decoder that wrote nothing is told apart from one whose
        // picture cannot be read.
        if (!fs::exists(out, ec) || fs::file_size(out, ec) == 0)
            return {{}, d.name + " decode: wrote nothing to its {out}"};
        imageio::Picture pic;
        if (const imageio::IoResult read = imageio::read_picture(out, pic); !read)
            return {{}, d.name + " decode: its {out} is not a picture the lab reads: " + read.reason()};
        return {to_rgb(pic), {}};
    }
};

// A program's identity in a row's: where it was found and its bytes' size and hash.
std::optional<std::string> program_identity(const std::string& program)
{
    // The contents count and not just the path, so a program replaced in place gets a new
    // identity.
    const auto print = file_fingerprint(program);
    return print ? std::optional(program + " " + *print) : std::nullopt;
}

} // namespace

std::shared_ptr<const Codec> command_codec(const CommandDefinition& d, const std::string& path, std::string& why)
{
    auto c = std::make_shared<CommandCodec>();
    c->d = d;
    const std::string who = path + ": codec '" + d.name + "': ";
    std::string programs;
    std::string version_program;
    // Each vector is paired with the place its program's path goes. Only version can be empty in a
    // definition from read_definitions, and it is then skipped.
    for (const auto& [vector, field, found] : {std::tuple{&d.encode, "encode", &c->encoder},
                                               std::tuple{&d.decode, "decode", &c->decoder},
                                               std::tuple{&d.version, "version", &version_program}}) {
        if (vector->empty())
            continue;
        *found = platform::find_program(vector->front());
        // A program that is found but cannot be fingerprinted is refused like one not found, since
        // its rows could not be tied to its bytes.
        const auto identity = found->empty() ? std::nullopt : program_identity(*found);
        if (!identity) {
            why = who + "\"" + field + "\": no program '" + vector->front() + "' " +
                  (vector->front().find('/') == std::string::npos ? "on the PATH" : "there") +
                  " that can be run and read";
            return nullptr;
        }
        programs += std::string("; ") + field + " program " + *identity;
    }
    if (!d.version.empty()) {
        // The version command gets a folder of its own as well, so that files it may write go with
        // it. It runs under the same timeout as a coding call.
        const Folder f(d.name);
        const auto end = f.problem().empty()
                             ? platform::run_process(version_program, d.version, f.path(), d.timeout, keep,
                                                     f.group())
                             : platform::ProcessEnd{};
        const std::string failed = f.problem().empty() ? failure(end, version_program, d.timeout) : f.problem();
        // Without a newline, find gives npos and substr takes the whole output.
        const std::string first = end.output.substr(0, end.output.find('\n'));
        if (!failed.empty() || first.empty()) {
            why = who + "\"version\": " + (failed.empty() ? "wrote no line" : failed);
            return nullptr;
        }
        c->codec.library = first;
    }
    Codec& codec = c->codec;
    // Taken from c->d and not from the parameter d, which may be gone while the codec is still in
    // use.
    codec.name = c->d.name.c_str();
    codec.extension = c->d.extension.c_str();
    codec.takes_qualities = d.qualities;
    // A plain pointer on purpose: a shared_ptr held by a function inside *c would keep *c alive
    // for good. It stays valid because the pointer returned below owns the whole CommandCodec.
    const CommandCodec* self = c.get();
    codec.encode = [self](const RgbImage& image, int quality, const Options& options) {
        return self->encode(image, quality, options);
    };
    codec.decode = [self](std::span<const std::uint8_t> bytes) { return self->decode(bytes); };
    for (const auto& k : c->d.keys)
        codec.keys.push_back({k.name.c_str(), k.values, k.fallback.c_str(), "", nullptr});
    // A change in the definition's text, in a program's path or bytes, or in the version line
    // gives another identity. The library must be set before this point.
    codec.identity = "command codec " + d.text + programs +
                     (codec.library.empty() ? "" : "; version " + codec.library);
    // The aliasing constructor: the result points at the codec inside *c but shares ownership of
    // all of *c, so the strings and programs last as long as a holder does.
    return {c, &c->codec};
}

std::optional<std::vector<std::shared_ptr<const Codec>>> add_codec_file(const std::string& path, std::string& why, bool again)
{
    const auto definitions = read_definitions(path, why);
    if (!definitions)
        return std::nullopt;
    std::vector<std::shared_ptr<const Codec>> out;
    for (const auto& d : *definitions) {
        // This covers names from earlier calls; a name given twice within the file was refused by
        // read_definitions.
        if (!again && find(d.name)) {
            why = path + ": codec '" + d.name + "': \"name\": defined already, by another codec file";
            return std::nullopt;
        }
        auto c = command_codec(d, path, why);
        if (!c)
            return std::nullopt;
        out.push_back(std::move(c));
    }
    // Adding waits until all the codecs are built, so a refusal halfway through the file leaves
    // the registry as it was.
    for (const auto& c : out)
        add(c);
    return out;
}

} // namespace tarvelon::lab::codecs
