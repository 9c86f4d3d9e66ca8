#include "image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "expected.h"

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

// The shift and the width of a channel's mask.
void MaskBits(unsigned long mask, int *shift, int *bits)
{
	for (*shift = 0; mask && !(mask & 1); ++*shift)
		mask >>= 1;
	for (*bits = 0; mask & 1; ++*bits)
		mask >>= 1;
}

bool Near(unsigned channel, int want, int tolerance)
{
	int d = static_cast<int>(channel) - want;
	return d <= tolerance && -d <= tolerance;
}

} // namespace

bool IsFill(const Image &image, unsigned long pixel)
{
	return Near(Channel(pixel, image.red_mask), expected::kRed, expected::kTolerance) &&
	       Near(Channel(pixel, image.green_mask), expected::kGreen, expected::kTolerance / 2) &&
	       Near(Channel(pixel, image.blue_mask), expected::kBlue, expected::kTolerance);
}

unsigned long FillPixel(const Image &image)
{
	auto widen = [](unsigned v, int bits) {
		unsigned kept = v >> (8 - bits);
		return (kept << (8 - bits) | kept >> (2 * bits - 8)) & 0xff;
	};
	const unsigned rgb[3] = {widen(expected::kRed, 5), widen(expected::kGreen, 6), widen(expected::kBlue, 5)};
	const unsigned long masks[3] = {image.red_mask, image.green_mask, image.blue_mask};
	unsigned long pixel = 0;
	for (int i = 0; i < 3; ++i) {
		int shift, bits;
		MaskBits(masks[i], &shift, &bits);
		pixel |= static_cast<unsigned long>(rgb[i] >> (8 - bits)) << shift;
	}
	return pixel;
}

bool FindFill(const Image &image, int *x, int *y, int *width, int *height)
{
	int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
	for (int row = 0; row < image.height; ++row)
		for (int col = 0; col < image.width; ++col)
			if (IsFill(image, image.pixels[static_cast<size_t>(row) * image.width + col])) {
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
			if (!IsFill(image, image.pixels[static_cast<size_t>(row) * image.width + col]))
				return false;
	return true;
}

std::string DescribeFill(const Image &image)
{
	int x, y, w, h;
	if (image.pixels.empty())
		return "no capture";
	std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
	if (!FindFill(image, &x, &y, &w, &h))
		return "no uniform fill-colour rectangle in the " + size + " image";
	return "a " + std::to_string(w) + "x" + std::to_string(h) + " fill-colour rectangle at " + std::to_string(x) +
	       "," + std::to_string(y) + " of the " + size + " image";
}

Image Crop(const Image &image, int x, int y, int width, int height)
{
	Image part = image;
	part.width = width;
	part.height = height;
	part.pixels.clear();
	for (int row = y; row < y + height; ++row)
		for (int col = x; col < x + width; ++col)
			part.pixels.push_back(image.pixels[static_cast<size_t>(row) * image.width + col]);
	return part;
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
