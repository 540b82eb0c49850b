// The folder a report is written to. A report is built in a staging folder
// beside it and swapped in only when complete, so that a run that fails leaves
// whatever was there before; a folder is replaced only when it holds an
// earlier report and nothing else.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvelon::lab::page {

// The file that marks a folder as a report: its first line names the lab,
// each further line a file the report wrote, relative to the folder.
inline constexpr const char* marker_name = ".tarvelon-report";

// Why `dir` may not receive a report, or nothing when it may: it does not
// exist, is empty, or holds an earlier report and only that. It is refused
// when it is or contains one of `inputs` (pictures or folders), and when it is
// anything else (a file, a folder of other things).
[[nodiscard]] std::optional<std::string> refusal(const std::filesystem::path& dir,
                                                 const std::vector<std::string>& inputs);

// Why the report in `dir` cannot be taken as it is (report --merge): no
// marker of the lab, or a file its marker lists that is not there; nothing
// when it is whole.
[[nodiscard]] std::optional<std::string> not_whole(const std::filesystem::path& dir);

// A new empty folder beside `dir` that the report is built in; it is removed
// when the object goes unless it was put in place.
class Staging {
public:
    // Empty path() and a message in problem() when the folder cannot be made.
    explicit Staging(const std::filesystem::path& dir);
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] const std::string& problem() const { return problem_; }

    // Writes the marker listing `files` (relative to the folder), then puts the
    // folder where `dir` is, the earlier report (if any) going in the same
    // step. False with problem() set when any of it fails; `dir` is then as
    // it was.
    [[nodiscard]] bool put_in_place(const std::vector<std::string>& files);

    // Once put in place over an earlier report: removes the files that report
    // listed in its marker, and nothing else. A line naming what was left
    // (anything that arrived in the folder while this report was written,
    // kept in the hidden folder beside it), or nothing.
    [[nodiscard]] std::optional<std::string> finish();

private:
    std::vector<std::string> remove_earlier();
    std::filesystem::path dir_, path_;
    bool holds_earlier_ = false;
    std::string problem_;
};

} // namespace tarvelon::lab::page
