// A window's pixels as read back, checked against the fill colour, and saved
// as PNG.
#pragma once

#include <string>
#include <vector>

#include "expected.h"

namespace fv {

// The fill colour as an RGB565 pixel.
constexpr unsigned long kGreen565 = expected::kFill565;

struct Rgb {
	unsigned r, g, b;
};
// The fill colour before any depth reduces it.
constexpr Rgb kGreen = {expected::kRed, expected::kGreen, expected::kBlue};

struct Image {
	int width = 0, height = 0, depth = 0;
	unsigned long red_mask = 0, green_mask = 0, blue_mask = 0;
	std::vector<unsigned long> pixels; // row-major, as the server stores them
};
// One channel of a pixel, selected by the image's mask, scaled to 0..255.
unsigned Channel(unsigned long pixel, unsigned long mask);
// True when every pixel of the image is the given value.
bool Uniform(const Image &image, unsigned long pixel);
// The bounding box of the pixels within tolerance of the colour on every
// channel; false when there are none or when some pixel inside the box is
// another colour.
bool FindFill(const Image &image, const Rgb &colour, int tolerance, int *x, int *y, int *width,
              int *height);
// Writes the image as an 8-bit RGB PNG.
bool WritePng(const Image &image, const std::string &path, std::string *error);

} // namespace fv
