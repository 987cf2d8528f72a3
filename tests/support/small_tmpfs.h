// A small file system of its own on a directory for one test (Linux: a tmpfs
// of a given size, which needs root), to fill up or to make read-only; and a
// read-only directory for a test that runs without root.
#pragma once

#ifdef __linux__

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

class SmallTmpfs {
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages) on `dir`, which
    // must exist. Mounted() tells whether that worked, Why() why not.
    SmallTmpfs(const std::filesystem::path& dir, std::size_t bytes) : dir_(dir) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_ = "mounting a small tmpfs needs root (CAP_SYS_ADMIN): mount " + dir_.string() + ": " +
                   std::strerror(errno);
        }
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

    // Fills the file system with the file "filler" until `leaveFree` bytes
    // (a multiple of the page size) are left.
    bool Fill(std::size_t leaveFree) {
        const std::string filler = (dir_ / "filler").string();
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        static const char kZeros[4096] = {};
        off_t size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, kZeros, sizeof kZeros);
            if (n <= 0) break;
            size += n;
        }
        const bool full = errno == ENOSPC;
        const off_t kept = size - static_cast<off_t>(leaveFree);
        const bool ok = full && kept >= 0 && ::ftruncate(fd, kept) == 0;
        ::close(fd);
        return ok;
    }

    // Makes the whole file system read-only, for root too.
    bool RemountReadOnly() { return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string why_;
};

// A directory that the test's process cannot write to: a read-only tmpfs
// where the process may mount one (root, whom permission bits do not stop),
// else the directory's write permission taken away. Its files are made
// before, by the function given.
class ReadOnlyDirectory {
public:
    template <class Populate>
    ReadOnlyDirectory(const std::filesystem::path& dir, Populate populate) : dir_(dir) {
        if (::geteuid() == 0) {
            tmpfs_ = std::make_unique<SmallTmpfs>(dir, 1 << 20);
            if (!tmpfs_->Mounted()) {
                why_ = tmpfs_->Why();
                return;
            }
            populate();
            ready_ = tmpfs_->RemountReadOnly();
            if (!ready_) why_ = std::string("remounting read-only: ") + std::strerror(errno);
        } else {
            populate();
            ready_ = ::chmod(dir_.c_str(), 0555) == 0;
            if (!ready_) why_ = std::string("chmod: ") + std::strerror(errno);
        }
    }
    ~ReadOnlyDirectory() {
        if (!tmpfs_) ::chmod(dir_.c_str(), 0755);
    }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Why() const { return why_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<SmallTmpfs> tmpfs_;
    bool ready_ = false;
    std::string why_;
};

}  // namespace testsupport

#endif  // __linux__
