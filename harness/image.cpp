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

namespace {

bool Near(const Image &image, unsigned long pixel, const Rgb &colour, int tolerance)
{
	auto close = [&](unsigned long mask, unsigned want) {
		int d = static_cast<int>(Channel(pixel, mask)) - static_cast<int>(want);
		return d <= tolerance && -d <= tolerance;
	};
	return close(image.red_mask, colour.r) && close(image.green_mask, colour.g) &&
	       close(image.blue_mask, colour.b);
}

} // namespace

bool FindFill(const Image &image, const Rgb &colour, int tolerance, int *x, int *y, int *width,
              int *height)
{
	int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
	for (int row = 0; row < image.height; ++row)
		for (int col = 0; col < image.width; ++col)
			if (Near(image, image.pixels[static_cast<size_t>(row) * image.width + col], colour, tolerance)) {
				x0 = col < x0 ? col : x0;
				x1 = col > x1 ? col : x1;
				y0 = row < y0 ? row : y0;
				y1 = row > y1 ? row : y1;
			}
	if (x1 < 0)
		return false;
	*x = x0;
	*y = y0;
	*width = x1 - x0 + 1;
	*height = y1 - y0 + 1;
	for (int row = y0; row <= y1; ++row)
		for (int col = x0; col <= x1; ++col)
			if (!Near(image, image.pixels[static_cast<size_t>(row) * image.width + col], colour, tolerance))
				return false;
	return true;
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
