// A window's pixels as read back, checked against the fill colour, saved as
// PNG and read back from one, and the close button of a title bar found in
// them.
#pragma once

#include <string>
#include <vector>

namespace fv {

struct Image {
	int width = 0, height = 0, depth = 0;
	unsigned long red_mask = 0, green_mask = 0, blue_mask = 0;
	std::vector<unsigned long> pixels; // row-major, as the server stores them
};
// One channel of a pixel, selected by the image's mask, scaled to 0..255.
unsigned Channel(unsigned long pixel, unsigned long mask);
// Whether the pixel shows the fill colour, as a display of any depth shows
// the 16-bit surface: each channel within expected::kTolerance of it, the
// 6-bit green within half of that.
bool IsFill(const Image &image, unsigned long pixel);
// The fill colour as the 16-bit surface holds it, each channel widened again
// by repeating its top bits, in the image's channels: what an exact
// conversion shows (at 16 bits, the surface's own pixel).
unsigned long FillPixel(const Image &image);
// True when every pixel of the image is the given value.
bool Uniform(const Image &image, unsigned long pixel);
// The bounding box of the fill-colour pixels; false when there are none or
// when some pixel inside the box is another colour.
bool FindFill(const Image &image, int *x, int *y, int *width, int *height);
// The largest rectangle of the image that is one pixel value throughout,
// of any value but except when given; empty when there is none.
struct Patch {
	int x = 0, y = 0, width = 0, height = 0;
	unsigned long pixel = 0;
};
Patch LargestUniform(const Image &image, const unsigned long *except = nullptr);
// The largest rectangle of fill-colour pixels (IsFill).
Patch LargestFill(const Image &image);
// A width x height rectangle of fill-colour pixels with none of the colour
// along its sides, the largest there is: a window on a screen that may show
// the colour elsewhere too (the program's icon, green, in its title bar).
bool FindFillRectangle(const Image &image, int width, int height, int *x, int *y);
// A pixel as "rgb(60,120,20)".
std::string DescribeColour(const Image &image, unsigned long pixel);
// What FindFill sees, for a message: "a 320x240 fill-colour rectangle at
// 10,20 of the 640x480 image", or why there is none and what the image
// holds instead: its largest uniform rectangle, its colour and size, and the
// largest of another colour (a window on the background).
std::string DescribeFill(const Image &image);
// The width x height rectangle at x, y.
Image Crop(const Image &image, int x, int y, int width, int height);
// The centre of the close button in the title bar just above a window whose
// top edge is the row y from x, width pixels wide: the rightmost mark in
// the bar (of any colour on a bar of any colour) that touches none of its
// edges, not its rounded corners. False where no bar of the window's width
// is there or no mark is in it.
bool CloseButtonAt(const Image &image, int x, int y, int width, int *button_x, int *button_y);
// Writes the image as an 8-bit RGB PNG.
bool WritePng(const Image &image, const std::string &path, std::string *error);
// An 8-bit PNG of any colour type, read as an Image of 24 bits.
bool ReadPng(const std::string &path, Image *image, std::string *error);
// A PPM image (P6, 8 bits a channel), as grim and QMP's screendump write
// it, read as an Image of 24 bits; false if it is not one.
bool ReadPpm(const std::string &data, Image *image);

} // namespace fv
