#include "imageio/output_file.hpp"

#include <cerrno>
#include <cstring>

namespace tarvelon::imageio {
namespace {

IoResult failed(IoError e, int err, const std::string& refused_in = {})
{
    std::string why = std::strerror(err);
    if (!refused_in.empty())
        why += " (a new file in " + refused_in + ")";
    return {e, why};
}

} // namespace

IoResult OutputFile::open(const std::string& path)
{
    if (const int err = file_.open(path.c_str()); err != 0)
        return failed(IoError::cannot_create, err, file_.refused_folder());
    return {};
}

bool OutputFile::write(const void* data, std::size_t size) noexcept
{
    std::FILE* f = file_.stream();
    if (!f || std::fwrite(data, 1, size, f) != size)
        return false;
    file_.wrote(size);
    return true;
}

IoResult OutputFile::commit()
{
    if (!file_.stream())
        return {IoError::write_failed, "not open"};
    if (const int err = file_.commit(); err != 0)
        return failed(IoError::write_failed, err);
    return {};
}

IoResult check_writable(const std::string& path)
{
    std::string refused_in;
    if (const int err = platform::check_writable(path.c_str(), refused_in); err != 0)
        return failed(IoError::cannot_create, err, refused_in);
    return {};
}

IoResult write_file(const std::string& path, std::string_view bytes)
{
    OutputFile out;
    if (IoResult r = out.open(path); !r)
        return r;
    if (!out.write(bytes.data(), bytes.size()))
        return failed(IoError::write_failed, errno);
    return out.commit();
}

IoResult write_file(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace tarvelon::imageio
