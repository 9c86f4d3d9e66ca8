// The live frame count that the preloaded probe (sdl-probe.cpp) keeps in a
// file (FV_PROBE_COUNTER=path), mapped so that it is read without touching
// the program. The file is made empty here and removed at the end.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace fv {

class FrameCounter {
public:
	explicit FrameCounter(const std::string &path) : path_(path)
	{
		int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (fd >= 0 && ftruncate(fd, sizeof(uint64_t)) == 0) {
			void *p = mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, fd, 0);
			if (p != MAP_FAILED)
				value_ = static_cast<volatile const uint64_t *>(p);
		}
		if (fd >= 0)
			close(fd);
	}
	~FrameCounter()
	{
		if (value_)
			munmap(const_cast<uint64_t *>(value_), sizeof(uint64_t));
		unlink(path_.c_str());
	}
	FrameCounter(const FrameCounter &) = delete;
	FrameCounter &operator=(const FrameCounter &) = delete;
	bool Ok() const { return value_ != nullptr; }
	uint64_t Frames() const { return value_ ? *value_ : 0; }

private:
	std::string path_;
	volatile const uint64_t *value_ = nullptr;
};

} // namespace fv
