#include "lab_support.hpp"

#include "support/pictures.hpp"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace labtest {
namespace fs = std::filesystem;

void spit(const fs::path& p, const std::string& bytes)
{
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + p.string());
}

std::optional<std::string> find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        const fs::path p = fs::path(d) / name;
        if (access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return std::nullopt;
}

std::string need_program(const std::string& name, const std::string& package)
{
    if (const auto p = find_program(name))
        return *p;
    throw std::runtime_error(name + " is not installed: install " + package +
                             " (tools/install-deps.sh)");
}

std::vector<std::map<std::string, std::string>> read_csv(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                fields.back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            lines.push_back(std::move(fields));
            fields.assign(1, {});
        } else {
            fields.back() += c;
        }
    }
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        if (lines[l].size() != lines[0].size())
            throw std::runtime_error("CSV line " + std::to_string(l + 1) + " has " +
                                     std::to_string(lines[l].size()) + " fields, the header " +
                                     std::to_string(lines[0].size()));
        auto& row = rows.emplace_back();
        for (std::size_t f = 0; f < lines[0].size(); ++f)
            row[lines[0][f]] = lines[l][f];
    }
    return rows;
}

Ran run(const std::vector<std::string>& argv, const fs::path& cwd)
{
    TempDir io;
    const std::string out = (io / "out").string(), err = (io / "err").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, cargs[0], &fa, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    Ran r;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

Ran lab(const std::vector<std::string>& args, const fs::path& cwd)
{
    std::vector<std::string> argv{TARVELON_LAB};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, cwd);
}

tarvelon::imageio::Picture random_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    tarvelon::imageio::Picture p;
    p.width = w;
    p.height = h;
    p.bytes.resize(std::size_t{3} * w * h);
    for (auto& b : p.bytes)
        b = static_cast<std::uint8_t>(rng());
    return p;
}

std::string bottom_up_bmp(const tarvelon::imageio::Picture& p)
{
    return pictures::bmp(p.width, p.height, [&](std::size_t i) { return p.bytes[i]; });
}

std::string top_down_bmp(const tarvelon::imageio::Picture& p)
{
    const std::uint32_t row = 3 * p.width, stride = (row + 3) / 4 * 4;
    constexpr std::uint32_t info = 124, gap = 6, offset = 14 + info + gap;
    std::string s(offset, '\0');
    s[0] = 'B';
    s[1] = 'M';
    pictures::put_le(s, 2, offset + stride * p.height, 4);
    pictures::put_le(s, 10, offset, 4);
    pictures::put_le(s, 14, info, 4);
    pictures::put_le(s, 18, p.width, 4);
    pictures::put_le(s, 22, 0u - p.height, 4); // negative: top row first
    pictures::put_le(s, 26, 1, 2);
    pictures::put_le(s, 28, 24, 2);
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::size_t y = p.height - 1 - r;
        s.append(reinterpret_cast<const char*>(p.bytes.data() + y * row), row);
        s.append(stride - row, '\xEE');
    }
    return s;
}

void write_rgb_png(const fs::path& path, const tarvelon::imageio::Picture& p)
{
    std::vector<std::uint8_t> rgb(p.bytes.size());
    const std::size_t row = 3 * std::size_t{p.width};
    for (std::uint32_t r = 0; r < p.height; ++r) // top row first, R G B
        for (std::size_t x = 0; x < p.width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                rgb[r * row + 3 * x + c] = p.bytes[(p.height - 1 - r) * row + 3 * x + (2 - c)];
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = p.width;
    img.height = p.height;
    img.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace labtest
