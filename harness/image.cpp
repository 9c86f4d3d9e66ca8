#include "image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fv {

bool Uniform(const Image &image, unsigned long pixel)
{
	if (image.pixels.empty())
		return false;
	for (unsigned long p : image.pixels)
		if (p != pixel)
			return false;
	return true;
}

unsigned Channel(unsigned long pixel, unsigned long mask)
{
	if (mask == 0)
		return 0;
	int shift = 0;
	while (!(mask & 1)) {
		mask >>= 1;
		++shift;
	}
	return static_cast<unsigned>(((pixel >> shift) & mask) * 255 / mask);
}

bool WritePng(const Image &image, const std::string &path, std::string *error)
{
	FILE *file = fopen(path.c_str(), "wb");
	if (!file) {
		*error = path + ": " + strerror(errno);
		return false;
	}
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if (!info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(file);
		*error = path + ": PNG encoding failed";
		return false;
	}
	png_init_io(png, file);
	png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
	             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
	for (int y = 0; y < image.height; ++y) {
		for (int x = 0; x < image.width; ++x) {
			unsigned long p = image.pixels[static_cast<size_t>(y) * image.width + x];
			row[x * 3] = static_cast<png_byte>(Channel(p, image.red_mask));
			row[x * 3 + 1] = static_cast<png_byte>(Channel(p, image.green_mask));
			row[x * 3 + 2] = static_cast<png_byte>(Channel(p, image.blue_mask));
		}
		png_write_row(png, row.data());
	}
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return fclose(file) == 0;
}

} // namespace fv
