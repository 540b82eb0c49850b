// The files a run reads, so that none of its outputs replaces one. Files are
// told apart as the system does, by device and inode, so that a symbolic link,
// a hard link and another spelling of a path all count as the file itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvelon::lab {

class InputFiles {
public:
    InputFiles() = default;
    explicit InputFiles(const std::vector<std::string>& paths);

    // An input picture, links followed. One that does not exist is nothing an
    // output could replace, and is left out.
    void add(const std::string& path);

    // The input that is the same file as `output`, links followed, when there
    // is one. Call it for every output before anything is written, and again
    // for each file whose name is known only later (files written into a
    // folder). A folder given as an output is checked the same way.
    [[nodiscard]] std::optional<std::string> same_file(const std::string& output) const;

    // One line for the first of `outputs` (empty ones skipped) that is an
    // input: "OUTPUT is the input INPUT ...".
    [[nodiscard]] std::optional<std::string> refusal(const std::vector<std::string>& outputs) const;

private:
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> files_; // (device, inode) -> name
};

// One line when the folder `output` is one of the input `folders`, lies
// inside one, or holds one, links followed: an output written into a folder
// the run reads (a merged report inside one of its parts) changes what it
// reads, and what a later run finds there. "--out OUTPUT is inside the part
// PART: ..."; `flag` names the output, `what` an input ("the part").
[[nodiscard]] std::optional<std::string> nested_folder(const std::vector<std::string>& folders,
                                                       const std::string& output, const std::string& flag,
                                                       const std::string& what);

} // namespace tarvelon::lab
