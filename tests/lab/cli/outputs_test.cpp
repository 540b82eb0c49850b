// The lab's outputs: never over one of its inputs, and whole or not at all.
#include "imageio/output_file.hpp"
#include "lab/outputs/inputs_guard.hpp"
#include "lab_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using labtest::TempDir;

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Every entry of a folder and what it holds: a file's bytes and mode, a
// link's target, a folder's entries; so that a test sees any change at all,
// a stray temporary file included.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        struct stat st;
        lstat(e.path().c_str(), &st);
        const std::string mode = std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode))
            all[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode))
            all[name] = mode + " " + labtest::slurp(e.path());
        else
            all[name] = mode;
    }
    return all;
}

// A folder with pictures for every command: a.bmp, b.png, pics/c.bmp, pics/d.png.
void pictures(const TempDir& dir)
{
    const auto pic = labtest::random_picture(13, 11, 5);
    labtest::spit(dir / "a.bmp", labtest::bottom_up_bmp(pic));
    labtest::write_rgb_png(dir / "b.png", pic);
    fs::create_directory(dir / "pics");
    labtest::spit(dir / "pics/c.bmp", labtest::top_down_bmp(labtest::random_picture(7, 6, 6)));
    labtest::write_rgb_png(dir / "pics/d.png", labtest::random_picture(9, 4, 7));
}

TEST(NoOutputOverAnInput, EachOutputNamingAnInputIsRefusedAndNothingChanges)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* output; // as the line names them
        const char* input;
    };
    const Case cases[] = {
        {"run --out itself", {"run", "a.bmp", "--out", "a.bmp"}, "a.bmp", "a.bmp"},
        {"run --out another spelling", {"run", "a.bmp", "--out", "./pics/../a.bmp"}, "./pics/../a.bmp", "a.bmp"},
        {"run --out a symbolic link", {"run", "a.bmp", "--out", "link.bmp"}, "link.bmp", "a.bmp"},
        {"run --out a link to a link", {"run", "a.bmp", "--out", "link2.bmp"}, "link2.bmp", "a.bmp"},
        {"run --out a hard link", {"run", "a.bmp", "--out", "hard.bmp"}, "hard.bmp", "a.bmp"},
        {"run through a linked input", {"run", "link.bmp", "--out", "a.bmp"}, "a.bmp", "link.bmp"},
        {"compare --diff B", {"compare", "a.bmp", "b.png", "--diff", "b.png"}, "b.png", "b.png"},
        {"compare --diff A", {"compare", "a.bmp", "b.png", "--diff", "a.bmp"}, "a.bmp", "a.bmp"},
        {"sweep --json a folder's picture", {"sweep", "pics", "--factors", "0", "--json", "pics/d.png"},
         "pics/d.png", "pics/d.png"},
        {"sweep --csv a link into the folder",
         {"sweep", "pics", "--factors", "0", "--csv", "cpics.csv"}, "cpics.csv", "pics/c.bmp"},
        {"sweep --plot, the second output",
         {"sweep", "a.bmp", "--factors", "0", "--csv", "new.csv", "--plot", "hard.bmp"}, "hard.bmp", "a.bmp"},
        {"sweep --csv an input it cannot read",
         {"sweep", "a.bmp", "broken.bmp", "--factors", "0", "--csv", "broken.bmp"}, "broken.bmp", "broken.bmp"},
        {"sweep --rd-plot", {"sweep", "a.bmp", "--codec", "jpeg:50", "--rd-plot", "link.bmp"}, "link.bmp", "a.bmp"},
        {"sweep --keep, a codec's file", {"sweep", "a.bmp", "--codec", "jpeg:50", "--keep", "kept"},
         "kept/a.jpeg-q50.jpg", "a.bmp"},
        {"sweep --keep, the scheme's picture", {"sweep", "pics", "--factors", "0,2", "--keep", "kept"},
         "kept/d.scheme-s2.png", "pics/d.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        pictures(dir);
        labtest::spit(dir / "broken.bmp", "BM, and nothing more");
        fs::create_symlink("a.bmp", dir / "link.bmp");
        fs::create_symlink("link.bmp", dir / "link2.bmp");
        fs::create_hard_link(dir / "a.bmp", dir / "hard.bmp");
        fs::create_symlink("pics/c.bmp", dir / "cpics.csv");
        fs::create_directory(dir / "kept");
        fs::create_symlink("../a.bmp", dir / "kept/a.jpeg-q50.jpg");
        fs::create_hard_link(dir / "pics/d.png", dir / "kept/d.scheme-s2.png");
        const auto before = snapshot(dir.path);

        const auto r = labtest::lab(c.args, dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(std::string(c.output) + " is the input " + c.input + " "), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(dir.path), before);
    }
}

TEST(NoOutputOverAnInput, TheCheckForFilesNamedLaterAndForFolders)
{
    TempDir dir;
    pictures(dir);
    fs::create_symlink("pics", dir / "linked-pics");
    const tarvelon::lab::InputFiles inputs(
        {(dir / "a.bmp").string(), (dir / "pics/c.bmp").string(), (dir / "pics/d.png").string(),
         (dir / "missing.bmp").string()});
    // Files written into a folder, checked one by one as their names come.
    EXPECT_EQ(inputs.same_file((dir / "linked-pics/d.png").string()), (dir / "pics/d.png").string());
    EXPECT_EQ(inputs.same_file((dir / "pics/e.png").string()), std::nullopt);
    EXPECT_EQ(inputs.same_file((dir / "missing.bmp").string()), std::nullopt);
    // A folder output is no input picture; an input picture named as a folder output is.
    EXPECT_EQ(inputs.same_file((dir / "pics").string()), std::nullopt);
    EXPECT_EQ(inputs.refusal({"", (dir / "pics").string(), (dir / "a.bmp").string()}),
              (dir / "a.bmp").string() + " is the input " + (dir / "a.bmp").string() +
                  " (the same file): refused, nothing written");
}

// What the lab writes for each of its outputs, and an output name each case
// first holds an older file under.
struct Writer {
    const char* name;
    std::vector<std::string> args;
    const char* output;
};

const Writer writers[] = {
    {"run --out BMP", {"run", "a.bmp", "--out", "out.bmp"}, "out.bmp"},
    {"run --out PNG", {"run", "a.bmp", "--out", "out.png"}, "out.png"},
    {"compare --diff", {"compare", "a.bmp", "b.png", "--diff", "out.png"}, "out.png"},
    {"sweep --csv", {"sweep", "a.bmp", "pics", "--factors", "0,2-5", "--csv", "out.csv"}, "out.csv"},
    {"sweep --json", {"sweep", "a.bmp", "pics", "--factors", "0,2-5", "--json", "out.json"}, "out.json"},
    {"sweep --plot", {"sweep", "a.bmp", "pics", "--factors", "0,2-5", "--plot", "out.svg"}, "out.svg"},
    {"sweep --rd-plot", {"sweep", "a.bmp", "--codec", "jpeg:50", "--rd-plot", "out.svg"}, "out.svg"},
};

TEST(AtomicOutputs, AWriteCutByAFileSizeLimitKeepsThePreviousFileAndLeavesNoOther)
{
    for (const auto& w : writers) {
        // SIGXFSZ ignored as the lab ignores it, and left to the lab to ignore.
        for (auto [limit, ignored] : {std::pair{0ull, true}, {100ull, true}, {100ull, false}}) {
            SCOPED_TRACE(std::string(w.name) + ", file size limit " + std::to_string(limit) +
                         (ignored ? "" : ", SIGXFSZ not ignored"));
            TempDir dir;
            pictures(dir);
            labtest::spit(dir / w.output, "the previous file");
            fs::permissions(dir / w.output, fs::perms(0604));
            const auto before = snapshot(dir.path);
            labtest::Limits limits;
            limits.file_size = limit;
            limits.ignore_sigxfsz = ignored;
            const auto r = labtest::lab(w.args, dir.path, limits);
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(std::string(w.output) + ": write failed: File too large"), std::string::npos)
                << r.err;
            EXPECT_EQ(snapshot(dir.path), before);
        }
    }
}

TEST(AtomicOutputs, AnOutputReplacesTheOldFileWholeKeepingItsModeAndLinks)
{
    struct Umask {
        mode_t before = umask(027);
        ~Umask() { umask(before); }
    } umask_027;
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        pictures(dir);
        // What a run with nothing there writes: a new file of 0666 less the umask.
        auto r = labtest::lab(w.args, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        // (A results file as a whole: but for the date it holds.)
        const std::string whole = labtest::without_date(labtest::slurp(dir / w.output));
        EXPECT_GT(whole.size(), 0u);
        EXPECT_EQ(fs::status(dir / w.output).permissions(), fs::perms(0640));

        // An older file under the name, reached through a link: the link is
        // kept, the file it names replaced, with its mode.
        fs::rename(dir / w.output, dir / "target");
        labtest::spit(dir / "target", "older");
        fs::permissions(dir / "target", fs::perms(0604));
        fs::create_symlink("target", dir / w.output);
        r = labtest::lab(w.args, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / w.output));
        EXPECT_EQ(labtest::without_timings(labtest::without_date(labtest::slurp(dir / "target"))),
                  labtest::without_timings(whole));
        EXPECT_EQ(fs::status(dir / "target").permissions(), fs::perms(0604));

        // A dangling link: the file it names is made.
        fs::remove(dir / "target");
        r = labtest::lab(w.args, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / w.output));
        EXPECT_EQ(labtest::without_timings(labtest::without_date(labtest::slurp(dir / "target"))),
                  labtest::without_timings(whole));
    }
}

TEST(AtomicOutputs, DevicesAndFifosAreWrittenInPlaceNeverReplaced)
{
    TempDir dir;
    pictures(dir);
    // /dev/null as root: a rename over it would replace the device.
    ASSERT_TRUE(fs::is_character_file("/dev/null"));
    auto r = labtest::lab({"sweep", "a.bmp", "--factors", "0", "--csv", "/dev/null", "--plot", "/dev/null"},
                          dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    ASSERT_EQ(mkfifo((dir / "fifo.csv").c_str(), 0644), 0);
    std::string got;
    std::atomic<bool> read{false};
    std::thread reader([&] {
        got = labtest::slurp(dir / "fifo.csv");
        read = true;
    });
    r = labtest::lab({"sweep", "a.bmp", "--factors", "0", "--csv", "fifo.csv"}, dir.path);
    // Should the lab never have opened it, the reader still ends.
    while (!read) {
        const int fd = ::open((dir / "fifo.csv").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.csv"));
    EXPECT_EQ(got.rfind("picture,width,height,", 0), 0u) << got;
    EXPECT_EQ(lines(got), 2);
    EXPECT_EQ(snapshot(dir.path).size(), 6u); // the pictures, their folder and the FIFO; nothing else
}

TEST(AtomicOutputs, NoWritePermissionRefusesTheOutputAndKeepsTheOldFile)
{
    TempDir dir;
    pictures(dir);
    fs::create_directory(dir / "shut");
    labtest::spit(dir / "shut/out.csv", "the previous file");
    labtest::spit(dir / "read-only.csv", "the previous file");
    fs::permissions(dir / "read-only.csv", fs::perms(0444));
    fs::permissions(dir / "shut", fs::perms(0555));
    struct Reopen { // so that the folder can go, whatever happens
        fs::path p;
        ~Reopen() { fs::permissions(p, fs::perms(0755)); }
    } reopen{dir / "shut"};
    labtest::Limits limits;
    limits.bound_by_permissions = true;
    const auto before = snapshot(dir.path);
    // A folder that takes no new file: not rewritten in place instead. A file
    // without write permission: not renamed over either.
    for (const char* out : {"shut/out.csv", "read-only.csv"}) {
        SCOPED_TRACE(out);
        const auto r = labtest::lab({"sweep", "a.bmp", "--factors", "0", "--csv", out}, dir.path, limits);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(std::string(out) + ": cannot create: Permission denied"), std::string::npos)
            << r.err;
        EXPECT_EQ(snapshot(dir.path), before);
    }
}

TEST(AtomicOutputs, TheApiForStreamsAndBytes)
{
    namespace io = tarvelon::imageio;
    TempDir dir;
    const std::string path = (dir / "f.bin").string();
    labtest::spit(path, "old");
    {
        // Written through the stream, not yet committed: the old file is still there.
        io::OutputFile out;
        ASSERT_TRUE(out.open(path));
        ASSERT_EQ(std::fputs("streamed", out.stream()), 1);
        EXPECT_EQ(labtest::slurp(path), "old");
        EXPECT_EQ(snapshot(dir.path).size(), 2u); // and its new file beside it
    } // dropped unfinished
    EXPECT_EQ(labtest::slurp(path), "old");
    EXPECT_EQ(snapshot(dir.path).size(), 1u);

    io::OutputFile out;
    ASSERT_TRUE(out.open(path));
    ASSERT_TRUE(out.write("new ", 4));
    ASSERT_EQ(std::fputs("bytes", out.stream()), 1);
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(labtest::slurp(path), "new bytes");
    EXPECT_EQ(snapshot(dir.path).size(), 1u);

    ASSERT_TRUE(io::write_file(path, std::string("a\0b", 3)));
    EXPECT_EQ(labtest::slurp(path), std::string("a\0b", 3));
    const std::vector<std::uint8_t> encoded = {0x89, 'P', 0, 'G'};
    ASSERT_TRUE(io::write_file(path, encoded));
    EXPECT_EQ(labtest::slurp(path), std::string("\x89P\0G", 4));
    // A name no file can take: a folder, a missing one, a long name's new file.
    EXPECT_EQ(io::write_file(dir.path.string(), "x").error, io::IoError::cannot_create);
    EXPECT_EQ(io::write_file((dir / "no/such").string(), "x").error, io::IoError::cannot_create);
    const std::string longest((dir / std::string(255, 'n')).string());
    ASSERT_TRUE(io::write_file(longest, "long"));
    EXPECT_EQ(labtest::slurp(longest), "long");
    EXPECT_EQ(snapshot(dir.path).size(), 2u);
}

} // namespace
